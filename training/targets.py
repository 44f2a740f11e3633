"""Training targets: the shrunk text-kernel map and the loss mask.

The detector grows every kernel it finds back out by
    distance = area * 2.0 / perimeter
of the kernel's rectangle and outline. So each line's kernel is the line's
polygon shrunk by the s that solves s = 2 * A(s) / P(s), where A(s) and P(s)
are the area and perimeter of the polygon shrunk by s. For a polygon with
right-angled corners A(s) = A - P s + 4 s^2 and P(s) = P - 8 s, which gives
    16 s^2 - 3 P s + 2 A = 0   ->   s = (3 P - sqrt(9 P^2 - 128 A)) / 32.
For a long line of height h this is about h / 3.

The network's thresholded blob comes out thicker than the kernel it was
trained on (its edges are soft and the detector thresholds at 0.3), and the
detector's growth triples that error. KERNEL_MARGIN, measured on held-out
synthetic pages, shrinks the training kernel by that much per side.
"""
import cv2
import numpy as np
import pyclipper

ENLARGE_RATIO = 2.0
# Extra inward shrink per side, in pixels (see above).
KERNEL_MARGIN = 1.0
# Thinnest training kernel: the network's blob for it still passes the
# detector's 3-pixel rectangle test.
MIN_KERNEL = 2.0
# Lines lower than this are not learnable at all and are left out of the loss.
MIN_LINE_HEIGHT = 6.0


def polygon_area_perimeter(poly):
    poly = np.asarray(poly, np.float64)
    x, y = poly[:, 0], poly[:, 1]
    area = 0.5 * abs(np.dot(x, np.roll(y, -1)) - np.dot(y, np.roll(x, -1)))
    perimeter = float(np.sum(np.linalg.norm(poly - np.roll(poly, -1, axis=0), axis=1)))
    return area, perimeter


def shrink_distance(poly, ratio=ENLARGE_RATIO):
    """The inward offset whose enlargement by ratio * area / perimeter gives poly back."""
    area, perimeter = polygon_area_perimeter(poly)
    if perimeter <= 0:
        return 0.0
    # s (P - 8 s) = r (A - P s + 4 s^2), i.e. (8 + 4 r) s^2 - (1 + r) P s + r A = 0.
    a, b, c = 8.0 + 4.0 * ratio, -(1.0 + ratio) * perimeter, ratio * area
    disc = b * b - 4 * a * c
    if disc < 0:
        return perimeter / (4.0 * (1.0 + ratio))
    return (-b - np.sqrt(disc)) / (2 * a)


def short_side(poly):
    rect = cv2.minAreaRect(np.asarray(poly, np.float32))
    return min(rect[1])


def kernel_polygon(poly, ratio=ENLARGE_RATIO, margin=KERNEL_MARGIN):
    """(kernel polygon as Nx2 float array or None, True if the line is too small to learn)."""
    height = short_side(poly)
    if height < MIN_LINE_HEIGHT:
        return None, True
    s = shrink_distance(poly, ratio) + margin
    # Keep the kernel wide enough to survive the detector's thinness test.
    s = min(s, (height - MIN_KERNEL) / 2.0)
    if s <= 0:
        return np.asarray(poly, np.float32), False
    pco = pyclipper.PyclipperOffset()
    scale = 16.0
    pco.AddPath([(int(round(x * scale)), int(round(y * scale))) for x, y in poly], pyclipper.JT_MITER,
                pyclipper.ET_CLOSEDPOLYGON)
    out = pco.Execute(-s * scale)
    if not out:
        return None, True
    best = max(out, key=len)
    return np.asarray(best, np.float32) / scale, False


def make_targets(quads, height, width, ratio=ENLARGE_RATIO, margin=KERNEL_MARGIN):
    """(kernel map float32 HxW in {0,1}, loss mask float32 HxW: 0 where a line is ignored)."""
    kernel = np.zeros((height, width), np.uint8)
    mask = np.ones((height, width), np.uint8)
    shift = 4
    for q in quads:
        k, ignore = kernel_polygon(q, ratio, margin)
        if ignore:
            cv2.fillPoly(mask, [np.round(np.asarray(q) * (1 << shift)).astype(np.int32)], 0, cv2.LINE_8, shift)
            continue
        # Pixel centres sit at integer coordinates; a line box [x0, x1) covers
        # centres x0 .. x1-1, so the polygon is drawn shifted by half a pixel.
        pts = np.round((k - 0.5) * (1 << shift)).astype(np.int32)
        cv2.fillPoly(kernel, [pts], 1, cv2.LINE_8, shift)
    return kernel.astype(np.float32), mask.astype(np.float32)
