// Interp (50): nearest, bilinear or bicubic resize of each plane.
#include <math.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "../layer_registry.h"

namespace ncnn {

namespace {

// Source index and weight of the lower tap for each destination index (bilinear).
void linear_coeffs(int in, int out, bool align_corner, std::vector<int>& index, std::vector<float>& frac) {
    // Example without align_corner, in = 2 and out = 4 (scale 0.5): i = 0 maps to f = -0.25,
    // clamped to s = 0, t = 0. i = 3 maps to f = 1.25, so s = 1 >= in - 1 becomes s = 0, t = 1,
    // putting all the weight on sample 1.
    index.resize(out);
    frac.resize(out);
    // align_corner maps the first and last samples of both sides onto each other. A single output
    // gets scale 0 and so reads sample 0.
    double scale = align_corner ? (out > 1 ? (double)(in - 1) / (out - 1) : 0.0) : (double)in / out;
    for (int i = 0; i < out; i++) {
        float f = align_corner ? (float)(i * scale) : (float)((i + 0.5) * scale - 0.5);
        int s = (int)floorf(f);
        float t = f - s;
        if (s < 0) {
            s = 0;
            t = 0.f;
        }
        // Keeps the upper tap s + 1 inside the source. Past the last sample, the lower tap moves
        // back one and the upper tap takes all the weight.
        if (s >= in - 1) {
            s = in - 2;
            t = 1.f;
        }
        // Must come after the clamp above, which sets s to -1 when in is 1.
        if (in == 1) {  // a single source sample: both taps on it
            s = 0;
            t = 0.f;
        }
        index[i] = s;
        frac[i] = t;
    }
}

// Cubic convolution weights with A = -0.75 for the four taps at distances t+1, t, 1-t and 2-t. The
// last weight is derived so that the four weights sum to 1.
void cubic_weights(float t, float* w) {
    const float A = -0.75f;
    float x0 = t + 1, x1 = t, x2 = 1 - t;
    w[0] = ((A * x0 - 5 * A) * x0 + 8 * A) * x0 - 4 * A;
    w[1] = ((A + 2) * x1 - (A + 3)) * x1 * x1 + 1;
    w[2] = ((A + 2) * x2 - (A + 3)) * x2 * x2 + 1;
    w[3] = 1.f - w[0] - w[1] - w[2];
}

}  // namespace

class Interp : public Layer {
public:
    Interp() {
        one_blob_only = true;
        support_packing = true;
    }
    int load_param(const ParamDict& pd) override {
        resize_type = pd.get(0, 0);
        height_scale = pd.get(1, 1.f);
        width_scale = pd.get(2, 1.f);
        output_height = pd.get(3, 0);
        output_width = pd.get(4, 0);
        dynamic_target_size = pd.get(5, 0);
        align_corner = pd.get(6, 0);
        if (resize_type < 1 || resize_type > 3) return -1;  // 0 never produces an output
        // Target sizes taken at run time, and a non-empty string parameter 9, are not handled, so
        // loading fails.
        if (dynamic_target_size || !pd.get(9, std::string()).empty()) return -1;
        // The negated comparisons also reject NaN scales; scales must lie in (0, 65536].
        if (output_width < 0 || output_height < 0 || !(height_scale > 0.f) || !(width_scale > 0.f) ||
            height_scale > 65536.f || width_scale > 65536.f)
            return -1;
        one_blob_only = true;
        return 0;
    }
    using Layer::forward;
    int forward(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const override {
        if (bottom_blob.dims != 3) return -100;  // the networks here resize feature maps only
        int w = bottom_blob.w, h = bottom_blob.h;
        bool explicit_size = output_width != 0 && output_height != 0;
        double scaled_w = (double)w * width_scale, scaled_h = (double)h * height_scale;
        // Caps scaled sizes at 2^24 so the integer conversions below stay in range.
        if (!explicit_size && (scaled_w >= (1 << 24) || scaled_h >= (1 << 24))) return -100;
        // A size counts as explicit only when both width and height are non-zero. Otherwise the
        // scaled size is truncated, so w = 5 with scale 1.5 gives 7.5 and outw = 7.
        int outw = explicit_size ? output_width : (int)(float)scaled_w;
        int outh = explicit_size ? output_height : (int)(float)scaled_h;
        if (outw <= 0 || outh <= 0 || (long long)outw * outh > (1LL << 31)) return -100;
        // An unchanged size returns the input blob itself, whatever the resize type.
        if (outw == w && outh == h) {
            top_blob = bottom_blob;
            return 0;
        }
        top_blob.create(outw, outh, bottom_blob.c, bottom_blob.elemsize, bottom_blob.elempack,
                        opt.blob_allocator);
        if (top_blob.empty()) return -100;
        if (resize_type == 1) {
            std::vector<int> xs(outw), ys(outh);
            // Nearest sampling truncates x * in/out. For example, w = 4 and outw = 8 give fx =
            // 0.5, so x = 5 reads column 2; the min keeps indices inside the source.
            float fx = explicit_size ? (float)w / outw : 1.f / width_scale;
            float fy = explicit_size ? (float)h / outh : 1.f / height_scale;
            for (int x = 0; x < outw; x++) xs[x] = std::min((int)(x * fx), w - 1);
            for (int y = 0; y < outh; y++) ys[y] = std::min((int)(y * fy), h - 1);
            resize_nearest(bottom_blob, top_blob, xs, ys, opt);
        } else if (resize_type == 2) {
            resize_bilinear(bottom_blob, top_blob, opt);
        } else {
            resize_bicubic(bottom_blob, top_blob, opt);
        }
        return 0;
    }

    // 1 nearest, 2 bilinear, 3 bicubic; load_param rejects other values.
    int resize_type = 0;
    float height_scale = 1.f, width_scale = 1.f;
    int output_height = 0, output_width = 0;
    int dynamic_target_size = 0;
    int align_corner = 0;

private:
    static void resize_nearest(const Mat& in, Mat& out, const std::vector<int>& xs,
                               const std::vector<int>& ys, const Option& opt) {
        const int p = in.elempack, outw = out.w, outh = out.h;
        const long rows = (long)in.c * outh;
        // One output row per iteration: a blob with all channels interleaved has a single plane,
        // so rows rather than planes keep every thread busy.
#pragma omp parallel for num_threads(opt.num_threads)
        for (long t = 0; t < rows; t++) {
            const int q = (int)(t / outh), y = (int)(t % outh);
            // The p lanes of a packed pixel are contiguous, so each pixel copies p floats at once.
            const float* row = (const float*)in.data + in.cstep * p * q + (size_t)ys[y] * in.w * p;
            float* o = (float*)out.data + out.cstep * p * q + (size_t)y * outw * p;
            if (p == 1) {
                for (int x = 0; x < outw; x++) o[x] = row[xs[x]];
            } else {
                for (int x = 0; x < outw; x++)
                    memcpy(o + (size_t)x * p, row + (size_t)xs[x] * p, p * sizeof(float));
            }
        }
    }

    void resize_bilinear(const Mat& in, Mat& out, const Option& opt) const {
        int p = in.elempack, w = in.w, outw = out.w, outh = out.h, channels = in.c;
        std::vector<int> xi, yi;
        std::vector<float> xf, yf;
        linear_coeffs(in.w, outw, align_corner != 0, xi, xf);
        linear_coeffs(in.h, outh, align_corner != 0, yi, yf);
        // With a single source column or row, the second tap falls on the first, so the blend
        // returns that sample.
        int x_next = in.w > 1 ? 1 : 0;
        int y_next = in.h > 1 ? 1 : 0;
#pragma omp parallel for num_threads(opt.num_threads)
        for (int q = 0; q < channels; q++) {
            const float* src = (const float*)in.data + in.cstep * p * q;
            float* dst = (float*)out.data + out.cstep * p * q;
            // Scratch rows are per channel, created inside the parallel loop so that no two
            // threads share them.
            std::vector<float> r0((size_t)outw * p), r1((size_t)outw * p);
            for (int y = 0; y < outh; y++) {
                const float* s0 = src + (size_t)yi[y] * w * p;
                const float* s1 = s0 + (size_t)y_next * w * p;
                // Horizontal lerp of both source rows, then the vertical lerp.
                for (int x = 0; x < outw; x++) {
                    int sx = xi[x] * p;
                    float t = xf[x];
                    for (int k = 0; k < p; k++) {
                        float a0 = s0[sx + k], a1 = s0[sx + x_next * p + k];
                        float b0 = s1[sx + k], b1 = s1[sx + x_next * p + k];
                        r0[x * p + k] = a0 * (1.f - t) + a1 * t;
                        r1[x * p + k] = b0 * (1.f - t) + b1 * t;
                    }
                }
                float t = yf[y];
                float* o = dst + (size_t)y * outw * p;
                for (int i = 0; i < outw * p; i++) o[i] = r0[i] * (1.f - t) + r1[i] * t;
            }
        }
    }

    void resize_bicubic(const Mat& in, Mat& out, const Option& opt) const {
        int p = in.elempack, w = in.w, h = in.h, outw = out.w, outh = out.h, channels = in.c;
        // Unlike linear_coeffs, indices are not clamped here. clampi below clamps each of the four
        // taps separately, which repeats the border samples.
        auto coords = [this](int n, int m, std::vector<int>& idx, std::vector<float>& wts) {
            idx.resize(m);
            wts.resize(m * 4);
            double scale = align_corner ? (m > 1 ? (double)(n - 1) / (m - 1) : 0.0) : (double)n / m;
            for (int i = 0; i < m; i++) {
                float f = align_corner ? (float)(i * scale) : (float)((i + 0.5) * scale - 0.5);
                int s = (int)floorf(f);
                idx[i] = s;
                // f - s lies in [0, 1). For example, f = 2.25 gives s = 2, so the taps are rows or
                // columns 1 to 4, weighted for t = 0.25.
                cubic_weights(f - s, &wts[i * 4]);
            }
        };
        std::vector<int> xi, yi;
        std::vector<float> xw, yw;
        coords(w, outw, xi, xw);
        coords(h, outh, yi, yw);
        auto clampi = [](int v, int n) { return std::min(std::max(v, 0), n - 1); };
#pragma omp parallel for num_threads(opt.num_threads)
        for (int q = 0; q < channels; q++) {
            const float* src = (const float*)in.data + in.cstep * p * q;
            float* dst = (float*)out.data + out.cstep * p * q;
            for (int y = 0; y < outh; y++)
                for (int x = 0; x < outw; x++)
                    for (int k = 0; k < p; k++) {
                        float sum = 0.f;
                        for (int j = 0; j < 4; j++) {
                            // A tap above the top or below the bottom reads the nearest edge row;
                            // columns are clamped the same way below.
                            const float* row = src + (size_t)clampi(yi[y] - 1 + j, h) * w * p;
                            float rs = 0.f;
                            for (int i = 0; i < 4; i++)
                                rs += row[clampi(xi[x] - 1 + i, w) * p + k] * xw[x * 4 + i];
                            sum += rs * yw[y * 4 + j];
                        }
                        dst[((size_t)y * outw + x) * p + k] = sum;
                    }
        }
    }
};

DEFINE_LAYER_CREATOR(Interp)

}  // namespace ncnn
