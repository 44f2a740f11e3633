/*
 * Runs a pooling layer: max or average over sliding windows of each channel plane, or global or
 * adaptive pooling. Windowed pooling first goes through a oneDNN primitive built by make_plan and
 * cached in plans per input shape and packing. If the cache sets use_reference, and always for
 * global or adaptive pooling, the input is unpacked and forward_reference computes the result
 * directly. padding turns pad_mode into four edge sizes, and both paths use it, so both derive the
 * same output size.
 */
#include "pooling.h"

#include <float.h>

#include <algorithm>

#include "../dnnl_util.h"
#include "../layer_registry.h"

namespace ncnn {

// The layer owns its plan cache and creates it once here.
Pooling::Pooling() : plans(new DnnlPlanCache) {
    one_blob_only = true;
    support_packing = true;
}

Pooling::~Pooling() {}

void Pooling::make_plan(DnnlPlan& plan, const Mat& bottom_blob, const Option& opt) const {
    // channels is the unpacked count; the packing is passed to blob_desc separately.
    int w = bottom_blob.w, h = bottom_blob.h, channels = bottom_blob.c * bottom_blob.elempack;
    int left, right, top, bottom;
    padding(w, h, left, right, top, bottom);
    // Floor division: w = 7, no pads, kernel 3 and stride 2 give outw = (7 - 3) / 2 + 1 = 3.
    int outw = (w + left + right - kernel_w) / stride_w + 1,
        outh = (h + top + bottom - kernel_h) / stride_h + 1;
    // Cells of the SAME padding count in the average, those of explicit pads and the full-mode tail only
    // when asked to.
    bool count_all = avgpool_count_include_pad || pad_mode == 2 || pad_mode == 3;
    dnnl::algorithm algo = pooling_type == PoolMethod_MAX ? dnnl::algorithm::pooling_max
                           : count_all                    ? dnnl::algorithm::pooling_avg_include_padding
                                                          : dnnl::algorithm::pooling_avg_exclude_padding;
    dnnl::memory::desc src = blob_desc(channels, h, w, bottom_blob.elempack);
    dnnl::memory::desc dst = blob_desc(channels, outh, outw, bottom_blob.elempack);
    dnnl::pooling_forward::desc d(dnnl::prop_kind::forward_inference, algo, src, dst, {stride_h, stride_w},
                                  {kernel_h, kernel_w}, {top, left}, {bottom, right});
    dnnl::pooling_forward::primitive_desc pd(d, dnnl_engine());
    plan.main = dnnl::pooling_forward(pd);
    plan.finish(src, pd.src_desc(), pd.dst_desc(), channels, outh, outw, opt);
}

int Pooling::load_param(const ParamDict& pd) {
    pooling_type = pd.get(0, 0);
    kernel_w = pd.get(1, 0);
    // Height parameters default to their width counterparts, and right/top/bottom pads default to
    // pad_left or pad_top, so one value describes a square window.
    kernel_h = pd.get(11, kernel_w);
    stride_w = pd.get(2, 1);
    stride_h = pd.get(12, stride_w);
    pad_left = pd.get(3, 0);
    pad_right = pd.get(14, pad_left);
    pad_top = pd.get(13, pad_left);
    pad_bottom = pd.get(15, pad_top);
    global_pooling = pd.get(4, 0);
    pad_mode = pd.get(5, 0);
    avgpool_count_include_pad = pd.get(6, 0);
    adaptive_pooling = pd.get(7, 0);
    out_w = pd.get(8, 0);
    out_h = pd.get(18, out_w);
    if (pooling_type != 0 && pooling_type != 1) return -1;
    if (global_pooling || adaptive_pooling) {
        // -233 keeps the input size on that axis. Other non-positive sizes, or sizes above 2^24,
        // fail loading.
        if (adaptive_pooling && !global_pooling &&
            ((out_w <= 0 && out_w != -233) || (out_h <= 0 && out_h != -233) || out_w > (1 << 24) ||
             out_h > (1 << 24)))
            return -1;
        // Kernel, stride and pad checks are skipped for global and adaptive pooling, which never
        // read them.
        return 0;
    }
    if (kernel_w <= 0 || kernel_h <= 0 || stride_w <= 0 || stride_h <= 0 || kernel_w > 65536 ||
        kernel_h > 65536)
        return -1;
    if (pad_left < 0 || pad_right < 0 || pad_top < 0 || pad_bottom < 0 || pad_mode < 0 || pad_mode > 3)
        return -1;
    if (pad_left > 65536 || pad_right > 65536 || pad_top > 65536 || pad_bottom > 65536 || stride_w > 65536 ||
        stride_h > 65536)
        return -1;
    return 0;
}

void Pooling::padding(int w, int h, int& left, int& right, int& top, int& bottom) const {
    if (pad_mode == 2 || pad_mode == 3) {
        // The total pad makes the windows cover every input cell at this stride. For w = 7, kernel
        // 3 and stride 2, that is 3 + 6 - 7 = 2, giving left 1 and right 1. When the total is odd,
        // mode 2 puts the smaller half on the left or top and mode 3 the larger half.
        int total_w = std::max(kernel_w + (w - 1) / stride_w * stride_w - w, 0);
        int total_h = std::max(kernel_h + (h - 1) / stride_h * stride_h - h, 0);
        int small_w = total_w / 2, small_h = total_h / 2;
        left = pad_mode == 2 ? small_w : total_w - small_w;
        right = total_w - left;
        top = pad_mode == 2 ? small_h : total_h - small_h;
        bottom = total_h - top;
        return;
    }
    left = pad_left;
    right = pad_right;
    top = pad_top;
    bottom = pad_bottom;
    // Mode 1 keeps the explicit pads exactly as given.
    if (pad_mode == 0) {
        // Full mode: extend the right/bottom so that the last partial window is kept.
        int tail_w = (w + left + right - kernel_w) % stride_w;
        int tail_h = (h + top + bottom - kernel_h) % stride_h;
        if (tail_w > 0) right += stride_w - tail_w;
        if (tail_h > 0) bottom += stride_h - tail_h;
    }
}

int Pooling::forward_global(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const {
    int channels = bottom_blob.c;
    // Reached only through forward_reference, so planes are unpacked. The result is a 1-D blob of
    // one float per channel.
    size_t size = (size_t)bottom_blob.w * bottom_blob.h * bottom_blob.d;
    top_blob.create(channels, 4u, opt.blob_allocator);
    if (top_blob.empty()) return -100;
#pragma omp parallel for num_threads(opt.num_threads)
    for (int q = 0; q < channels; q++) {
        const float* p = (const float*)bottom_blob.data + bottom_blob.cstep * q;
        float acc = pooling_type == PoolMethod_MAX ? -FLT_MAX : 0.f;
        for (size_t i = 0; i < size; i++)
            acc = pooling_type == PoolMethod_MAX ? std::max(acc, p[i]) : acc + p[i];
        // The average divides by the whole plane size, w * h * d.
        top_blob[q] = pooling_type == PoolMethod_MAX ? acc : acc / size;
    }
    return 0;
}

int Pooling::forward_adaptive(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const {
    int w = bottom_blob.w, h = bottom_blob.h, channels = bottom_blob.c;
    int outw = out_w == -233 ? w : out_w, outh = out_h == -233 ? h : out_h;
    top_blob.create(outw, outh, channels, 4u, opt.blob_allocator);
    if (top_blob.empty()) return -100;
#pragma omp parallel for num_threads(opt.num_threads)
    for (int q = 0; q < channels; q++) {
        const float* in = bottom_blob.channel(q);
        float* out = top_blob.channel(q);
        for (int i = 0; i < outh; i++) {
            // Bins span floor(i*h/outh) to ceil((i+1)*h/outh), so neighbouring bins may overlap.
            // For example, h = 5 and outh = 3 give rows [0,2), [1,4) and [3,5).
            int y0 = (int)((long long)i * h / outh), y1 = (int)(((long long)(i + 1) * h + outh - 1) / outh);
            for (int j = 0; j < outw; j++) {
                int x0 = (int)((long long)j * w / outw),
                    x1 = (int)(((long long)(j + 1) * w + outw - 1) / outw);
                float acc = pooling_type == PoolMethod_MAX ? -FLT_MAX : 0.f;
                for (int y = y0; y < y1; y++)
                    for (int x = x0; x < x1; x++)
                        acc = pooling_type == PoolMethod_MAX ? std::max(acc, in[y * w + x])
                                                             : acc + in[y * w + x];
                // Averages divide by that bin's own cell count.
                out[i * outw + j] = pooling_type == PoolMethod_MAX ? acc : acc / ((y1 - y0) * (x1 - x0));
            }
        }
    }
    return 0;
}

int Pooling::forward(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const {
    if (bottom_blob.dims != 3) return -100;
    if (!global_pooling && !adaptive_pooling) {
        int left, right, top, bottom;
        padding(bottom_blob.w, bottom_blob.h, left, right, top, bottom);
        // Checked before planning, so no primitive is built with a window larger than the padded
        // input.
        if (bottom_blob.w + left + right < kernel_w || bottom_blob.h + top + bottom < kernel_h) return -100;
        DnnlPlanCache::Key key(bottom_blob.w, bottom_blob.h, bottom_blob.c, bottom_blob.elempack, 0);
        bool use_reference = false;
        int ret = plans->run(
            key, [&](DnnlPlan& plan) { make_plan(plan, bottom_blob, opt); }, bottom_blob, top_blob, opt,
            use_reference);
        // When run sets use_reference, control falls through to the reference path below.
        if (!use_reference) return ret;
    }
    Mat unpacked;
    // The reference path reads plain planes only, so packed input is converted first.
    convert_packing(bottom_blob, unpacked, 1, opt);
    if (unpacked.empty()) return -100;
    return forward_reference(unpacked, top_blob, opt);
}

int Pooling::forward_reference(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const {
    if (bottom_blob.dims != 3 || bottom_blob.elempack != 1) return -100;
    if (global_pooling) return forward_global(bottom_blob, top_blob, opt);
    if (adaptive_pooling) return forward_adaptive(bottom_blob, top_blob, opt);

    int w = bottom_blob.w, h = bottom_blob.h, channels = bottom_blob.c;
    int left, right, top, bottom;
    padding(w, h, left, right, top, bottom);
    int wp = w + left + right, hp = h + top + bottom;
    if (wp < kernel_w || hp < kernel_h) return -100;
    int outw = (wp - kernel_w) / stride_w + 1, outh = (hp - kernel_h) / stride_h + 1;
    top_blob.create(outw, outh, channels, 4u, opt.blob_allocator);
    if (top_blob.empty()) return -100;
    // Cells of the explicit pads and the full-mode tail are left out of the average unless counted;
    // the SAME modes count their padding.
    bool count_all = avgpool_count_include_pad || pad_mode == 2 || pad_mode == 3;

#pragma omp parallel for num_threads(opt.num_threads)
    for (int q = 0; q < channels; q++) {
        const float* in = bottom_blob.channel(q);
        float* out = top_blob.channel(q);
        for (int i = 0; i < outh; i++) {
            // Window origins are in unpadded coordinates and may be negative inside the top or
            // left pad.
            int y0 = i * stride_h - top;
            for (int j = 0; j < outw; j++) {
                int x0 = j * stride_w - left;
                // The window is clipped to the real input, so padding cells are never read.
                int ys = std::max(y0, 0), ye = std::min(y0 + kernel_h, h);
                int xs = std::max(x0, 0), xe = std::min(x0 + kernel_w, w);
                float v;
                if (pooling_type == PoolMethod_MAX) {
                    // A window lying wholly in padding reads no cells and keeps -FLT_MAX.
                    v = -FLT_MAX;
                    for (int y = ys; y < ye; y++)
                        for (int x = xs; x < xe; x++) v = std::max(v, in[y * w + x]);
                } else {
                    float sum = 0.f;
                    for (int y = ys; y < ye; y++)
                        for (int x = xs; x < xe; x++) sum += in[y * w + x];
                    // count_all divides by the full kernel area even where the window hangs over
                    // padding; otherwise the divisor is the cells actually read, at least 1. For
                    // example, a 3x3 window covering 2x2 real cells at a corner divides by 9 or by
                    // 4.
                    int count = count_all ? kernel_w * kernel_h : std::max((ye - ys) * (xe - xs), 1);
                    v = sum / count;
                }
                out[i * outw + j] = v;
            }
        }
    }
    return 0;
}

DEFINE_LAYER_CREATOR(Pooling)

}  // namespace ncnn
