// Helpers for layers that map every scalar of a blob on its own.
#ifndef NCNN_RUNTIME_LAYER_ELEMENTWISE_H
#define NCNN_RUNTIME_LAYER_ELEMENTWISE_H

#include <math.h>

#include "ncnn/mat.h"
#include "ncnn/option.h"

namespace ncnn {

// Calls f(q, begin, end) over the scalars [begin, end) of each of `channels` planes of n scalars,
// in parallel. A plane is cut into spans when there are too few planes to keep every thread busy,
// as with a blob whose channels are all interleaved into one plane.
template <typename F>
void for_each_span(int channels, size_t n, const Option& opt, F f) {
    const size_t min_span = 16384;
    const int threads = opt.num_threads > 0 ? opt.num_threads : 1;
    size_t spans = 1;
    if (channels < threads * 2 && n > min_span) {
        spans = (size_t)(threads * 4 + channels - 1) / channels;
        if (spans > n / min_span) spans = n / min_span;
    }
    // Spans start on 64-byte boundaries of the plane, so the loops inside stay vectorised.
    const size_t span = alignSize((n + spans - 1) / spans, 16);
    const long total = (long)channels * (long)spans;
#pragma omp parallel for num_threads(opt.num_threads)
    for (long t = 0; t < total; t++) {
        const int q = (int)(t / (long)spans);
        const size_t begin = (size_t)(t % (long)spans) * span;
        const size_t end = begin + span < n ? begin + span : n;
        if (begin < end) f(q, begin, end);
    }
}

// Applies f to each scalar of m in place (alignment gaps between channels skipped).
template <typename F>
void for_each_scalar(Mat& m, const Option& opt, F f) {
    const size_t n = (size_t)m.w * m.h * m.d * m.elempack;
    const size_t step = m.cstep * m.elempack;
    float* data = (float*)m.data;
    for_each_span(m.c, n, opt, [=](int q, size_t begin, size_t end) {
        float* p = data + step * q;
        for (size_t i = begin; i < end; i++) p[i] = f(p[i]);
    });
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
