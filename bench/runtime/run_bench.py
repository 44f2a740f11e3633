#!/usr/bin/python3
"""Benchmark of the runtime against PyTorch on the same networks.

For each network (the shared reference network and our trained detector, if present), input size
(1280x960, 1280x1280) and thread count (8, 2) it prints the median forward time of our runtime and of
PyTorch, the GFLOP/s each achieves (convolution and deconvolution multiply-adds count 2 FLOPs) and the
ratio ours / PyTorch. PyTorch runs the same graph, built here from the .param file with the weights of the
.bin file. Runs of the two alternate, one forward pass each, so that background load hits both alike.

Usage: /usr/bin/python3 bench/runtime/run_bench.py <runtime_bench binary> [runs]
(set OMP_WAIT_POLICY in the environment to run both sides with another OpenMP wait policy)
"""
import os
import shlex
import statistics
import struct
import subprocess
import sys
import time

import numpy as np
import torch
import torch.nn.functional as F

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def shared_bench_dir():
    for d in ("/work/shared/bench", os.path.join(REPO, "..", "shared", "bench")):
        if os.path.exists(os.path.join(d, "reference-net.param")):
            return d
    return None


# ---------------------------------------------------------------- param and bin reading

def parse_value(tok):
    return float(tok) if any(ch in tok for ch in ".eE") else int(tok)


def parse_param(path):
    toks = open(path).read().split()
    assert toks[0] == "7767517", "bad magic"
    layer_count = int(toks[1])
    pos = 3
    layers = []
    for _ in range(layer_count):
        type_, name, n_in, n_out = toks[pos], toks[pos + 1], int(toks[pos + 2]), int(toks[pos + 3])
        pos += 4
        ins = toks[pos:pos + n_in]
        outs = toks[pos + n_in:pos + n_in + n_out]
        pos += n_in + n_out
        params = {}
        while pos < len(toks) and "=" in toks[pos] and toks[pos].split("=")[0].lstrip("-").isdigit():
            key, value = toks[pos].split("=", 1)
            key = int(key)
            if key <= -23300:
                params[-key - 23300] = [parse_value(v) for v in value.split(",")[1:]]
            elif "," in value:
                params[key] = [parse_value(v) for v in value.split(",") if v]
            else:
                params[key] = parse_value(value) if value[0] not in '"' and not value[0].isalpha() else value
            pos += 1
        layers.append((type_, name, ins, outs, params))
    return layers


class BinReader:
    def __init__(self, path):
        self.data = open(path, "rb").read()
        self.pos = 0

    def raw(self, n):
        a = np.frombuffer(self.data, "<f4", n, self.pos).copy()
        self.pos += 4 * n
        return torch.from_numpy(a)

    def tagged(self, n):
        tag = struct.unpack_from("<I", self.data, self.pos)[0]
        self.pos += 4
        if tag in (0, 0x0002C056):
            return self.raw(n)
        if tag == 0x01306B47:
            a = np.frombuffer(self.data, "<f2", n, self.pos).astype(np.float32)
            self.pos += (2 * n + 3) // 4 * 4
            return torch.from_numpy(a)
        table = self.raw(256)
        idx = np.frombuffer(self.data, np.uint8, n, self.pos)
        self.pos += (n + 3) // 4 * 4
        return table[torch.from_numpy(idx.astype(np.int64))]


# ---------------------------------------------------------------- the graph in PyTorch

def activation(x, t, p):
    if t == 1:
        return F.relu(x)
    if t == 2:
        return F.leaky_relu(x, p[0])
    if t == 3:
        return x.clamp(p[0], p[1])
    if t == 4:
        return torch.sigmoid(x)
    if t == 5:
        return F.mish(x)
    if t == 6:
        return x * (x * p[0] + p[1]).clamp(0, 1)
    return x


class TorchNet:
    """Interprets the layer list with torch.nn.functional; weights converted once at construction."""

    def __init__(self, param_path, bin_path):
        self.layers = parse_param(param_path)
        rd = BinReader(bin_path)
        self.weights = {}
        for type_, name, ins, outs, p in self.layers:
            if type_ in ("Convolution", "ConvolutionDepthWise", "Deconvolution", "DeconvolutionDepthWise"):
                cout, kw = p.get(0, 0), p.get(1, 0)
                kh, wsize = p.get(11, kw), p.get(6, 0)
                group = p.get(7, 1) if "DepthWise" in type_ else 1
                w = rd.tagged(wsize)
                cin_g = wsize // (cout * kw * kh)
                if type_.startswith("Conv"):
                    w = w.view(cout, cin_g, kh, kw)
                else:
                    w = w.view(group, cout // group, cin_g, kh, kw).permute(0, 2, 1, 3, 4).reshape(
                        cin_g * group, cout // group, kh, kw)
                b = rd.raw(cout) if p.get(5, 0) else None
                self.weights[name] = (w.contiguous(), b, group)
            elif type_ == "BatchNorm":
                c = p[0]
                slope, mean, var, bias = rd.raw(c), rd.raw(c), rd.raw(c), rd.raw(c)
                self.weights[name] = (slope, mean, var, bias)
        self.flops = 0

    def forward(self, x, count_flops=False):
        blobs = {}
        for type_, name, ins, outs, p in self.layers:
            a = [blobs[i] for i in ins]
            if type_ == "Input":
                y = x
            elif type_ in ("Convolution", "ConvolutionDepthWise"):
                w, b, group = self.weights[name]
                kw, s, d = p.get(1, 0), p.get(3, 1), p.get(2, 1)
                kh, sh, dh = p.get(11, kw), p.get(13, s), p.get(12, d)
                pl = p.get(4, 0)
                pr, pt = p.get(15, pl), p.get(14, pl)
                pb = p.get(16, pt)
                t = a[0]
                if pl == pr and pt == pb and pl >= 0 and pt >= 0:
                    y = F.conv2d(t, w, b, (sh, s), (pt, pl), (dh, d), group)
                else:
                    y = F.conv2d(F.pad(t, (max(pl, 0), max(pr, 0), max(pt, 0), max(pb, 0))), w, b, (sh, s), 0,
                                 (dh, d), group)
                if count_flops:
                    self.flops += 2 * y.numel() * w.shape[1] * kh * kw
                y = activation(y, p.get(9, 0), p.get(10, []))
            elif type_ in ("Deconvolution", "DeconvolutionDepthWise"):
                w, b, group = self.weights[name]
                kw, s = p.get(1, 0), p.get(3, 1)
                kh, sh = p.get(11, kw), p.get(13, s)
                pl = max(p.get(4, 0), 0)
                pt = max(p.get(14, pl), 0)
                y = F.conv_transpose2d(a[0], w, b, (sh, s), (pt, pl), groups=group)
                if count_flops:
                    self.flops += 2 * a[0].numel() * w.shape[1] * kh * kw
                y = activation(y, p.get(9, 0), p.get(10, []))
            elif type_ == "Pooling":
                k, s, pad = p.get(1, 0), p.get(2, 1), p.get(3, 0)
                if p.get(4, 0):
                    y = a[0].amax((2, 3)) if p.get(0, 0) == 0 else a[0].mean((2, 3))
                elif p.get(0, 0) == 0:
                    y = F.max_pool2d(a[0], k, s, pad, ceil_mode=p.get(5, 0) == 0)
                else:
                    y = F.avg_pool2d(a[0], k, s, pad, ceil_mode=p.get(5, 0) == 0,
                                     count_include_pad=bool(p.get(6, 0)))
            elif type_ == "Interp":
                mode = {1: "nearest", 2: "bilinear", 3: "bicubic"}[p.get(0, 0)]
                oh, ow = p.get(3, 0), p.get(4, 0)
                kwargs = {} if mode == "nearest" else {"align_corners": bool(p.get(6, 0))}
                if oh and ow:
                    y = F.interpolate(a[0], size=(oh, ow), mode=mode, **kwargs)
                else:
                    y = F.interpolate(a[0], scale_factor=(p.get(1, 1.0), p.get(2, 1.0)), mode=mode, **kwargs)
            elif type_ == "BinaryOp":
                op = p.get(0, 0)
                rhs = p.get(2, 0.0) if p.get(1, 0) else a[1]
                fn = [torch.add, torch.sub, torch.mul, torch.div, torch.maximum, torch.minimum][op]
                y = fn(a[0], rhs if torch.is_tensor(rhs) else torch.tensor(rhs))
            elif type_ == "Eltwise":
                op = p.get(0, 0)
                y = a[0]
                for t in a[1:]:
                    y = y * t if op == 0 else (y + t if op == 1 else torch.maximum(y, t))
            elif type_ == "Concat":
                y = torch.cat(a, p.get(0, 0) + 1 if p.get(0, 0) >= 0 else p.get(0, 0))
            elif type_ == "Split":
                for o in outs:
                    blobs[o] = a[0]
                continue
            elif type_ == "Sigmoid":
                y = torch.sigmoid(a[0])
            elif type_ == "ReLU":
                y = F.leaky_relu(a[0], p.get(0, 0.0)) if p.get(0, 0.0) else F.relu(a[0])
            elif type_ == "Clip":
                y = a[0].clamp(p.get(0, -3.4e38), p.get(1, 3.4e38))
            elif type_ == "HardSigmoid":
                y = (a[0] * p.get(0, 0.2) + p.get(1, 0.5)).clamp(0, 1)
            elif type_ == "HardSwish":
                y = a[0] * (a[0] * p.get(0, 0.2) + p.get(1, 0.5)).clamp(0, 1)
            elif type_ == "Swish":
                y = F.silu(a[0])
            elif type_ == "Dropout":
                y = a[0] * p.get(0, 1.0)
            elif type_ == "BatchNorm":
                slope, mean, var, bias = self.weights[name]
                y = F.batch_norm(a[0], mean, var, slope, bias, eps=p.get(1, 0.0))
            else:
                raise ValueError("layer type %s not supported by the benchmark" % type_)
            blobs[outs[0]] = y
        return blobs["out0"]


# ---------------------------------------------------------------- interleaved timing

def bench_one(binary, label, param, binf, width, height, threads, runs):
    torch.set_num_threads(threads)
    net = TorchNet(param, binf)
    x = torch.rand(1, 3, height, width) * 4 - 2
    with torch.inference_mode():
        net.flops = 0
        net.forward(x, count_flops=True)
        flops = net.flops
    server = subprocess.Popen([binary, param, binf, str(width), str(height), str(threads), "--serve"],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    ours, theirs = [], []

    def run_ours():
        server.stdin.write("run\n")
        server.stdin.flush()
        status, ms = server.stdout.readline().split()
        if status != "ok":
            raise RuntimeError("our forward pass failed on " + label)
        ours.append(float(ms))

    def run_torch():
        with torch.inference_mode():
            start = time.perf_counter()
            net.forward(x)
            theirs.append((time.perf_counter() - start) * 1000)

    for i in range(runs):
        # Alternate who goes first so that neither always follows the other's cache state.
        for fn in ((run_ours, run_torch) if i % 2 == 0 else (run_torch, run_ours)):
            fn()
    server.stdin.close()
    server.wait()
    ours_ms, torch_ms = statistics.median(ours), statistics.median(theirs)
    print("| %-16s | %4dx%-4d | %2d | %9.1f | %7.1f | %9.1f | %7.1f | %5.3f |" % (
        label, width, height, threads, ours_ms, flops / ours_ms / 1e6, torch_ms, flops / torch_ms / 1e6,
        ours_ms / torch_ms), flush=True)


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    binary = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    networks = []
    shared = shared_bench_dir()
    if shared:
        networks.append(("reference-net", os.path.join(shared, "reference-net.param"),
                         os.path.join(shared, "reference-net.bin")))
    det_param, det_bin = os.path.join(REPO, "models", "yX3wK7eQ.param"), os.path.join(REPO, "models", "mK6tI4yN.bin")
    if os.path.exists(det_param) and os.path.exists(det_bin):
        networks.append(("detector", det_param, det_bin))
    # Both sides use the same OpenMP runtime (libgomp) and inherit this setting; on a loaded machine
    # OMP_WAIT_POLICY=passive keeps idle workers from spinning against the other processes.
    print("PyTorch %s, %d runs each, OMP_WAIT_POLICY=%s, load average before: %.1f %.1f %.1f" % (
        (torch.__version__, runs, os.environ.get("OMP_WAIT_POLICY", "(default)")) + os.getloadavg()))
    print("| network          | input     | th | ours (ms) | GFLOP/s | torch (ms) | GFLOP/s | ratio |")
    print("|------------------|-----------|----|-----------|---------|------------|---------|-------|")
    for label, param, binf in networks:
        for width, height in ((1280, 960), (1280, 1280)):
            for threads in (8, 2):
                bench_one(binary, label, param, binf, width, height, threads, runs)
    print("load average after: %.1f %.1f %.1f" % os.getloadavg())
    return 0


if __name__ == "__main__":
    sys.exit(main())
