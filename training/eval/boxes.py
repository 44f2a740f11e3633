"""Scoring of axis-aligned boxes: IoU, one-to-one matching, precision/recall/hmean."""
import numpy as np

IOU_THRESHOLD = 0.5


def iou_matrix(a, b):
    """IoU of every box of a against every box of b; boxes are (x0, y0, x1, y1)."""
    a = np.asarray(a, np.float64).reshape(-1, 4)
    b = np.asarray(b, np.float64).reshape(-1, 4)
    ix = np.clip(np.minimum(a[:, None, 2], b[None, :, 2]) - np.maximum(a[:, None, 0], b[None, :, 0]), 0, None)
    iy = np.clip(np.minimum(a[:, None, 3], b[None, :, 3]) - np.maximum(a[:, None, 1], b[None, :, 1]), 0, None)
    inter = ix * iy
    area_a = (a[:, 2] - a[:, 0]) * (a[:, 3] - a[:, 1])
    area_b = (b[:, 2] - b[:, 0]) * (b[:, 3] - b[:, 1])
    union = area_a[:, None] + area_b[None, :] - inter
    return np.where(union > 0, inter / np.where(union > 0, union, 1), 0.0)


def match(pred, gt, threshold=IOU_THRESHOLD):
    """One-to-one matching, greedy by IoU (highest first), of pairs with IoU >= threshold.

    Returns the list of (pred index, gt index) pairs. Greedy is optimal here in practice: with
    a threshold of 0.5 a box can reach it with at most one of several disjoint boxes.
    """
    if len(pred) == 0 or len(gt) == 0:
        return []
    m = iou_matrix(pred, gt)
    pi, gi = np.nonzero(m >= threshold)
    order = np.argsort(-m[pi, gi], kind="stable")
    used_p, used_g, pairs = set(), set(), []
    for k in order:
        p, g = int(pi[k]), int(gi[k])
        if p not in used_p and g not in used_g:
            used_p.add(p)
            used_g.add(g)
            pairs.append((p, g))
    return pairs


def drop_dont_care(pred, gt, ignore, threshold=IOU_THRESHOLD):
    """Removes the "don't care" lines from gt, and the detections that match one of them or lie
    at least half inside one, so that finding or missing such lines counts neither way."""
    care = [g for g, skip in zip(gt, ignore) if not skip]
    skipped = [g for g, skip in zip(gt, ignore) if skip]
    if not skipped or len(pred) == 0:
        return list(pred), care
    hit = (iou_matrix(pred, skipped) >= threshold) | (_inside_fraction(pred, skipped) >= 0.5)
    return [p for p, h in zip(pred, hit.any(axis=1)) if not h], care


def _inside_fraction(inner, outer):
    """For each box of inner, the fraction of its area that lies in each box of outer."""
    a = np.asarray(inner, np.float64).reshape(-1, 4)
    b = np.asarray(outer, np.float64).reshape(-1, 4)
    ix = np.clip(np.minimum(a[:, None, 2], b[None, :, 2]) - np.maximum(a[:, None, 0], b[None, :, 0]), 0, None)
    iy = np.clip(np.minimum(a[:, None, 3], b[None, :, 3]) - np.maximum(a[:, None, 1], b[None, :, 1]), 0, None)
    area = np.maximum((a[:, 2] - a[:, 0]) * (a[:, 3] - a[:, 1]), 1e-9)
    return ix * iy / area[:, None]


def granularity_errors(pred, gt, pairs):
    """Counts why boxes stayed unmatched: (merged, split).

    merged: unmatched predictions that hold two or more ground-truth lines (each at least half
    inside); split: unmatched ground-truth lines that hold two or more predictions.
    """
    if len(pred) == 0 or len(gt) == 0:
        return 0, 0
    free_p = sorted(set(range(len(pred))) - {p for p, _ in pairs})
    free_g = sorted(set(range(len(gt))) - {g for _, g in pairs})
    gt_in_pred = _inside_fraction(gt, pred) >= 0.5  # [gt, pred]
    pred_in_gt = _inside_fraction(pred, gt) >= 0.5  # [pred, gt]
    merged = sum(1 for p in free_p if gt_in_pred[:, p].sum() >= 2)
    split = sum(1 for g in free_g if pred_in_gt[:, g].sum() >= 2)
    return merged, split


def merge_line_segments(boxes, gap_ratio=1.5, overlap_ratio=0.5):
    """Joins boxes that continue one another on the same line into one box.

    Two boxes join when they overlap vertically by at least overlap_ratio of the lower one's
    height and stand side by side, the horizontal gap between them at most gap_ratio times that
    height and any horizontal overlap less than half of it (stacked lines never join). Applied
    alike to ground truth and predictions, it removes the question of where a line is split.
    """
    b = [list(map(float, x)) for x in boxes]
    parent = list(range(len(b)))

    def find(i):
        while parent[i] != i:
            parent[i] = parent[parent[i]]
            i = parent[i]
        return i

    for i in range(len(b)):
        for j in range(i + 1, len(b)):
            hi, hj = b[i][3] - b[i][1], b[j][3] - b[j][1]
            h = min(hi, hj)
            if h <= 0:
                continue
            v_overlap = min(b[i][3], b[j][3]) - max(b[i][1], b[j][1])
            gap = max(b[i][0], b[j][0]) - min(b[i][2], b[j][2])
            if v_overlap >= overlap_ratio * h and -0.5 * h < gap <= gap_ratio * h:
                parent[find(i)] = find(j)
    groups = {}
    for i in range(len(b)):
        groups.setdefault(find(i), []).append(b[i])
    return [(min(g[0] for g in grp), min(g[1] for g in grp), max(g[2] for g in grp), max(g[3] for g in grp))
            for grp in groups.values()]


def prf(tp, n_pred, n_gt):
    precision = tp / n_pred if n_pred else 0.0
    recall = tp / n_gt if n_gt else 0.0
    hmean = 2 * precision * recall / (precision + recall) if precision + recall else 0.0
    return precision, recall, hmean


def height_ratios(pred, gt, min_iou=0.25):
    """For every ground-truth line whose best detection overlaps it with IoU >= min_iou, the
    detection's height over the line's: how tight the detector's boxes sit, matched or not."""
    if len(pred) == 0 or len(gt) == 0:
        return []
    m = iou_matrix(gt, pred)
    best = m.argmax(axis=1)
    g = np.asarray(gt, np.float64).reshape(-1, 4)
    p = np.asarray(pred, np.float64).reshape(-1, 4)[best]
    ok = (m.max(axis=1) >= min_iou) & (g[:, 3] > g[:, 1])
    return list(((p[:, 3] - p[:, 1]) / np.where(ok, g[:, 3] - g[:, 1], 1))[ok])
