"""Precision, recall and hmean of a network on held-out synthetic pages
(IoU >= 0.5, one-to-one matching of axis-aligned boxes).

    /usr/bin/python3 training/synth_eval.py [checkpoint.pt | model.param model.bin] [--pages N] [--oracle]

--oracle scores the training targets themselves instead of a network: the
best any network trained on them can do through the detector's steps.
"""
import argparse
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import postprocess  # noqa: E402
import synth_page  # noqa: E402
import targets  # noqa: E402

HELD_OUT_SEED = 999331
PAGE_SIZES = [(1280, 960), (960, 1280), (1280, 1280), (1280, 736)]


def iou(a, b):
    ix = max(0, min(a[2], b[2]) - max(a[0], b[0]))
    iy = max(0, min(a[3], b[3]) - max(a[1], b[1]))
    inter = ix * iy
    union = (a[2] - a[0]) * (a[3] - a[1]) + (b[2] - b[0]) * (b[3] - b[1]) - inter
    return inter / union if union > 0 else 0.0


def match_pairs(pred, gt, threshold=0.5):
    """Greedy one-to-one matching by descending IoU; returns the matched (pred, gt) index pairs."""
    pairs = sorted(((iou(p, g), i, j) for i, p in enumerate(pred) for j, g in enumerate(gt)), reverse=True)
    used_p, used_g, out = set(), set(), []
    for v, i, j in pairs:
        if v < threshold:
            break
        if i in used_p or j in used_g:
            continue
        used_p.add(i)
        used_g.add(j)
        out.append((i, j))
    return out


def match_count(pred, gt, threshold=0.5):
    return len(match_pairs(pred, gt, threshold))


def prf(tp, n_pred, n_gt):
    p = tp / n_pred if n_pred else 0.0
    r = tp / n_gt if n_gt else 0.0
    h = 2 * p * r / (p + r) if p + r else 0.0
    return p, r, h


def held_out_pages(n):
    """Pages of full detector-input size, so boxes need no mapping (deterministic)."""
    maker = synth_page.PageMaker()
    rng = np.random.default_rng(HELD_OUT_SEED)
    for i in range(n):
        w, h = PAGE_SIZES[i % len(PAGE_SIZES)]
        image, quads = synth_page.make_page(maker, rng, w, h)
        gt = []
        for q in quads:
            if targets.short_side(q) < targets.MIN_LINE_HEIGHT:
                continue
            x0, y0 = np.clip(q.min(0), 0, [w, h])
            x1, y1 = np.clip(q.max(0), 0, [w, h])
            if (x1 - x0) >= 4 and (y1 - y0) >= 4:
                gt.append((x0, y0, x1, y1))
        yield image, quads, gt


def evaluate(predict, pages=24):
    """predict(image, quads) -> list of (x0, y0, x1, y1).
    Returns (P, R, H, n_gt, median height ratio of matched detections to their lines)."""
    tp = n_pred = n_gt = 0
    ratios = []
    for image, quads, gt in held_out_pages(pages):
        pred = predict(image, quads)
        pairs = match_pairs(pred, gt)
        ratios += [(pred[i][3] - pred[i][1]) / max(1e-6, gt[j][3] - gt[j][1]) for i, j in pairs]
        tp += len(pairs)
        n_pred += len(pred)
        n_gt += len(gt)
    return (*prf(tp, n_pred, n_gt), n_gt, float(np.median(ratios)) if ratios else 0.0)


def oracle_predict(image, quads):
    h, w = image.shape[:2]
    # Exact kernels, without the margin that calibrates for the network's blobs.
    kernel, _ = targets.make_targets(quads, h, w, margin=0.0)
    boxes = postprocess.detect_boxes(kernel, w, h)
    return [postprocess.axis_aligned(c) for c, _ in boxes]


def network_predict(net):
    def predict(image, quads):
        return [postprocess.axis_aligned(c) for c, _ in postprocess.run_model(image, net=net)]

    return predict


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("files", nargs="*")
    ap.add_argument("--pages", type=int, default=24)
    ap.add_argument("--oracle", action="store_true")
    ap.add_argument("--threads", type=int, default=2)
    args = ap.parse_args()
    if args.oracle:
        predict = oracle_predict
    else:
        import torch

        torch.set_num_threads(args.threads)
        if len(args.files) == 2:
            import ncnn_reader

            net = ncnn_reader.NcnnNet(args.files[0], args.files[1])
        else:
            net = postprocess.load_checkpoint(args.files[0] if args.files else None)
        predict = network_predict(net)
    p, r, h, n, ratio = evaluate(predict, args.pages)
    print(f"pages {args.pages} lines {n} precision {p:.4f} recall {r:.4f} hmean {h:.4f} height ratio {ratio:.3f}")


if __name__ == "__main__":
    main()
