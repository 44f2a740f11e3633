#!/usr/bin/python3
"""Writes the runtime's correctness fixtures: small networks in the .param/.bin format, their inputs and
the outputs PyTorch computes for them with the same weights.

Run with Debian's Python (/usr/bin/python3 tests/runtime/make_fixtures.py); the C++ tests only read the files.
Each case <name> gets <name>.param, <name>.bin and <name>.io (inputs and expected outputs); cases.txt lists
them. Seeds are fixed, so the files only change when this script does.
"""
import os
import struct

import numpy as np
import torch
import torch.nn.functional as F

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")
torch.manual_seed(1234)
np.random.seed(1234)


def rand(*shape, scale=1.0):
    return (torch.rand(*shape) * 2 - 1) * scale


class NetWriter:
    """Builds one .param text and its .bin stream layer by layer."""

    def __init__(self):
        self.layers = []
        self.blobs = set()
        self.bin = bytearray()

    def layer(self, type_, name, inputs, outputs, params=""):
        self.layers.append("%-22s %-10s %d %d %s %s %s" % (type_, name, len(inputs), len(outputs), " ".join(inputs),
                                                           " ".join(outputs), params))
        self.blobs.update(outputs)

    def raw(self, t):
        self.bin += np.asarray(t, dtype="<f4").tobytes()

    def tagged(self, t, fp16=False):
        a = np.asarray(t, dtype=np.float32).ravel()
        if fp16:
            self.bin += struct.pack("<I", 0x01306B47)
            h = a.astype("<f2").tobytes()
            self.bin += h + b"\0" * ((4 - len(h) % 4) % 4)
        else:
            self.bin += struct.pack("<I", 0)
            self.bin += a.astype("<f4").tobytes()

    def save(self, name):
        text = "7767517\n%d %d\n" % (len(self.layers), len(self.blobs)) + "\n".join(self.layers) + "\n"
        with open(os.path.join(OUT, name + ".param"), "w") as f:
            f.write(text)
        with open(os.path.join(OUT, name + ".bin"), "wb") as f:
            f.write(bytes(self.bin))


def write_tensor(f, name, t):
    """Name, rank, then w, h, c (1 for absent axes) and the values in CHW order."""
    t = t.detach().contiguous().float()
    shape = list(t.shape)
    dims = len(shape)
    w = shape[-1]
    h = shape[-2] if dims >= 2 else 1
    c = shape[-3] if dims >= 3 else 1
    nb = name.encode()
    f.write(struct.pack("<i", len(nb)) + nb)
    f.write(struct.pack("<4i", dims, w, h, c))
    f.write(t.numpy().astype("<f4").tobytes())


cases = []


def case(name, net, inputs, outputs):
    """inputs/outputs: lists of (blob name, tensor without batch axis)."""
    net.save(name)
    with open(os.path.join(OUT, name + ".io"), "wb") as f:
        f.write(struct.pack("<2i", len(inputs), len(outputs)))
        for n, t in inputs + outputs:
            write_tensor(f, n, t)
    cases.append(name)


ACT_IDS = {"none": 0, "relu": 1, "leaky": 2, "clip": 3, "sigmoid": 4, "mish": 5, "hardswish": 6}


def act_params(act):
    # Arrays in the count-first form converters write (-23300 - id).
    return {"leaky": " -23310=1,0.1", "clip": " -23310=2,-0.5,0.5", "hardswish": " -23310=2,0.1666667,0.5"}.get(act, "")


def torch_act(x, act):
    if act == "relu":
        return F.relu(x)
    if act == "leaky":
        return F.leaky_relu(x, 0.1)
    if act == "clip":
        return x.clamp(-0.5, 0.5)
    if act == "sigmoid":
        return torch.sigmoid(x)
    if act == "mish":
        return x * torch.tanh(F.softplus(x))
    if act == "hardswish":
        return x * (x * 0.1666667 + 0.5).clamp(0, 1)
    return x


def conv_params(cout, cin_per_group, k, s, d, pads, group, bias, act, depthwise):
    kw, kh = k
    p = "0=%d 1=%d 11=%d 2=%d 12=%d 3=%d 13=%d" % (cout, kw, kh, d, d, s, s)
    p += " 4=%d 15=%d 14=%d 16=%d" % pads  # left right top bottom
    p += " 5=%d 6=%d" % (1 if bias else 0, cout * cin_per_group * kw * kh)
    if depthwise:
        p += " 7=%d" % group
    p += " 9=%d" % ACT_IDS[act] + act_params(act)
    return p


def same_pads(size, k, s, d, upper):
    ext = d * (k - 1) + 1
    total = max(ext + (size - 1) // s * s - size, 0)
    small = total // 2
    return (small, total - small) if upper else (total - small, small)


def conv_case(name, cin, cout, hw, k=(3, 3), s=1, d=1, pads=(1, 1, 1, 1), group=1, bias=True, act="none",
              fp16=False, pad_value=None):
    w_, h_ = hw
    x = rand(cin, h_, w_)
    weight = rand(cout, cin // group, k[1], k[0], scale=0.5)
    if fp16:
        weight = weight.half().float()
    b = rand(cout, scale=0.5) if bias else None
    net = NetWriter()
    net.layer("Input", "in0", [], ["in0"], "0=%d 1=%d 2=%d" % (w_, h_, cin))
    layer_type = "ConvolutionDepthWise" if group > 1 else "Convolution"
    params = conv_params(cout, cin // group, k, s, d, pads, group, bias, act, group > 1)
    if pad_value is not None:
        params += " 18=%s" % repr(float(pad_value))
    net.layer(layer_type, "conv", ["in0"], ["out0"], params)
    net.tagged(weight, fp16)
    if bias:
        net.raw(b)
    left, right, top, bottom = pads
    if pads == (-233,) * 4 or pads == (-234,) * 4:
        upper = pads[0] == -233
        left, right = same_pads(w_, k[0], s, d, upper)
        top, bottom = same_pads(h_, k[1], s, d, upper)
    xp = F.pad(x[None], (left, right, top, bottom), value=pad_value or 0.0)
    y = F.conv2d(xp, weight, b, stride=s, dilation=d, groups=group)[0]
    case(name, net, [("in0", x)], [("out0", torch_act(y, act))])


def deconv_case(name, cin, cout, hw, k=2, s=2, pads=(0, 0, 0, 0), output_pad=0, group=1, act="none"):
    w_, h_ = hw
    x = rand(cin, h_, w_)
    weight = rand(cin, cout // group, k, k, scale=0.5)  # PyTorch's in-major layout
    b = rand(cout, scale=0.5)
    net = NetWriter()
    net.layer("Input", "in0", [], ["in0"], "0=%d 1=%d 2=%d" % (w_, h_, cin))
    layer_type = "DeconvolutionDepthWise" if group > 1 else "Deconvolution"
    params = conv_params(cout, cin // group, (k, k), s, 1, pads, group, True, act, group > 1)
    if output_pad:
        params += " 18=%d 19=%d" % (output_pad, output_pad)
    net.layer(layer_type, "deconv", ["in0"], ["out0"], params)
    # The file wants [out][in/group][kh][kw] per group.
    w_ncnn = weight.view(group, cin // group, cout // group, k, k).permute(0, 2, 1, 3, 4)
    net.tagged(w_ncnn.contiguous())
    net.raw(b)
    left, right, top, bottom = pads
    assert left == right and top == bottom
    y = F.conv_transpose2d(x[None], weight, b, stride=s, padding=(top, left), output_padding=output_pad,
                           groups=group)[0]
    case(name, net, [("in0", x)], [("out0", torch_act(y, act))])


def single_layer_case(name, type_, params, x, expected, weights=()):
    net = NetWriter()
    net.layer("Input", "in0", [], ["in0"], "0=%d 1=%d 2=%d" % (x.shape[-1], x.shape[-2], x.shape[-3]))
    net.layer(type_, "layer", ["in0"], ["out0"], params)
    for w in weights:
        net.raw(w)
    case(name, net, [("in0", x)], [("out0", expected)])


def two_input_case(name, type_, params, a, b, expected):
    net = NetWriter()
    net.layer("Input", "in0", [], ["in0"])
    net.layer("Input", "in1", [], ["in1"])
    net.layer(type_, "layer", ["in0", "in1"], ["out0"], params)
    case(name, net, [("in0", a), ("in1", b)], [("out0", expected)])


def make_layer_cases():
    conv_case("conv3x3_relu", 5, 7, (11, 9), act="relu")
    conv_case("conv3x3_16to32_winograd", 16, 32, (20, 14), act="relu")
    conv_case("conv_stride2_asym_leaky", 6, 16, (13, 10), s=2, pads=(1, 0, 2, 1), act="leaky")
    conv_case("conv_dilated_same_upper_clip", 4, 8, (12, 9), k=(2, 2), d=2, pads=(-233,) * 4, act="clip")
    conv_case("conv_same_lower_stride2", 4, 8, (9, 7), k=(2, 2), s=2, pads=(-234,) * 4)
    conv_case("conv1x1_sigmoid", 16, 24, (9, 8), k=(1, 1), pads=(0, 0, 0, 0), act="sigmoid")
    conv_case("conv5x3_mish_nobias", 3, 16, (10, 11), k=(5, 3), pads=(2, 2, 1, 1), bias=False, act="mish")
    conv_case("conv3x3_hardswish", 32, 16, (8, 8), act="hardswish")
    conv_case("conv_pad_value", 3, 4, (6, 5), pads=(1, 1, 1, 1), pad_value=0.75)
    conv_case("conv_fp16_weights", 4, 6, (7, 6), fp16=True, act="relu")
    conv_case("convdw3x3_relu", 16, 16, (12, 10), group=16, act="relu")
    conv_case("conv_grouped", 8, 12, (9, 9), group=4, s=2)

    deconv_case("deconv2x2_s2_relu", 16, 8, (7, 5), act="relu")
    deconv_case("deconv2x2_s2_to1", 32, 1, (6, 4))
    deconv_case("deconv3x3_pad_outpad", 6, 5, (5, 4), k=3, s=2, pads=(1, 1, 1, 1), output_pad=1)
    deconv_case("deconvdw4x4", 8, 8, (6, 5), k=4, s=2, pads=(1, 1, 1, 1), group=8)

    x = rand(16, 8, 9)
    single_layer_case("pool_max_full", "Pooling", "0=0 1=3 2=2 3=1", x,
                      F.max_pool2d(x[None], 3, 2, 1, ceil_mode=True)[0])
    single_layer_case("pool_avg_exclude_pad", "Pooling", "0=1 1=3 2=2 3=1", x,
                      F.avg_pool2d(x[None], 3, 2, 1, ceil_mode=True, count_include_pad=False)[0])
    # Counting the padding, the full mode's extra bottom row counts as well: divisor always 9.
    single_layer_case("pool_avg_include_pad", "Pooling", "0=1 1=3 2=2 3=1 6=1", x,
                      F.avg_pool2d(F.pad(x[None], (1, 1, 1, 2)), 3, 2)[0])
    single_layer_case("pool_max_valid_2x2", "Pooling", "0=0 1=2 2=2 5=1", x, F.max_pool2d(x[None], 2, 2)[0])
    single_layer_case("pool_global_avg", "Pooling", "0=1 4=1", x, x.mean(dim=(1, 2)))

    x = rand(16, 5, 7)
    single_layer_case("interp_nearest_x2", "Interp", "0=1 1=2.0 2=2.0", x,
                      F.interpolate(x[None], scale_factor=2, mode="nearest")[0])
    single_layer_case("interp_bilinear_size", "Interp", "0=2 3=11 4=13", x,
                      F.interpolate(x[None], size=(11, 13), mode="bilinear", align_corners=False)[0])
    single_layer_case("interp_bilinear_align", "Interp", "0=2 3=9 4=10 6=1", x,
                      F.interpolate(x[None], size=(9, 10), mode="bilinear", align_corners=True)[0])

    x = rand(6, 5, 7, scale=4.0)
    single_layer_case("relu_leaky", "ReLU", "0=0.1", x, F.leaky_relu(x, 0.1))
    single_layer_case("sigmoid", "Sigmoid", "", x, torch.sigmoid(x))
    single_layer_case("swish", "Swish", "", x, x * torch.sigmoid(x))
    single_layer_case("clip", "Clip", "0=-1.0 1=2.5", x, x.clamp(-1, 2.5))
    single_layer_case("hardsigmoid", "HardSigmoid", "0=0.1666667 1=0.5", x, F.hardsigmoid(x))
    single_layer_case("hardswish", "HardSwish", "0=0.1666667 1=0.5", x, F.hardswish(x))
    single_layer_case("dropout", "Dropout", "", x, x)
    slope, mean, var, bias = rand(6), rand(6), torch.rand(6) + 0.5, rand(6)
    single_layer_case("batchnorm", "BatchNorm", "0=6 1=1e-5", x,
                      F.batch_norm(x[None], mean, var, slope, bias, eps=1e-5)[0], weights=(slope, mean, var, bias))
    single_layer_case("padding_reflect", "Padding", "0=1 1=2 2=3 3=0 4=2", x,
                      F.pad(x[None], (3, 0, 1, 2), mode="reflect")[0])
    single_layer_case("padding_replicate", "Padding", "0=2 1=0 2=1 3=1 4=1", x,
                      F.pad(x[None], (1, 1, 2, 0), mode="replicate")[0])
    single_layer_case("crop_offsets", "Crop", "0=1 1=2 2=1 3=4 4=-233 5=3", x, x[1:4, 2:, 1:5])
    single_layer_case("crop_slice", "Crop", "-23309=1,1 -23310=1,-1 -23311=1,1", x, x[:, 1:-1, :])
    single_layer_case("reshape_flat_rows", "Reshape", "0=35 1=-1", x, x.reshape(6, 35))

    a, b = rand(16, 4, 5), rand(16, 4, 5)
    two_input_case("binary_add", "BinaryOp", "0=0", a, b, a + b)
    two_input_case("binary_mul_per_channel", "BinaryOp", "0=2", a, b[:, :1, :1].reshape(16), a * b[:, :1, :1])
    two_input_case("binary_rsub_row_broadcast", "BinaryOp", "0=7", a, b[:1], b[:1] - a)
    two_input_case("binary_div_w", "BinaryOp", "0=3", a, b[0, 0, :] + 2.0, a / (b[0, 0, :] + 2.0))
    two_input_case("eltwise_sum_coeffs", "Eltwise", "0=1 -23301=2,0.5,-2.0", a, b, 0.5 * a - 2.0 * b)
    two_input_case("eltwise_max", "Eltwise", "0=2", a, b, torch.max(a, b))
    c = rand(8, 4, 5)
    two_input_case("concat_channels_16_8", "Concat", "0=0", a, c, torch.cat([a, c], 0))
    two_input_case("concat_width", "Concat", "0=2", a, b[:, :, :3], torch.cat([a, b[:, :, :3]], 2))


def make_network_case(name, hw, chans):
    """A small detector-like network: strided conv stages, lateral 1x1 convs, upsampling, concat,
    deconvolution head and sigmoid, with the layer types and parameter forms the exporter writes."""
    w_, h_ = hw
    x = rand(3, h_, w_, scale=2.0)
    net = NetWriter()
    net.layer("Input", "in0", [], ["in0"], "0=%d 1=%d 2=3" % (w_, h_))

    def conv(name_, src, t, cin, cout, k, s, act, fuse=True):
        weight = rand(cout, cin, k, k, scale=1.0 / (cin * k * k) ** 0.5 * 1.5)
        b = rand(cout, scale=0.1)
        pad = k // 2
        net.layer("Convolution", name_, [src], [name_],
                  conv_params(cout, cin, (k, k), s, 1, (pad,) * 4, 1, True, act if fuse else "none", False))
        net.tagged(weight)
        net.raw(b)
        return torch_act(F.conv2d(t, weight, b, stride=s, padding=pad), act)

    t = x[None]
    c1 = conv("c1", "in0", t, 3, chans[0], 3, 2, "relu")
    net.layer("Split", "s1", ["c1"], ["c1a", "c1b"])
    c2 = conv("c2", "c1a", c1, chans[0], chans[1], 3, 2, "relu")
    net.layer("Split", "s2", ["c2"], ["c2a", "c2b"])
    c3 = conv("c3", "c2a", c2, chans[1], chans[2], 3, 2, "hardswish")
    l1 = conv("l1", "c1b", c1, chans[0], 16, 1, 1, "none")
    l2 = conv("l2", "c2b", c2, chans[1], 16, 1, 1, "none")
    l3 = conv("l3", "c3", c3, chans[2], 16, 1, 1, "none")
    net.layer("Interp", "u2", ["l2"], ["u2"], "0=1 1=2.0 2=2.0")
    net.layer("Interp", "u3", ["l3"], ["u3"], "0=2 1=4.0 2=4.0")
    u2 = F.interpolate(l2, scale_factor=2, mode="nearest")
    u3 = F.interpolate(l3, scale_factor=4, mode="bilinear", align_corners=False)
    net.layer("BinaryOp", "add", ["l1", "u2"], ["sum"], "0=0")
    net.layer("Concat", "cat", ["sum", "u3"], ["cat"], "0=0")
    f = torch.cat([l1 + u2, u3], 1)
    h1 = conv("h1", "cat", f, 32, 16, 3, 1, "relu")
    net.layer("Pooling", "pool", ["h1"], ["pool"], "0=0 1=3 2=1 3=1")
    p = F.max_pool2d(h1, 3, 1, 1)
    wd = rand(16, 8, 2, 2, scale=0.3)
    bd = rand(8, scale=0.1)
    net.layer("Deconvolution", "d1", ["pool"], ["d1"], "0=8 1=2 3=2 5=1 6=512 9=1")
    net.tagged(wd.permute(1, 0, 2, 3).contiguous())
    net.raw(bd)
    d1 = F.relu(F.conv_transpose2d(p, wd, bd, stride=2))
    wd2 = rand(8, 1, 2, 2, scale=0.5)
    bd2 = rand(1, scale=0.1)
    net.layer("Deconvolution", "d2", ["d1"], ["d2"], "0=1 1=2 3=2 5=1 6=32")
    net.tagged(wd2.permute(1, 0, 2, 3).contiguous())
    net.raw(bd2)
    d2 = F.conv_transpose2d(d1, wd2, bd2, stride=2)
    net.layer("Sigmoid", "sig", ["d2"], ["out0"])
    case(name, net, [("in0", x)], [("out0", torch.sigmoid(d2)[0])])


def make_residual_case(name, hw):
    """Depthwise-separable residual blocks as the detector uses them: the two operands of the addition come
    from different convolution kinds, so their internal layouts may differ."""
    w_, h_ = hw
    x = rand(16, h_, w_)
    net = NetWriter()
    net.layer("Input", "in0", [], ["in0"], "0=%d 1=%d 2=16" % (w_, h_))
    w1, b1 = rand(32, 16, 1, 1, scale=0.3), rand(32, scale=0.1)
    net.layer("Convolution", "expand", ["in0"], ["e"], conv_params(32, 16, (1, 1), 1, 1, (0,) * 4, 1, True, "relu", False))
    net.tagged(w1)
    net.raw(b1)
    e = F.relu(F.conv2d(x[None], w1, b1))
    net.layer("Split", "split", ["e"], ["e0", "e1"])
    wd, bd = rand(32, 1, 3, 3, scale=0.5), rand(32, scale=0.1)
    net.layer("ConvolutionDepthWise", "dw", ["e0"], ["dw"],
              conv_params(32, 1, (3, 3), 1, 1, (1,) * 4, 32, True, "relu", True))
    net.tagged(wd)
    net.raw(bd)
    dw = F.relu(F.conv2d(e, wd, bd, padding=1, groups=32))
    wp, bp = rand(32, 32, 1, 1, scale=0.3), rand(32, scale=0.1)
    net.layer("Convolution", "pw", ["dw"], ["pw"], conv_params(32, 32, (1, 1), 1, 1, (0,) * 4, 1, True, "none", False))
    net.tagged(wp)
    net.raw(bp)
    pw = F.conv2d(dw, wp, bp)
    net.layer("BinaryOp", "add", ["e1", "pw"], ["sum"], "0=0")
    net.layer("ReLU", "relu", ["sum"], ["r"])
    net.layer("Eltwise", "eltsum", ["r", "e1"], ["out0"], "0=1")
    r = F.relu(e + pw)
    case(name, net, [("in0", x)], [("out0", (r + e)[0])])


def main():
    os.makedirs(OUT, exist_ok=True)
    with torch.no_grad():
        make_layer_cases()
        make_network_case("network_small", (64, 48), (16, 24, 32))
        make_network_case("network_48x40", (48, 40), (8, 16, 48))
        make_residual_case("network_residual", (24, 20))
    with open(os.path.join(OUT, "cases.txt"), "w") as f:
        f.write("\n".join(cases) + "\n")
    print("wrote %d cases to %s" % (len(cases), OUT))


if __name__ == "__main__":
    main()
