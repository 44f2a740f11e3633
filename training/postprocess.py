"""Python stand-in of the detector's pass, for scoring networks during
development: the same input scaling and padding, threshold 0.3, 2x2
dilation, outlines, minimum-area rectangles, box score >= 0.5, Clipper
round offset by area * 2.0 / outline perimeter, second rectangle >= 5,
mapping back to image pixels and the final size filter.

    boxes = run_model(image_bgr)                 # latest checkpoint
    boxes = run_model(image_bgr, net=...)        # a loaded TextNet or NcnnNet
    boxes = detect_boxes(prob_map, orig_w, orig_h)

Each box is (corners, score): corners a 4x2 int array in the order
top-left, top-right, bottom-right, bottom-left, in image pixels.
`axis_aligned(corners)` gives (x0, y0, x1, y1).
"""
import glob
import os

import cv2
import numpy as np
import pyclipper

BINARIZATION_THRESHOLD = 0.3
BOX_SCORE_THRESHOLD = 0.5
ENLARGEMENT_RATIO = 2.0
LONG_SIDE = 1280

_HERE = os.path.dirname(os.path.abspath(__file__))


def input_geometry(orig_w, orig_h):
    """(f, W, H, left, top, padded_w, padded_h) as the detector computes them (single precision)."""
    w, h = np.float32(orig_w), np.float32(orig_h)
    if orig_w > orig_h:
        f = np.float32(LONG_SIDE) / w
        W, H = LONG_SIDE, int(np.float32(h * f))
    else:
        f = np.float32(LONG_SIDE) / h
        W, H = int(np.float32(w * f)), LONG_SIDE
    pad_w = (W + 31) // 32 * 32 - W
    pad_h = (H + 31) // 32 * 32 - H
    return f, W, H, pad_w // 2, pad_h // 2, W + pad_w, H + pad_h


def make_input(image_bgr):
    """Normalised 3 x padded_h x padded_w float32 (R, G, B) input and its geometry."""
    import dataset  # local import: keeps this module light for callers that only post-process

    h, w = image_bgr.shape[:2]
    f, W, H, left, top, pw, ph = input_geometry(w, h)
    resized = cv2.resize(image_bgr, (W, H), interpolation=cv2.INTER_LINEAR)
    padded = np.zeros((ph, pw, 3), np.uint8)
    padded[top:top + H, left:left + W] = resized
    return dataset.normalise_bgr(padded)


def _minimum_area_box(points):
    rect = cv2.minAreaRect(points)
    corners = np.trunc(cv2.boxPoints(rect)).astype(np.int32)
    order = sorted(range(4), key=lambda i: corners[i][0])  # stable, like an insertion sort
    p = [corners[i] for i in order]
    if p[1][1] <= p[0][1]:
        tl, bl = p[1], p[0]
    else:
        tl, bl = p[0], p[1]
    if p[3][1] <= p[2][1]:
        tr, br = p[3], p[2]
    else:
        tr, br = p[2], p[3]
    return np.array([tl, tr, br, bl], np.int32), float(np.float32(min(rect[1]))), float(np.float32(cv2.arcLength(points, True)))


def _polygon_score(prob, points):
    rows, cols = prob.shape
    xmin = int(np.clip(points[:, 0].min(), 0, cols - 1))
    xmax = int(np.clip(points[:, 0].max(), 0, cols - 1))
    ymin = int(np.clip(points[:, 1].min(), 0, rows - 1))
    ymax = int(np.clip(points[:, 1].max(), 0, rows - 1))
    mask = np.zeros((ymax - ymin + 1, xmax - xmin + 1), np.uint8)
    cv2.fillPoly(mask, [(points - [xmin, ymin]).astype(np.int32)], 1, cv2.LINE_4)
    return float(np.float32(cv2.mean(prob[ymin:ymax + 1, xmin:xmax + 1], mask)[0]))


def _expand_box(corners, ratio, perimeter):
    path = [(int(x), int(y)) for x, y in corners]
    area = pyclipper.Area(path)
    distance = area * ratio / perimeter
    pco = pyclipper.PyclipperOffset(2.0, 0.25)
    pco.AddPath(path, pyclipper.JT_ROUND, pyclipper.ET_CLOSEDPOLYGON)
    solution = pco.Execute(distance)
    return np.array([p for path in solution for p in path], np.int32).reshape(-1, 2)


def extract_text_boxes(prob, mask, box_score_threshold=BOX_SCORE_THRESHOLD, ratio=ENLARGEMENT_RATIO):
    """Boxes in map pixels: list of (4x2 int corners, score), in scan order."""
    contours, _ = cv2.findContours(mask, cv2.RETR_LIST, cv2.CHAIN_APPROX_SIMPLE)
    rows, cols = mask.shape
    out = []
    for contour in contours:
        points = contour.reshape(-1, 2)
        box, s1, perimeter = _minimum_area_box(points)
        if s1 < 3.0:
            continue
        score = _polygon_score(prob, points)
        if box_score_threshold > score:
            continue
        grown = _expand_box(box, ratio, perimeter)
        if len(grown) == 0:
            continue
        box2, s2, _ = _minimum_area_box(grown)
        if s2 < 5.0:
            continue
        box2[:, 0] = np.clip(box2[:, 0], 0, cols)
        box2[:, 1] = np.clip(box2[:, 1], 0, rows)
        out.append((box2, score))
    out.reverse()
    return out


def detect_boxes(prob_map, orig_w, orig_h, binarization_threshold=BINARIZATION_THRESHOLD,
                 box_score_threshold=BOX_SCORE_THRESHOLD, ratio=ENLARGEMENT_RATIO):
    """Boxes in image pixels from the network's map of the padded input of an orig_w x orig_h image."""
    prob = np.ascontiguousarray(prob_map, dtype=np.float32)
    f, _, _, left, top, _, _ = input_geometry(orig_w, orig_h)
    mask = (prob > np.float32(binarization_threshold)).astype(np.uint8) * 255
    mask = cv2.dilate(mask, cv2.getStructuringElement(cv2.MORPH_RECT, (2, 2)))
    boxes = []
    for corners, score in extract_text_boxes(prob, mask, box_score_threshold, ratio):
        x = (corners[:, 0] - left).astype(np.float32) / f
        y = (corners[:, 1] - top).astype(np.float32) / f
        x = np.maximum(np.minimum(x, np.float32(orig_w - 1)), 0).astype(np.int32)
        y = np.maximum(np.minimum(y, np.float32(orig_h - 1)), 0).astype(np.int32)
        c = np.stack([x, y], 1)
        if abs(int(c[0, 0]) - int(c[1, 0])) > 3 and abs(int(c[0, 1]) - int(c[3, 1])) > 3:
            boxes.append((c, score))
    return boxes


def axis_aligned(corners):
    c = np.asarray(corners)
    return int(c[:, 0].min()), int(c[:, 1].min()), int(c[:, 0].max()), int(c[:, 1].max())


def latest_checkpoint():
    """The newest checkpoint of the training runs, else the committed one."""
    found = glob.glob(os.path.join(_HERE, "runs", "*", "checkpoint*.pt"))
    found += glob.glob(os.path.join(_HERE, "checkpoints", "*.pt"))
    return max(found, key=os.path.getmtime) if found else None


def load_checkpoint(path=None):
    import torch

    import model

    path = path or latest_checkpoint()
    if path is None:
        raise FileNotFoundError("no checkpoint found under training/runs or training/checkpoints")
    state = torch.load(path, map_location="cpu")
    net = model.TextNet(**state.get("arch", {}))
    net.load_state_dict(state["model"])
    net.eval()
    return net


_default_net = None


def probability_map(image_bgr, net):
    """The network's map for the padded input of image_bgr. net: a TextNet or an NcnnNet."""
    import torch

    x = torch.from_numpy(make_input(image_bgr))[None]
    with torch.no_grad():
        return net(x)[0, 0].numpy()


def run_model(image_bgr, net=None, **thresholds):
    """Detects text boxes in a BGR image (array or file path) with net, by default the latest checkpoint."""
    global _default_net
    if isinstance(image_bgr, str):
        path = image_bgr
        image_bgr = cv2.imread(path, cv2.IMREAD_COLOR)
        if image_bgr is None:
            raise ValueError(f"cannot read image {path}")
    if net is None:
        if _default_net is None:
            _default_net = load_checkpoint()
        net = _default_net
    h, w = image_bgr.shape[:2]
    return detect_boxes(probability_map(image_bgr, net), w, h, **thresholds)
