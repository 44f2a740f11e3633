"""Writes the SecondModel's network files: a small valid network that the
tool loads next to the detector but never runs (input "in0", 3 planes;
output "out0"). Weights come from a fixed seed, so the files are reproducible.

    /usr/bin/python3 training/second_model.py models/wL6uP8aH.param models/vK5zS3tE.bin
"""
import os
import sys

import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import export_ncnn  # noqa: E402


def build():
    torch.manual_seed(640)
    g = export_ncnn.Graph()
    x = g.add("Input", [], {0: 640, 1: 640, 2: 3}, outputs=["in0"])
    x = export_ncnn._conv(g, x, torch.nn.Conv2d(3, 8, 3, 2, 1), relu=True)
    x = export_ncnn._conv(g, x, torch.nn.Conv2d(8, 8, 3, 1, 1, groups=8), relu=True)
    x = export_ncnn._conv(g, x, torch.nn.Conv2d(8, 16, 3, 2, 1), relu=True)
    x = g.add("Pooling", [x], {0: 0, 1: 2, 11: 2, 2: 2, 12: 2})
    x = export_ncnn._conv(g, x, torch.nn.Conv2d(16, 2, 1))
    g.add("Sigmoid", [x], outputs=["out0"])
    return g


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: second_model.py OUT.param OUT.bin")
    export_ncnn.write(build(), sys.argv[1], sys.argv[2])


if __name__ == "__main__":
    main()
