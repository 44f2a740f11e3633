// 8-bit interleaved pixels to float planes.
#include <math.h>
#include <stdio.h>

#include <vector>

#include "ncnn/mat.h"

namespace ncnn {

static int channels_of(int format) {
    switch (format) {
        case Mat::PIXEL_RGB:
        case Mat::PIXEL_BGR:
            return 3;
        case Mat::PIXEL_GRAY:
            return 1;
        case Mat::PIXEL_RGBA:
        case Mat::PIXEL_BGRA:
            return 4;
        default:
            return 0;
    }
}

// Source channel feeding each output plane, or -1 for a gray mix; returns the plane count, 0 if unsupported.
static int plane_sources(int type, int src[4]) {
    int from = type & Mat::PIXEL_FORMAT_MASK;
    int to = (type & Mat::PIXEL_CONVERT_MASK) >> Mat::PIXEL_CONVERT_SHIFT;
    if (to == 0) to = from;
    int nsrc = channels_of(from);
    if (nsrc == 0 || channels_of(to) == 0) return 0;
    bool from_bgr = from == Mat::PIXEL_BGR || from == Mat::PIXEL_BGRA;
    bool to_bgr = to == Mat::PIXEL_BGR || to == Mat::PIXEL_BGRA;
    if (to == Mat::PIXEL_GRAY) {
        src[0] = nsrc == 1 ? 0 : -1;
        return 1;
    }
    int nout = channels_of(to);
    for (int k = 0; k < 3; k++) {
        if (nsrc == 1)
            src[k] = 0;
        else
            src[k] = from_bgr == to_bgr ? k : 2 - k;
    }
    if (nout == 4) src[3] = nsrc == 4 ? 3 : -2;  // -2: opaque alpha
    return nout;
}

Mat Mat::from_pixels(const unsigned char* pixels, int type, int w, int h, Allocator* allocator) {
    int nsrc = channels_of(type & PIXEL_FORMAT_MASK);
    return from_pixels(pixels, type, w, h, w * nsrc, allocator);
}

Mat Mat::from_pixels(const unsigned char* pixels, int type, int w, int h, int stride, Allocator* allocator) {
    int src[4];
    int nout = plane_sources(type, src);
    int nsrc = channels_of(type & PIXEL_FORMAT_MASK);
    if (nout == 0 || !pixels || w <= 0 || h <= 0) {
        fprintf(stderr, "from_pixels: unsupported pixel type 0x%x or empty image\n", (unsigned)type);
        return Mat();
    }
    bool from_bgr = (type & PIXEL_FORMAT_MASK) == PIXEL_BGR || (type & PIXEL_FORMAT_MASK) == PIXEL_BGRA;
    Mat m(w, h, nout, 4u, allocator);
    if (m.empty()) return m;
    for (int q = 0; q < nout; q++) {
        float* out = m.channel(q);
        for (int y = 0; y < h; y++) {
            const unsigned char* row = pixels + (size_t)stride * y;
            for (int x = 0; x < w; x++) {
                const unsigned char* px = row + (size_t)x * nsrc;
                float v;
                if (src[q] >= 0) {
                    v = px[src[q]];
                } else if (src[q] == -2) {
                    v = 255.f;
                } else {
                    // Gray mix in 8-bit fixed point of the usual 0.299/0.587/0.114 weights.
                    int r = from_bgr ? px[2] : px[0], g = px[1], b = from_bgr ? px[0] : px[2];
                    v = (float)((r * 77 + g * 150 + b * 29 + 128) >> 8);
                }
                out[(size_t)y * w + x] = v;
            }
        }
    }
    return m;
}

// Source index and 11-bit fixed-point weights of each destination index along one axis.
static void resize_coefficients(int n, int m, std::vector<int>& ofs0, std::vector<int>& ofs1,
                                std::vector<short>& alpha) {
    ofs0.resize(m);
    ofs1.resize(m);
    alpha.resize(m * 2);
    double scale = (double)n / m;
    for (int i = 0; i < m; i++) {
        float f = (float)((i + 0.5) * scale - 0.5);
        int s = (int)floorf(f);
        f -= s;
        if (s < 0) {
            s = 0;
            f = 0.f;
        }
        if (s >= n - 1) {
            s = n - 2;
            f = 1.f;
        }
        // A source of one pixel would put s at -1 (weight 0); read pixel 0 for both taps instead.
        ofs0[i] = s < 0 ? 0 : s;
        ofs1[i] = s + 1 < n ? s + 1 : n - 1;
        float a0 = (1.f - f) * 2048.f, a1 = f * 2048.f;
        int i0 = (int)(a0 + 0.5f), i1 = (int)(a1 + 0.5f);
        alpha[i * 2] = (short)(i0 > 32767 ? 32767 : i0);
        alpha[i * 2 + 1] = (short)(i1 > 32767 ? 32767 : i1);
    }
}

// Fixed-point bilinear resize of interleaved 8-bit pixels with `ch` channels.
static void resize_bilinear(const unsigned char* src, int srcw, int srch, int srcstride, unsigned char* dst,
                            int w, int h, int ch) {
    std::vector<int> xofs0, xofs1, yofs0, yofs1;
    std::vector<short> ialpha, ibeta;
    resize_coefficients(srcw, w, xofs0, xofs1, ialpha);
    resize_coefficients(srch, h, yofs0, yofs1, ibeta);

    int rowlen = w * ch;
    std::vector<int> row0(rowlen), row1(rowlen);
    auto horizontal = [&](int sy, int* out) {
        const unsigned char* s = src + (size_t)srcstride * sy;
        for (int x = 0; x < w; x++) {
            const unsigned char* p0 = s + (size_t)xofs0[x] * ch;
            const unsigned char* p1 = s + (size_t)xofs1[x] * ch;
            int a0 = ialpha[x * 2], a1 = ialpha[x * 2 + 1];
            for (int k = 0; k < ch; k++) out[x * ch + k] = (p0[k] * a0 + p1[k] * a1) >> 4;
        }
    };
    int cached0 = -1, cached1 = -1;
    for (int y = 0; y < h; y++) {
        int sy0 = yofs0[y], sy1 = yofs1[y];
        if (sy0 == cached1) {
            row0.swap(row1);
            cached0 = cached1;
            cached1 = -1;
        }
        if (sy0 != cached0) {
            horizontal(sy0, row0.data());
            cached0 = sy0;
        }
        if (sy1 != cached1) {
            horizontal(sy1, row1.data());
            cached1 = sy1;
        }
        int b0 = ibeta[y * 2], b1 = ibeta[y * 2 + 1];
        unsigned char* out = dst + (size_t)rowlen * y;
        for (int i = 0; i < rowlen; i++) {
            int v = (((b0 * row0[i]) >> 16) + ((b1 * row1[i]) >> 16) + 2) >> 2;
            out[i] = (unsigned char)(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
    }
}

Mat Mat::from_pixels_resize(const unsigned char* pixels, int type, int w, int h, int target_width,
                            int target_height, Allocator* allocator) {
    int nsrc = channels_of(type & PIXEL_FORMAT_MASK);
    return from_pixels_resize(pixels, type, w, h, w * nsrc, target_width, target_height, allocator);
}

Mat Mat::from_pixels_resize(const unsigned char* pixels, int type, int w, int h, int stride, int target_width,
                            int target_height, Allocator* allocator) {
    if (w == target_width && h == target_height) return from_pixels(pixels, type, w, h, stride, allocator);
    int nsrc = channels_of(type & PIXEL_FORMAT_MASK);
    if (nsrc == 0 || !pixels || w <= 0 || h <= 0 || target_width <= 0 || target_height <= 0) {
        fprintf(stderr, "from_pixels_resize: unsupported pixel type 0x%x or empty size\n", (unsigned)type);
        return Mat();
    }
    std::vector<unsigned char> resized((size_t)target_width * target_height * nsrc);
    resize_bilinear(pixels, w, h, stride, resized.data(), target_width, target_height, nsrc);
    return from_pixels(resized.data(), type, target_width, target_height, target_width * nsrc, allocator);
}

void Mat::substract_mean_normalize(const float* mean_vals, const float* norm_vals) {
    if (empty() || (!mean_vals && !norm_vals)) return;
    size_t n = (size_t)w * h * d * elempack;
    for (int q = 0; q < c; q++) {
        float* p = (float*)((unsigned char*)data + cstep * q * elemsize);
        if (mean_vals && norm_vals) {
            // One rounding: x * norm + (-mean * norm) as a fused multiply-add.
            float scale = norm_vals[q];
            float bias = -mean_vals[q] * norm_vals[q];
            for (size_t i = 0; i < n; i++) p[i] = __builtin_fmaf(p[i], scale, bias);
        } else if (mean_vals) {
            float mean = mean_vals[q];
            for (size_t i = 0; i < n; i++) p[i] -= mean;
        } else {
            float scale = norm_vals[q];
            for (size_t i = 0; i < n; i++) p[i] *= scale;
        }
    }
}

}  // namespace ncnn
