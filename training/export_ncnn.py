"""Writes a trained TextNet as an ncnn param/bin pair.

    /usr/bin/python3 training/export_ncnn.py CHECKPOINT.pt OUT.param OUT.bin

BatchNorm is folded into the convolution before it and ReLU fused into the
convolution (activation type 1). Blobs read by more than one layer get a
Split layer, as ncnn graphs require. Input blob "in0", output blob "out0".
"""
import os
import struct
import sys

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import model  # noqa: E402


class Graph:
    """Layers in execution order; blobs named by strings."""

    def __init__(self):
        self.layers = []  # (type, name, inputs, outputs, params dict, weight arrays)
        self.count = 0
        self._pending = {}  # blob -> Split outputs not yet handed to a reader

    def add(self, kind, inputs, params=None, weights=(), outputs=None):
        self.count += 1
        name = f"{kind.lower()}_{self.count}"
        outputs = outputs or [name]
        self.layers.append([kind, name, list(inputs), outputs, params or {}, list(weights)])
        return outputs[0]

    def with_splits(self):
        """The layer list with a Split after every blob that several layers read."""
        readers = {}
        for layer in self.layers:
            for blob in layer[2]:
                readers[blob] = readers.get(blob, 0) + 1
        out = []
        for layer in self.layers:
            # Rename this layer's inputs to the Split outputs handed out so far.
            for i, blob in enumerate(layer[2]):
                if readers.get(blob, 0) > 1:
                    pending = self._pending[blob]
                    layer[2][i] = pending.pop(0)
            out.append(layer)
            for blob in layer[3]:
                n = readers.get(blob, 0)
                if n > 1:
                    names = [f"{blob}_split{i}" for i in range(n)]
                    self._pending[blob] = list(names)
                    out.append(["Split", f"split_{blob}", [blob], names, {}, []])
        return out


def _fold(conv_weight, conv_bias, bn):
    """Weights and bias of a convolution followed by BatchNorm (per output channel of dim 0)."""
    w = conv_weight.detach().double()
    b = conv_bias.detach().double() if conv_bias is not None else torch.zeros(w.shape[0], dtype=torch.float64)
    if bn is None:
        return w.float(), b.float()
    std = torch.sqrt(bn.running_var.double() + bn.eps)
    g = bn.weight.detach().double() / std
    w = w * g.reshape(-1, *([1] * (w.dim() - 1)))
    b = (b - bn.running_mean.double()) * g + bn.bias.detach().double()
    return w.float(), b.float()


def _conv(g, blob, conv, bn=None, relu=False):
    w, b = _fold(conv.weight, conv.bias, bn)
    k, s, p = conv.kernel_size[0], conv.stride[0], conv.padding[0]
    params = {0: conv.out_channels, 1: k, 11: k, 3: s, 13: s, 4: p, 15: p, 14: p, 16: p, 5: 1, 6: w.numel()}
    if relu:
        params[9] = 1
    kind = "Convolution"
    if conv.groups > 1:
        kind = "ConvolutionDepthWise"
        params[7] = conv.groups
    return g.add(kind, [blob], params, [("tagged", w), ("raw", b)])


def _conv_bn(g, blob, m):
    return _conv(g, blob, m.conv, m.bn, m.relu)


def _block(g, blob, blk):
    y = _conv_bn(g, _conv_bn(g, blob, blk.dw), blk.pw)
    if blk.residual:
        y = g.add("BinaryOp", [blob, y], {0: 0})
        y = g.add("ReLU", [y])
    return y


def _upsample(g, blob, factor):
    return g.add("Interp", [blob], {0: 1, 1: float(factor), 2: float(factor)})


def _deconv(g, blob, deconv, bn=None, relu=False):
    # PyTorch keeps [in][out][kh][kw]; ncnn wants [out][in][kh][kw].
    w = deconv.weight.detach().transpose(0, 1).contiguous()
    w, b = _fold(w, deconv.bias, bn)
    k, s = deconv.kernel_size[0], deconv.stride[0]
    params = {0: deconv.out_channels, 1: k, 11: k, 3: s, 13: s, 5: 1, 6: w.numel()}
    if relu:
        params[9] = 1
    return g.add("Deconvolution", [blob], params, [("tagged", w), ("raw", b)])


def build_graph(net):
    g = Graph()
    x = g.add("Input", [], {}, outputs=["in0"])
    for m in net.stem:
        x = _conv_bn(g, x, m)
    feats = []
    for stage in (net.stage2, net.stage3, net.stage4, net.stage5):
        for blk in stage:
            x = _block(g, x, blk)
        feats.append(x)
    lat = [_conv(g, f, net.lat[i]) for i, f in enumerate(feats)]
    p5 = lat[3]
    p4 = g.add("BinaryOp", [lat[2], _upsample(g, p5, 2)], {0: 0})
    p3 = g.add("BinaryOp", [lat[1], _upsample(g, p4, 2)], {0: 0})
    p2 = g.add("BinaryOp", [lat[0], _upsample(g, p3, 2)], {0: 0})
    outs = []
    for i, (p, f) in enumerate(zip((p2, p3, p4, p5), (1, 2, 4, 8))):
        s = _conv_bn(g, _conv_bn(g, p, net.smooth[i][0]), net.smooth[i][1])
        outs.append(_upsample(g, s, f) if f > 1 else s)
    y = g.add("Concat", outs, {0: 0})
    y = _conv_bn(g, _conv_bn(g, y, net.head_dw), net.head_pw)
    y = _deconv(g, y, net.up1, net.up1_bn, relu=True)
    y = _deconv(g, y, net.up2)
    g.add("Sigmoid", [y], outputs=["out0"])
    return g


def _format_param(key, value):
    if isinstance(value, float):
        return f"{key}={value:.9e}"
    return f"{key}={value}"


def write(graph, param_path, bin_path):
    layers = graph.with_splits()
    blobs = set()
    for layer in layers:
        blobs.update(layer[3])
    lines = ["7767517", f"{len(layers)} {len(blobs)}"]
    with open(bin_path + ".tmp", "wb") as fb:
        for kind, name, inputs, outputs, params, weights in layers:
            fields = [kind, name, str(len(inputs)), str(len(outputs)), *inputs, *outputs]
            fields += [_format_param(k, v) for k, v in params.items()]
            lines.append(" ".join(fields))
            for how, array in weights:
                data = np.ascontiguousarray(array.detach().numpy(), dtype="<f4")
                if how == "tagged":
                    fb.write(struct.pack("<I", 0))
                fb.write(data.tobytes())
    with open(param_path + ".tmp", "w") as fp:
        fp.write("\n".join(lines) + "\n")
    os.replace(param_path + ".tmp", param_path)
    os.replace(bin_path + ".tmp", bin_path)


def export(net, param_path, bin_path):
    net.eval()
    write(build_graph(net), param_path, bin_path)


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: export_ncnn.py CHECKPOINT.pt OUT.param OUT.bin")
    state = torch.load(sys.argv[1], map_location="cpu")
    net = model.TextNet(**state.get("arch", {}))
    net.load_state_dict(state["model"])
    export(net, sys.argv[2], sys.argv[3])
    print(f"wrote {sys.argv[2]} and {sys.argv[3]} (step {state.get('step')})")


if __name__ == "__main__":
    main()
