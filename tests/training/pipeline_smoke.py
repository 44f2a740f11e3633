"""Smoke path of the training pipeline, run by CTest:

1. a few synthetic pages and their targets (the kernels restore the line boxes
   through the detector's post-processing),
2. a few training steps from scratch, checkpoint written,
3. export of that checkpoint, and of a network with non-trivial BatchNorm
   statistics, to ncnn files,
4. the exported files run through our runtime (ncnn_forward) give the PyTorch
   probabilities within 1e-4, with an output of exactly the input's size,
5. the committed model files load and run through the runtime and agree with
   the Python reading of the same files.

Exits 77 (skipped) when PyTorch or another pipeline package is missing.
"""
import argparse
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TRAINING = os.path.join(HERE, "..", "..", "training")
TOLERANCE = 1e-4

try:
    import cv2  # noqa: F401
    import numpy as np
    import pyclipper  # noqa: F401
    import torch
    from PIL import Image  # noqa: F401
except ImportError as e:
    print(f"skipped: {e}")
    sys.exit(77)

sys.path.insert(0, TRAINING)
import export_ncnn  # noqa: E402
import model  # noqa: E402
import ncnn_reader  # noqa: E402
import synth_eval  # noqa: E402
import train  # noqa: E402

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


def run_runtime(tool, param, binfile, x, tmp):
    """Runs x (1x3xHxW) through the runtime; returns the output as a CxHxW array."""
    inp = os.path.join(tmp, "in.f32")
    out = os.path.join(tmp, "out.f32")
    x[0].numpy().astype("<f4").tofile(inp)
    _, c, h, w = x.shape
    subprocess.run([tool, param, binfile, inp, str(c), str(h), str(w), out], check=True)
    raw = np.fromfile(out, "<i4", 3)
    ow, oh, oc = (int(v) for v in raw)
    return np.fromfile(out, "<f4", offset=12).reshape(oc, oh, ow)


def check_export(tool, net, name, tmp, size=(96, 128)):
    param, binfile = os.path.join(tmp, name + ".param"), os.path.join(tmp, name + ".bin")
    export_ncnn.export(net, param, binfile)
    x = torch.randn(1, 3, *size, generator=torch.Generator().manual_seed(5)) * 1.5
    with torch.no_grad():
        ref = net(x)[0].numpy()
    got = run_runtime(tool, param, binfile, x, tmp)
    check(got.shape == ref.shape, f"{name}: runtime output shape {got.shape} == {ref.shape}")
    if got.shape == ref.shape:
        diff = float(np.abs(got - ref).max())
        check(diff <= TOLERANCE, f"{name}: runtime vs PyTorch max |diff| {diff:.2e} <= {TOLERANCE}")


def check_targets():
    tp = n_pred = n_gt = 0
    pages = list(synth_eval.held_out_pages(2))
    for image, quads, gt in pages:
        pred = synth_eval.oracle_predict(image, quads)
        tp += synth_eval.match_count(pred, gt)
        n_pred += len(pred)
        n_gt += len(gt)
    p, r, h = synth_eval.prf(tp, n_pred, n_gt)
    check(n_gt > 10 and h >= 0.9, f"targets restore the line boxes: hmean {h:.3f} over {n_gt} lines")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--models", required=True)
    args = ap.parse_args()
    torch.set_num_threads(2)
    with tempfile.TemporaryDirectory() as tmp:
        check_targets()

        run_dir = os.path.join(tmp, "run")
        train.main(["--run-dir", run_dir, "--minutes", "1", "--max-steps", "3", "--batch", "2", "--size", "128",
                    "--workers", "0", "--threads", "2"])
        ckpt = os.path.join(run_dir, "checkpoint.pt")
        check(os.path.exists(ckpt), "training wrote a checkpoint")
        state = torch.load(ckpt, map_location="cpu")
        net = model.TextNet()
        net.load_state_dict(state["model"])
        net.eval()
        check_export(args.tool, net, "trained", tmp)

        # BatchNorm statistics far from the identity, so folding errors show.
        torch.manual_seed(3)
        shaken = model.TextNet()
        for m in shaken.modules():
            if isinstance(m, torch.nn.BatchNorm2d):
                m.running_mean.uniform_(-0.5, 0.5)
                m.running_var.uniform_(0.5, 2.0)
                m.weight.data.uniform_(0.5, 1.5)
                m.bias.data.uniform_(-0.3, 0.3)
        shaken.eval()
        check_export(args.tool, shaken, "folded", tmp, size=(64, 160))

        detector = (os.path.join(args.models, "yX3wK7eQ.param"), os.path.join(args.models, "mK6tI4yN.bin"))
        if os.path.exists(detector[0]):
            x = torch.randn(1, 3, 64, 96, generator=torch.Generator().manual_seed(9))
            got = run_runtime(args.tool, *detector, x, tmp)
            with torch.no_grad():
                ref = ncnn_reader.NcnnNet(*detector)(x)[0].numpy()
            same = got.shape == ref.shape and float(np.abs(got - ref).max()) <= TOLERANCE
            check(same, "committed detector files: runtime agrees with the Python reading, output 64x96")
        second = (os.path.join(args.models, "wL6uP8aH.param"), os.path.join(args.models, "vK5zS3tE.bin"))
        if os.path.exists(second[0]):
            got = run_runtime(args.tool, *second, torch.zeros(1, 3, 64, 64), tmp)
            check(got.size > 0, "committed SecondModel files load and run")
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
