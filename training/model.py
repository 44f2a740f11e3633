"""A small DB-style text detector: depthwise-separable backbone, feature
pyramid, and a head that upsamples to the input's full size.

Input: normalised R, G, B planes of any size that is a multiple of 32.
Output: one plane of text probabilities of the input's size. Every module
maps onto the runtime's layers (Convolution, ConvolutionDepthWise,
Deconvolution, BinaryOp, Interp, Concat, Sigmoid), BatchNorm being folded
into the convolution before it at export.
"""
import torch
import torch.nn as nn
import torch.nn.functional as F


class ConvBN(nn.Module):
    def __init__(self, cin, cout, k=1, stride=1, groups=1, relu=True):
        super().__init__()
        self.conv = nn.Conv2d(cin, cout, k, stride, k // 2, groups=groups, bias=False)
        self.bn = nn.BatchNorm2d(cout)
        self.relu = relu

    def forward(self, x):
        x = self.bn(self.conv(x))
        return F.relu(x) if self.relu else x


class SeparableBlock(nn.Module):
    """3x3 depthwise + 1x1 pointwise; a residual sum when the shape is kept."""

    def __init__(self, cin, cout, stride=1):
        super().__init__()
        self.dw = ConvBN(cin, cin, 3, stride, groups=cin)
        self.pw = ConvBN(cin, cout, 1, relu=not (stride == 1 and cin == cout))
        self.residual = stride == 1 and cin == cout

    def forward(self, x):
        y = self.pw(self.dw(x))
        return F.relu(x + y) if self.residual else y


def up2x(deconv, x):
    """A 2x2 stride-2 ConvTranspose2d computed as a 1x1 convolution plus a
    pixel shuffle: the same numbers, but much faster on the CPU."""
    w = deconv.weight  # [in][out][2][2]
    cout = w.shape[1]
    w1 = w.permute(1, 2, 3, 0).reshape(cout * 4, w.shape[0], 1, 1)
    b = deconv.bias.repeat_interleave(4) if deconv.bias is not None else None
    return F.pixel_shuffle(F.conv2d(x, w1, b), 2)


def _stage(cin, cout, n):
    return nn.Sequential(SeparableBlock(cin, cout, 2), *[SeparableBlock(cout, cout) for _ in range(n - 1)])


class TextNet(nn.Module):
    def __init__(self, widths=(16, 32, 64, 128, 256), depths=(2, 2, 4, 2), inner=64):
        super().__init__()
        w0, w2, w3, w4, w5 = widths
        self.stem = nn.Sequential(ConvBN(3, w0, 3, 2))
        self.stage2 = _stage(w0, w2, depths[0])  # 1/4
        self.stage3 = _stage(w2, w3, depths[1])  # 1/8
        self.stage4 = _stage(w3, w4, depths[2])  # 1/16
        self.stage5 = _stage(w4, w5, depths[3])  # 1/32
        self.lat = nn.ModuleList([nn.Conv2d(c, inner, 1) for c in (w2, w3, w4, w5)])
        q = inner // 4
        self.smooth = nn.ModuleList(
            [nn.Sequential(ConvBN(inner, inner, 3, groups=inner), ConvBN(inner, q, 1)) for _ in range(4)])
        self.head_dw = ConvBN(inner, inner, 3, groups=inner)
        self.head_pw = ConvBN(inner, 32, 1)
        self.up1 = nn.ConvTranspose2d(32, 16, 2, 2, bias=False)
        self.up1_bn = nn.BatchNorm2d(16)
        self.up2 = nn.ConvTranspose2d(16, 1, 2, 2)

    def logits(self, x):
        c2 = self.stage2(self.stem(x))
        c3 = self.stage3(c2)
        c4 = self.stage4(c3)
        c5 = self.stage5(c4)
        p5 = self.lat[3](c5)
        p4 = self.lat[2](c4) + F.interpolate(p5, scale_factor=2, mode="nearest")
        p3 = self.lat[1](c3) + F.interpolate(p4, scale_factor=2, mode="nearest")
        p2 = self.lat[0](c2) + F.interpolate(p3, scale_factor=2, mode="nearest")
        feats = []
        for i, (p, f) in enumerate(zip((p2, p3, p4, p5), (1, 2, 4, 8))):
            s = self.smooth[i](p)
            feats.append(F.interpolate(s, scale_factor=f, mode="nearest") if f > 1 else s)
        y = torch.cat(feats, 1)
        y = self.head_pw(self.head_dw(y))
        y = F.relu(self.up1_bn(up2x(self.up1, y)))
        return up2x(self.up2, y)

    def forward(self, x):
        return torch.sigmoid(self.logits(x))


def count_params(model):
    return sum(p.numel() for p in model.parameters())


def count_macs(model, height=960, width=1280):
    """Multiply-accumulates of one forward pass (convolutions and deconvolutions)."""
    total = [0]

    def conv_hook(m, inp, out):
        k = m.kernel_size[0] * m.kernel_size[1]
        if isinstance(m, nn.ConvTranspose2d):
            total[0] += inp[0].numel() * (m.out_channels // m.groups) * k
        else:
            total[0] += out.numel() * (m.in_channels // m.groups) * k

    hooks = [m.register_forward_hook(conv_hook) for m in model.modules() if isinstance(m, nn.Conv2d)]
    with torch.no_grad():
        model.eval()
        model(torch.zeros(1, 3, height, width))
    for h in hooks:
        h.remove()
    # The two upsampling deconvolutions run through up2x (no module call).
    for deconv, scale in ((model.up1, 4), (model.up2, 2)):
        total[0] += (height // scale) * (width // scale) * deconv.in_channels * deconv.out_channels * 4
    return total[0]


if __name__ == "__main__":
    m = TextNet()
    print("params", count_params(m), "GMAC@1280x960", count_macs(m) / 1e9)
