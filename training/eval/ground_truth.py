"""Line boxes of a PDF page from the text layer, in pixel coordinates of a rendering."""
import subprocess
import xml.etree.ElementTree as ET

import numpy as np

_XHTML = "{http://www.w3.org/1999/xhtml}"


def text_layer_pages(pdf_path, first=None, last=None):
    """Returns one (page_width_pt, page_height_pt, lines) per page of the PDF.

    Each line is a dict with its box in PDF points (x0, y0, x1, y1; y grows downward) and its
    text, exactly as `pdftotext -bbox-layout` groups the words into lines. Lines without any
    visible character are left out.
    """
    cmd = ["pdftotext", "-q", "-bbox-layout"]
    if first:
        cmd += ["-f", str(first)]
    if last:
        cmd += ["-l", str(last)]
    out = subprocess.run(cmd + [pdf_path, "-"], check=True, capture_output=True).stdout
    root = ET.fromstring(out)
    pages = []
    for page_el in root.iter(f"{_XHTML}page"):
        lines = []
        for line in page_el.iter(f"{_XHTML}line"):
            text = " ".join((w.text or "").strip() for w in line.iter(f"{_XHTML}word")).strip()
            if not text:
                continue
            box = tuple(float(line.get(k)) for k in ("xMin", "yMin", "xMax", "yMax"))
            lines.append({"box": box, "text": text})
        pages.append((float(page_el.get("width")), float(page_el.get("height")), lines))
    return pages


def scale_boxes(lines, page_size_pt, image_size_px):
    """Scales point boxes to pixel boxes of an image of image_size_px = (w, h)."""
    sx = image_size_px[0] / page_size_pt[0]
    sy = image_size_px[1] / page_size_pt[1]
    return [(x0 * sx, y0 * sy, x1 * sx, y1 * sy) for x0, y0, x1, y1 in (l["box"] for l in lines)]


# A pixel counts as ink when it is this much darker than the lightest pixel around the line:
# it separates text from the light shading of code blocks and table rows.
INK_CONTRAST = 70


def tighten_to_ink(gray, box, margin=1):
    """Shrinks a text-layer box to the printed pixels inside it.

    Font metrics make text-layer boxes taller than the glyphs (ascent + descent + leading);
    the printed extent is what a reader, and any detector, can see. Returns the tightened box,
    the box unchanged when the text is light on dark, or None when nothing is printed there
    (hidden or white text).
    """
    h, w = gray.shape
    x0 = max(int(np.floor(box[0])) - margin, 0)
    y0 = max(int(np.floor(box[1])) - margin, 0)
    x1 = min(int(np.ceil(box[2])) + margin, w)
    y1 = min(int(np.ceil(box[3])) + margin, h)
    if x1 - x0 < 2 or y1 - y0 < 2:
        return None
    patch = gray[y0:y1, x0:x1].astype(np.int16)
    background = int(patch.max())
    ink = patch < background - INK_CONTRAST
    if not ink.any():
        return None
    if ink.mean() > 0.6:  # light text on a dark band: keep the layer's box
        return tuple(map(float, box))
    rows = np.flatnonzero(ink.any(axis=1))
    cols = np.flatnonzero(ink.any(axis=0))
    return (float(x0 + cols[0]), float(y0 + rows[0]), float(x0 + cols[-1] + 1), float(y0 + rows[-1] + 1))
