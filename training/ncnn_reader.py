"""Runs an ncnn param/bin pair with PyTorch operations, for the layer kinds
the exporter writes. It reads the files independently of the exporter's
code, so it checks the written format as well as the numbers.

    net = NcnnNet("x.param", "x.bin"); prob = net(x)   # x: 1x3xHxW tensor
"""
import numpy as np
import torch
import torch.nn.functional as F


def _parse_value(text):
    if "," in text:
        return [_parse_value(t) for t in text.split(",") if t]
    if "." in text or "e" in text or "E" in text:
        return float(text)
    return int(text)


def read_param(path):
    with open(path) as f:
        tokens = f.read().split()
    if int(tokens[0]) != 7767517:
        raise ValueError("bad magic")
    n_layers = int(tokens[1])
    pos = 3
    layers = []
    for _ in range(n_layers):
        kind, name, n_in, n_out = tokens[pos], tokens[pos + 1], int(tokens[pos + 2]), int(tokens[pos + 3])
        pos += 4
        inputs = tokens[pos:pos + n_in]
        pos += n_in
        outputs = tokens[pos:pos + n_out]
        pos += n_out
        params = {}
        while pos < len(tokens) and "=" in tokens[pos] and tokens[pos].split("=")[0].lstrip("-").isdigit():
            k, v = tokens[pos].split("=", 1)
            k = int(k)
            if k <= -23300:
                k = -23300 - k
                v = _parse_value(v)[1:]  # array: count first
            else:
                v = _parse_value(v)
            params[k] = v
            pos += 1
        layers.append((kind, name, inputs, outputs, params))
    return layers


class _Weights:
    def __init__(self, path):
        self.data = open(path, "rb").read()
        self.pos = 0

    def raw(self, n):
        a = np.frombuffer(self.data, "<f4", n, self.pos).copy()
        self.pos += 4 * n
        return torch.from_numpy(a)

    def tagged(self, n):
        tag = int.from_bytes(self.data[self.pos:self.pos + 4], "little")
        self.pos += 4
        if tag not in (0, 0x0002C056):
            raise ValueError(f"unsupported weight tag {tag:#x}")
        return self.raw(n)


class NcnnNet:
    def __init__(self, param_path, bin_path):
        self.layers = []
        weights = _Weights(bin_path)
        for kind, name, inputs, outputs, p in read_param(param_path):
            w = {}
            if kind in ("Convolution", "ConvolutionDepthWise", "Deconvolution"):
                w["weight"] = weights.tagged(p[6])
                if p.get(5, 0):
                    w["bias"] = weights.raw(p[0])
            self.layers.append((kind, inputs, outputs, p, w))
        if weights.pos != len(weights.data):
            raise ValueError(f"bin has {len(weights.data) - weights.pos} bytes left over")

    def __call__(self, x, output="out0"):
        blobs = {"in0": x}
        for kind, inputs, outputs, p, w in self.layers:
            args = [blobs[b] for b in inputs]
            if kind == "Input":
                continue
            if kind == "Split":
                for o in outputs:
                    blobs[o] = args[0]
                continue
            blobs[outputs[0]] = self._run(kind, args, p, w)
        return blobs[output]

    @staticmethod
    def _run(kind, args, p, w):
        x = args[0]
        if kind in ("Convolution", "ConvolutionDepthWise"):
            groups = p.get(7, 1) if kind == "ConvolutionDepthWise" else 1
            cout, k = p[0], p[1]
            cin = p[6] // (cout * k * k) * groups
            weight = w["weight"].reshape(cout, cin // groups, k, k)
            pad = p.get(4, 0)
            y = F.conv2d(x, weight, w.get("bias"), p.get(3, 1), pad, 1, groups)
            return _activation(y, p)
        if kind == "Deconvolution":
            cout, k = p[0], p[1]
            cin = p[6] // (cout * k * k)
            weight = w["weight"].reshape(cout, cin, k, k).transpose(0, 1)
            y = F.conv_transpose2d(x, weight, w.get("bias"), p.get(3, 1))
            return _activation(y, p)
        if kind == "BinaryOp":
            if p.get(0, 0) != 0:
                raise ValueError("only addition is used")
            return args[0] + args[1]
        if kind == "ReLU":
            return F.relu(x)
        if kind == "Sigmoid":
            return torch.sigmoid(x)
        if kind == "Interp":
            if p.get(0) != 1:
                raise ValueError("only nearest resizing is used")
            return F.interpolate(x, scale_factor=(p.get(1, 1.0), p.get(2, 1.0)), mode="nearest")
        if kind == "Concat":
            return torch.cat(args, 1 + p.get(0, 0))
        raise ValueError(f"layer kind {kind} not supported here")


def _activation(y, p):
    act = p.get(9, 0)
    if act == 0:
        return y
    if act == 1:
        return F.relu(y)
    if act == 4:
        return torch.sigmoid(y)
    raise ValueError(f"activation {act} not supported here")
