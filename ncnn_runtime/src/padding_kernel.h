// Border padding shared by the Padding layer and copy_make_border.
#ifndef NCNN_RUNTIME_PADDING_KERNEL_H
#define NCNN_RUNTIME_PADDING_KERNEL_H

#include "ncnn/mat.h"

namespace ncnn {

struct PaddingSpec {
    int top = 0, bottom = 0, left = 0, right = 0;
    // Along c for 3-D blobs, along d for 4-D blobs.
    int front = 0, behind = 0;
    // 0 constant, 1 replicate edge, 2 reflect without repeating the edge.
    int type = 0;
    float value = 0.f;
    // Optional constant per output channel (overrides value).
    const float* per_channel = 0;
};

// Pads an unpacked fp32 blob; returns 0, or -100 for negative pads, reflect pads not smaller than the
// size, or a failed allocation.
int pad_blob(const Mat& src, Mat& dst, const PaddingSpec& spec, const Option& opt);

}  // namespace ncnn

#endif  // NCNN_RUNTIME_PADDING_KERNEL_H
