#!/usr/bin/python3
"""Scores our text detector and Tesseract on the held-out real-document set (build_set.py).

For each subset it prints precision, recall and hmean of one-to-one matches at IoU >= 0.5
between the detected axis-aligned boxes and the ground-truth line boxes, the same after joining
the pieces of a line on both sides (H-join: a view that ignores where a line is split), the
median height of the best-overlapping detection over the line's height (h-fit: 1.00 is a tight
box), how many unmatched boxes are merges or splits of ground-truth lines, and the seconds
per image.

Our detector runs as the real tool (--ours tool: export mode, records read back from the
registry), as the Python stand-in of its pass (--ours python: a training checkpoint or an
exported param/bin pair), or from a folder of precomputed boxes (--ours dir).
"""
import argparse
import json
import math
import multiprocessing
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import backends  # noqa: E402
from boxes import drop_dont_care, granularity_errors, height_ratios, match, merge_line_segments, prf  # noqa: E402

_detectors = []


def _init_worker(args):
    global _detectors
    _detectors = make_detectors(args)


def make_detectors(args):
    out = []
    if args.ours == "tool":
        out.append(backends.Tool(args.threads, binary=args.tool_binary, models=args.models))
    elif args.ours == "python":
        out.append(backends.PythonStandIn(args.threads, checkpoint=args.checkpoint, ncnn_files=args.ncnn))
    elif args.ours == "dir":
        out.append(backends.Directory(args.dir))
    if not args.no_tesseract:
        out.append(backends.Tesseract(args.threads))
    return out


def _run_entry(task):
    set_dir, entry = task
    path = os.path.join(set_dir, entry["image"])
    results = {}
    for det in _detectors:
        try:
            results[det.name] = det(path, entry)
        except Exception as e:  # a failure is reported and scored as an image without boxes
            results[det.name] = ([], float("nan"), f"{type(e).__name__}: {e}")
    return entry["id"], results


class Tally:
    def __init__(self):
        self.images = self.n_gt = self.n_pred = self.tp = 0
        self.m_gt = self.m_pred = self.m_tp = 0
        self.merged = self.split = self.failures = 0
        self.seconds = []
        self.height_ratios = []

    def add(self, pred, gt, ignore, seconds, failed):
        pred, gt = drop_dont_care(pred, gt, ignore)
        pairs = match(pred, gt)
        merged, split = granularity_errors(pred, gt, pairs)
        mp, mg = merge_line_segments(pred), merge_line_segments(gt)
        self.images += 1
        self.n_gt += len(gt)
        self.n_pred += len(pred)
        self.tp += len(pairs)
        self.m_gt += len(mg)
        self.m_pred += len(mp)
        self.m_tp += len(match(mp, mg))
        self.merged += merged
        self.split += split
        self.failures += failed
        self.height_ratios += height_ratios(pred, gt)
        if not math.isnan(seconds):
            self.seconds.append(seconds)

    def row(self):
        p, r, h = prf(self.tp, self.n_pred, self.n_gt)
        _, _, mh = prf(self.m_tp, self.m_pred, self.m_gt)
        mean = statistics.mean(self.seconds) if self.seconds else float("nan")
        median = statistics.median(self.seconds) if self.seconds else float("nan")
        fit = statistics.median(self.height_ratios) if self.height_ratios else float("nan")
        return {"images": self.images, "gt": self.n_gt, "pred": self.n_pred, "tp": self.tp,
                "precision": p, "recall": r, "hmean": h, "merged_view_hmean": mh,
                "height_fit": fit, "merges": self.merged, "splits": self.split, "failures": self.failures,
                "mean_s": mean, "median_s": median}


def group_keys(entry):
    """The subset, and for a closer look the subset at one resolution."""
    return [entry["subset"], f"{entry['subset']}@{entry['dpi']}dpi"]


def print_table(table, detectors):
    w = max(len(d) for d in detectors) if detectors else 8
    head = (f"{'detector':<{w}} {'subset':<22} {'imgs':>4} {'GT':>5} {'pred':>5} {'P':>6} {'R':>6} {'H':>6}"
            f" {'H-join':>6} {'h-fit':>5} {'merge':>5} {'split':>5} {'s/img':>6} {'med':>6}")
    print(head)
    print("-" * len(head))
    for key in sorted({k for d in table for k in table[d]}, key=lambda k: ("@" in k, k)):
        for det in detectors:
            if key not in table[det]:
                continue
            r = table[det][key]
            fail = f"  ({r['failures']} failed)" if r["failures"] else ""
            print(f"{det:<{w}} {key:<22} {r['images']:>4} {r['gt']:>5} {r['pred']:>5} {r['precision']:>6.3f}"
                  f" {r['recall']:>6.3f} {r['hmean']:>6.3f} {r['merged_view_hmean']:>6.3f} {r['height_fit']:>5.2f} {r['merges']:>5}"
                  f" {r['splits']:>5} {r['mean_s']:>6.2f} {r['median_s']:>6.2f}{fail}")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--set", default=os.path.join(backends.REPO, "eval"), help="folder made by build_set.py")
    ap.add_argument("--ours", choices=["tool", "python", "dir", "none"], default="tool")
    ap.add_argument("--tool-binary", help="textareas binary (default: newest build/*/app/textareas)")
    ap.add_argument("--models", help="folder with the four network files for the tool (default: models/)")
    ap.add_argument("--checkpoint", help="PyTorch checkpoint for --ours python (default: the latest)")
    ap.add_argument("--ncnn", nargs=2, metavar=("PARAM", "BIN"), help="exported pair for --ours python")
    ap.add_argument("--dir", help="folder of <image id>.txt box files for --ours dir")
    ap.add_argument("--no-tesseract", action="store_true", help="leave the Tesseract baseline out")
    ap.add_argument("--subsets", nargs="*", help="only these subsets (e.g. clean-en degraded-zh)")
    ap.add_argument("--limit", type=int, default=0, help="at most this many images per subset (quick runs)")
    ap.add_argument("--workers", type=int, default=2, help="images evaluated in parallel (default 2)")
    ap.add_argument("--threads", type=int, default=2, help="threads per detector run (default 2)")
    ap.add_argument("--save", help="write every detector's boxes to <save>/<detector>/<image id>.txt")
    ap.add_argument("--json", help="write the table as JSON to this file")
    args = ap.parse_args()

    with open(os.path.join(args.set, "manifest.json"), encoding="utf-8") as f:
        entries = json.load(f)["images"]
    if args.subsets:
        entries = [e for e in entries if e["subset"] in args.subsets]
    if args.limit:
        kept, seen = [], {}
        for e in entries:
            seen[e["subset"]] = seen.get(e["subset"], 0) + 1
            if seen[e["subset"]] <= args.limit:
                kept.append(e)
        entries = kept
    by_id = {e["id"]: e for e in entries}

    start = time.time()
    tasks = [(args.set, e) for e in entries]
    if args.workers > 1:
        ctx = multiprocessing.get_context("spawn")  # no forked PyTorch or OpenMP state
        with ctx.Pool(args.workers, initializer=_init_worker, initargs=(args,)) as pool:
            results = list(pool.imap_unordered(_run_entry, tasks))
            pool.close()  # let the workers end normally, so that they clean up
            pool.join()
    else:
        _init_worker(args)
        results = [_run_entry(t) for t in tasks]

    table, names = {}, []
    for image_id, per_det in sorted(results):
        entry = by_id[image_id]
        for det, res in per_det.items():
            if det not in names:
                names.append(det)
            boxes, seconds = res[0], res[1]
            if len(res) > 2:
                print(f"{det} failed on {image_id}: {res[2]}", file=sys.stderr)
            if args.save:
                out = os.path.join(args.save, det.split(":")[0], image_id + ".txt")
                os.makedirs(os.path.dirname(out), exist_ok=True)
                with open(out, "w") as f:
                    f.writelines(" ".join(str(v) for v in b) + "\n" for b in boxes)
            for key in group_keys(entry):
                table.setdefault(det, {}).setdefault(key, Tally()).add(
                    boxes, entry["boxes"], entry.get("ignore", [False] * len(entry["boxes"])), seconds, len(res) > 2)
    table = {d: {k: t.row() for k, t in rows.items()} for d, rows in table.items()}

    print(f"{len(entries)} images, IoU >= 0.5, one-to-one; {args.workers} images at a time, "
          f"{args.threads} threads per detector; {time.time() - start:.0f} s in all\n")
    print_table(table, names)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(table, f, indent=1)


if __name__ == "__main__":
    main()
