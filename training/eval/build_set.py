#!/usr/bin/python3
"""Builds the held-out evaluation set from real PDF documents into <repo>/eval/.

Pages of the documents in documents.py are rendered with pdftoppm; the ground truth is the
line boxes of the PDF's text layer (`pdftotext -bbox-layout`), scaled to pixels and tightened
to the printed pixels inside each box. Subsets:
  clean-en, clean-zh        pages rendered at 100, 150 and 300 dpi (PNG);
  degraded-en, degraded-zh  other pages at 150 or 200 dpi, turned, distorted, unevenly lit,
                            blurred, noisy and saved as JPEG, the boxes carried along as the
                            axis-aligned hull of each transformed box.
Everything is seeded, so a rebuild gives the same set. Never train on these documents.
"""
import argparse
import json
import os
import random
import re
import subprocess
import sys
import tempfile

import cv2
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from degrade import degrade_page  # noqa: E402
from documents import DOCUMENTS, PACKAGES  # noqa: E402
from ground_truth import scale_boxes, text_layer_pages, tighten_to_ink  # noqa: E402

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SEED = 20261214
CLEAN_DPIS = (100, 150, 300)
DEGRADED_DPIS = (150, 200)
# Images per subset; split evenly over the documents of the language.
SUBSET_SIZES = {"clean": 30, "degraded": 16}
MIN_LINES = 10
# Lines printed less than this high (in points of ink) are marked "don't care": line-number
# gutters and the like, which no reader is asked to find. So are lines of punctuation alone.
MIN_INK_HEIGHT_PT = 4.0
_CJK = re.compile(r"[\u3000-\u303f\u3400-\u9fff\uff00-\uffef]")


def image_pages(pdf):
    """Pages that hold raster images (screenshots, photos): their text is not in the text layer."""
    out = subprocess.run(["pdfimages", "-list", pdf], check=True, capture_output=True, text=True).stdout
    return {int(line.split()[0]) for line in out.splitlines()[2:] if line.strip()}


def is_candidate(lang, lines):
    if len(lines) < MIN_LINES:
        return False
    if lang == "zh":
        text = "".join(l["text"] for l in lines).replace(" ", "")
        return len(_CJK.findall(text)) >= 0.3 * max(len(text), 1)
    return True


def render(pdf, page, dpi):
    with tempfile.TemporaryDirectory() as tmp:
        stem = os.path.join(tmp, "page")
        subprocess.run(["pdftoppm", "-q", "-r", str(dpi), "-f", str(page), "-l", str(page), "-png",
                        "-singlefile", pdf, stem], check=True)
        return cv2.imread(stem + ".png", cv2.IMREAD_COLOR)


def untagged_ink_blobs(gray, boxes):
    """Counts blobs of ink outside every ground-truth box, rules and frames left aside.

    Many such blobs mean a figure, or text drawn as curves, that the text layer does not
    describe; a detector would rightly find text there, so such pages are not used.
    """
    ink = (gray < 160).astype(np.uint8)
    for x0, y0, x1, y1 in boxes:
        ink[max(int(y0) - 3, 0):int(np.ceil(y1)) + 3, max(int(x0) - 3, 0):int(np.ceil(x1)) + 3] = 0
    n, _, stats, _ = cv2.connectedComponentsWithStats(ink, connectivity=8)
    count = 0
    for x, y, w, h, area in stats[1:]:
        thin = min(w, h) <= 3 or max(w, h) > 15 * min(w, h)
        if w >= 3 and h >= 3 and area >= 8 and not thin:
            count += 1
    return count


def page_ground_truth(image, page_size, lines):
    """Pixel boxes (tightened to the ink) and texts of the lines printed on the rendered page."""
    gray = cv2.cvtColor(image, cv2.COLOR_BGR2GRAY)
    boxes, texts = [], []
    for box, line in zip(scale_boxes(lines, page_size, (image.shape[1], image.shape[0])), lines):
        tight = tighten_to_ink(gray, box)
        if tight is not None and tight[2] - tight[0] >= 2 and tight[3] - tight[1] >= 2:
            boxes.append(tight)
            texts.append(line["text"])
    return boxes, texts


def check_documents():
    missing = [d for d in DOCUMENTS if not os.path.exists(d[3])]
    if missing:
        sys.exit("missing documents; install the Debian packages: apt-get install "
                 + " ".join(sorted({d[2] for d in missing})))


def build(out_dir, seed=SEED, exclude=frozenset()):
    check_documents()
    rng = random.Random(seed)
    entries = []
    for lang in ("en", "zh"):
        docs = [d for d in DOCUMENTS if d[1] == lang]
        # Per document, a shuffled list of usable pages; clean and degraded images take turns.
        queues = []
        for name, _, package, pdf in docs:
            pages = text_layer_pages(pdf)
            skip = image_pages(pdf)
            cands = [i + 1 for i, p in enumerate(pages)
                     if i + 1 not in skip and (name, i + 1) not in exclude and is_candidate(lang, p[2])]
            rng.shuffle(cands)
            queues.append({"name": name, "package": package, "pdf": pdf, "pages": pages, "cands": cands})
        for kind, dpis in (("clean", CLEAN_DPIS), ("degraded", DEGRADED_DPIS)):
            subset = f"{kind}-{lang}"
            os.makedirs(os.path.join(out_dir, subset), exist_ok=True)
            turn = 0
            for k in range(SUBSET_SIZES[kind]):
                dpi = dpis[k % len(dpis)]
                entry = None
                # Documents take turns; one that has run out of usable pages is passed over.
                for _ in range(len(queues)):
                    q = queues[turn % len(queues)]
                    turn += 1
                    while q["cands"] and entry is None:
                        entry = make_entry(out_dir, subset, q, q["cands"].pop(), dpi, rng)
                    if entry is not None:
                        break
                if entry is None:
                    sys.exit(f"{subset}: ran out of usable pages")
                entries.append(entry)
                print(f"{entry['id']}: {len(entry['boxes'])} lines, {entry['width']}x{entry['height']}", flush=True)
    with open(os.path.join(out_dir, "manifest.json"), "w", encoding="utf-8") as f:
        json.dump({"seed": seed, "images": entries}, f, ensure_ascii=False, indent=1)
    print(f"{len(entries)} images in {out_dir}")


def make_entry(out_dir, subset, q, page, dpi, rng):
    pw, ph, lines = q["pages"][page - 1]
    image = render(q["pdf"], page, dpi)
    boxes, texts = page_ground_truth(image, (pw, ph), lines)
    if len(boxes) < MIN_LINES or untagged_ink_blobs(cv2.cvtColor(image, cv2.COLOR_BGR2GRAY), boxes) > 6:
        return None
    image_id = f"{subset}/{q['name']}-p{page:03d}-{dpi}dpi"
    ignore = [(b[3] - b[1]) * 72.0 / dpi < MIN_INK_HEIGHT_PT or not any(ch.isalnum() for ch in t)
              for b, t in zip(boxes, texts)]
    params = {}
    if subset.startswith("degraded"):
        image, boxes, params, quality = degrade_page(image, boxes, np.random.default_rng(rng.randrange(2**32)))
        path = image_id + ".jpg"
        cv2.imwrite(os.path.join(out_dir, path), image, [cv2.IMWRITE_JPEG_QUALITY, quality])
    else:
        path = image_id + ".png"
        cv2.imwrite(os.path.join(out_dir, path), image)
    return {"id": image_id, "subset": subset, "lang": subset.split("-")[1], "document": q["name"],
            "package": q["package"], "page": page, "dpi": dpi, "image": path,
            "width": int(image.shape[1]), "height": int(image.shape[0]),
            "boxes": [[round(v, 1) for v in b] for b in boxes], "texts": texts, "ignore": ignore, "degradation": params}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", default=os.path.join(REPO, "eval"), help="output folder (default: <repo>/eval)")
    ap.add_argument("--seed", type=int, default=SEED,
                    help="another seed draws other pages: a second set to check that results hold")
    ap.add_argument("--exclude-set", help="draw no page that this set (a folder with manifest.json) holds")
    ap.add_argument("--packages", action="store_true", help="print the Debian packages that hold the documents")
    args = ap.parse_args()
    if args.packages:
        print(" ".join(PACKAGES))
        return
    exclude = set()
    if args.exclude_set:
        with open(os.path.join(args.exclude_set, "manifest.json"), encoding="utf-8") as f:
            exclude = {(e["document"], e["page"]) for e in json.load(f)["images"]}
    build(args.out, args.seed, exclude)


if __name__ == "__main__":
    main()
