// Helpers for layers that map every scalar of a blob on its own.
#ifndef NCNN_RUNTIME_LAYER_ELEMENTWISE_H
#define NCNN_RUNTIME_LAYER_ELEMENTWISE_H

#include <math.h>

#include "ncnn/mat.h"
#include "ncnn/option.h"

namespace ncnn {

// Applies f to each scalar of m in place, channel by channel (alignment gaps skipped).
template <typename F>
void for_each_scalar(Mat& m, const Option& opt, F f) {
    size_t n = (size_t)m.w * m.h * m.d * m.elempack;
    int channels = m.c;
#pragma omp parallel for num_threads(opt.num_threads)
    for (int q = 0; q < channels; q++) {
        float* p = (float*)m.data + m.cstep * m.elempack * q;
        for (size_t i = 0; i < n; i++) p[i] = f(p[i]);
    }
}

// Logistic function with the argument clamped so that expf cannot overflow.
static inline float sigmoid(float x) {
    x = x < -88.3762626647949f ? -88.3762626647949f : (x > 88.3762626647949f ? 88.3762626647949f : x);
    return 1.f / (1.f + expf(-x));
}

// Fused activation of Convolution-like layers (activation_type 0..6).
void apply_activation(Mat& m, int type, const float* params, const Option& opt);

// Whether activation_type and the count of its parameters fit together.
bool activation_valid(int type, size_t param_count);

}  // namespace ncnn

#endif  // NCNN_RUNTIME_LAYER_ELEMENTWISE_H
