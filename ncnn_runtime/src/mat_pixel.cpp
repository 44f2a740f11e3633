// 8-bit interleaved pixels to float planes.
#include <math.h>
#include <stdio.h>

#include <vector>

#include "cpu.h"
#include "ncnn/mat.h"

namespace ncnn {

// Below this many output pixels one thread is quicker than waking the others.
static const size_t kParallelPixels = 1u << 16;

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

// Which source channel feeds each output plane.
struct PlaneMap {
    int planes;  // 0 when the conversion is not supported
    // Source channel of each plane; -1 for a gray mix, -2 for opaque alpha.
    int src[4];
    bool from_bgr;
};

static PlaneMap plane_map(int type) {
    PlaneMap map = {0, {0, 0, 0, 0}, false};
    int from = type & Mat::PIXEL_FORMAT_MASK;
    int to = (type & Mat::PIXEL_CONVERT_MASK) >> Mat::PIXEL_CONVERT_SHIFT;
    if (to == 0) to = from;
    int nsrc = channels_of(from);
    if (nsrc == 0 || channels_of(to) == 0) return map;
    map.from_bgr = from == Mat::PIXEL_BGR || from == Mat::PIXEL_BGRA;
    bool to_bgr = to == Mat::PIXEL_BGR || to == Mat::PIXEL_BGRA;
    if (to == Mat::PIXEL_GRAY) {
        map.src[0] = nsrc == 1 ? 0 : -1;
        map.planes = 1;
        return map;
    }
    for (int k = 0; k < 3; k++) map.src[k] = nsrc == 1 ? 0 : (map.from_bgr == to_bgr ? k : 2 - k);
    map.planes = channels_of(to);
    if (map.planes == 4) map.src[3] = nsrc == 4 ? 3 : -2;
    return map;
}

// Writes one row of every output plane; channel(x, k) gives channel k of pixel x as 0..255.
template <typename Channel>
static inline void write_planes_row(float* const out[4], const PlaneMap& map, int w, Channel channel) {
    for (int q = 0; q < map.planes; q++) {
        float* o = out[q];
        const int s = map.src[q];
        if (s >= 0) {
            for (int x = 0; x < w; x++) o[x] = (float)channel(x, s);
        } else if (s == -2) {
            for (int x = 0; x < w; x++) o[x] = 255.f;
        } else {
            // Gray mix in 8-bit fixed point of the usual 0.299/0.587/0.114 weights.
            const int r = map.from_bgr ? 2 : 0, b = 2 - r;
            for (int x = 0; x < w; x++)
                o[x] = (float)((channel(x, r) * 77 + channel(x, 1) * 150 + channel(x, b) * 29 + 128) >> 8);
        }
    }
}

// Start of row y of every plane of m.
static inline void plane_rows(Mat& m, int planes, int y, float* out[4]) {
    for (int q = 0; q < planes; q++) out[q] = (float*)m.data + m.cstep * q + (size_t)m.w * y;
}

// Threads for an image of `pixels` output pixels: the runtime's default, or one for small images.
static int threads_for(size_t pixels) { return pixels < kParallelPixels ? 1 : get_physical_big_cpu_count(); }

template <int NSRC>
static void pixels_to_planes(const unsigned char* pixels, int stride, const PlaneMap& map, Mat& m) {
    const int w = m.w, h = m.h;
#pragma omp parallel for num_threads(threads_for((size_t)w* h))
    for (int y = 0; y < h; y++) {
        const unsigned char* row = pixels + (size_t)stride * y;
        float* out[4];
        plane_rows(m, map.planes, y, out);
        write_planes_row(out, map, w, [row](int x, int k) { return (int)row[(size_t)x * NSRC + k]; });
    }
}

Mat Mat::from_pixels(const unsigned char* pixels, int type, int w, int h, Allocator* allocator) {
    int nsrc = channels_of(type & PIXEL_FORMAT_MASK);
    return from_pixels(pixels, type, w, h, w * nsrc, allocator);
}

Mat Mat::from_pixels(const unsigned char* pixels, int type, int w, int h, int stride, Allocator* allocator) {
    const PlaneMap map = plane_map(type);
    if (map.planes == 0 || !pixels || w <= 0 || h <= 0) {
        fprintf(stderr, "from_pixels: unsupported pixel type 0x%x or empty image\n", (unsigned)type);
        return Mat();
    }
    Mat m(w, h, map.planes, 4u, allocator);
    if (m.empty()) return m;
    switch (channels_of(type & PIXEL_FORMAT_MASK)) {
        case 1:
            pixels_to_planes<1>(pixels, stride, map, m);
            break;
        case 3:
            pixels_to_planes<3>(pixels, stride, map, m);
            break;
        default:
            pixels_to_planes<4>(pixels, stride, map, m);
            break;
    }
    return m;
}

// Source index and 11-bit fixed-point weights of each destination index along one axis.
static void resize_coefficients(int n, int m, std::vector<int>& ofs0, std::vector<int>& ofs1,
                                std::vector<short>& alpha) {
    ofs0.resize(m);
    ofs1.resize(m);
    alpha.resize((size_t)m * 2);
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
        alpha[(size_t)i * 2] = (short)(i0 > 32767 ? 32767 : i0);
        alpha[(size_t)i * 2 + 1] = (short)(i1 > 32767 ? 32767 : i1);
    }
}

// Horizontal pass of one source row into NSRC planes of w values (8-bit scaled by 128).
template <int NSRC>
static void resize_row(const unsigned char* s, const int* xofs0, const int* xofs1, const short* alpha, int w,
                       int* out) {
    for (int x = 0; x < w; x++) {
        const unsigned char* p0 = s + (size_t)xofs0[x] * NSRC;
        const unsigned char* p1 = s + (size_t)xofs1[x] * NSRC;
        const int a0 = alpha[(size_t)x * 2], a1 = alpha[(size_t)x * 2 + 1];
        for (int k = 0; k < NSRC; k++) out[(size_t)k * w + x] = (p0[k] * a0 + p1[k] * a1) >> 4;
    }
}

// Fixed-point bilinear resize of interleaved 8-bit pixels straight into the float planes of m: each output
// row blends two horizontally resized source rows, rounds and clamps to 8 bits, then converts.
template <int NSRC>
static void resize_to_planes(const unsigned char* src, int srcw, int srch, int srcstride, const PlaneMap& map,
                             Mat& m) {
    const int w = m.w, h = m.h;
    std::vector<int> xofs0, xofs1, yofs0, yofs1;
    std::vector<short> ialpha, ibeta;
    resize_coefficients(srcw, w, xofs0, xofs1, ialpha);
    resize_coefficients(srch, h, yofs0, yofs1, ibeta);

    // Each thread takes one band of rows, so that consecutive rows reuse the resized source rows.
    const int threads = threads_for((size_t)w * h);
    const int bands = threads < h ? threads : h;
    const size_t band_rows = (size_t)2 * NSRC * w;
    std::vector<int> buffers(band_rows * bands);
#pragma omp parallel for num_threads(bands)
    for (int band = 0; band < bands; band++) {
        int* row0 = buffers.data() + band_rows * band;
        int* row1 = row0 + (size_t)NSRC * w;
        int cached0 = -1, cached1 = -1;
        const int ybegin = (int)((long long)h * band / bands),
                  yend = (int)((long long)h * (band + 1) / bands);
        for (int y = ybegin; y < yend; y++) {
            const int sy0 = yofs0[y], sy1 = yofs1[y];
            if (sy0 == cached1) {
                int* t = row0;
                row0 = row1;
                row1 = t;
                cached0 = cached1;
                cached1 = -1;
            }
            if (sy0 != cached0) {
                resize_row<NSRC>(src + (size_t)srcstride * sy0, xofs0.data(), xofs1.data(), ialpha.data(), w,
                                 row0);
                cached0 = sy0;
            }
            if (sy1 != cached1) {
                resize_row<NSRC>(src + (size_t)srcstride * sy1, xofs0.data(), xofs1.data(), ialpha.data(), w,
                                 row1);
                cached1 = sy1;
            }
            const int b0 = ibeta[(size_t)y * 2], b1 = ibeta[(size_t)y * 2 + 1];
            const int* r0 = row0;
            const int* r1 = row1;
            float* out[4];
            plane_rows(m, map.planes, y, out);
            write_planes_row(out, map, w, [=](int x, int k) {
                int v =
                    (((b0 * r0[(size_t)k * w + x]) >> 16) + ((b1 * r1[(size_t)k * w + x]) >> 16) + 2) >> 2;
                return v < 0 ? 0 : (v > 255 ? 255 : v);
            });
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
    const PlaneMap map = plane_map(type);
    if (map.planes == 0 || !pixels || w <= 0 || h <= 0 || target_width <= 0 || target_height <= 0) {
        fprintf(stderr, "from_pixels_resize: unsupported pixel type 0x%x or empty size\n", (unsigned)type);
        return Mat();
    }
    Mat m(target_width, target_height, map.planes, 4u, allocator);
    if (m.empty()) return m;
    switch (channels_of(type & PIXEL_FORMAT_MASK)) {
        case 1:
            resize_to_planes<1>(pixels, w, h, stride, map, m);
            break;
        case 3:
            resize_to_planes<3>(pixels, w, h, stride, map, m);
            break;
        default:
            resize_to_planes<4>(pixels, w, h, stride, map, m);
            break;
    }
    return m;
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// Without FMA in the baseline instruction set, fmaf is a library call per element; where the CPU has it,
// this clone runs the same single-rounding operation as vector instructions.
__attribute__((target("avx2,fma"))) static void fused_scale_bias_avx2(float* p, size_t n, float scale,
                                                                      float bias) {
    for (size_t i = 0; i < n; i++) p[i] = __builtin_fmaf(p[i], scale, bias);
}

static bool cpu_has_avx2_fma() {
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return has;
}
#endif

// p[i] * scale + bias with one rounding.
static void fused_scale_bias(float* p, size_t n, float scale, float bias) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (cpu_has_avx2_fma()) return fused_scale_bias_avx2(p, n, scale, bias);
#endif
    for (size_t i = 0; i < n; i++) p[i] = __builtin_fmaf(p[i], scale, bias);
}

void Mat::substract_mean_normalize(const float* mean_vals, const float* norm_vals) {
    if (empty() || (!mean_vals && !norm_vals)) return;
    const size_t n = (size_t)w * h * d * elempack;
    // Each channel is cut into spans so that all threads share the work whatever the channel count.
    const size_t span = 1u << 16;
    const size_t spans_per_channel = (n + span - 1) / span;
    const long long spans = (long long)spans_per_channel * c;
    const int threads = n * c < kParallelPixels ? 1 : get_physical_big_cpu_count();
#pragma omp parallel for num_threads(threads)
    for (long long i = 0; i < spans; i++) {
        const int q = (int)(i / (long long)spans_per_channel);
        const size_t begin = (size_t)(i % (long long)spans_per_channel) * span;
        const size_t count = n - begin < span ? n - begin : span;
        float* p = (float*)((unsigned char*)data + cstep * q * elemsize) + begin;
        if (mean_vals && norm_vals) {
            // One rounding: x * norm + (-mean * norm) as a fused multiply-add.
            fused_scale_bias(p, count, norm_vals[q], -mean_vals[q] * norm_vals[q]);
        } else if (mean_vals) {
            const float mean = mean_vals[q];
            for (size_t k = 0; k < count; k++) p[k] -= mean;
        } else {
            const float scale = norm_vals[q];
            for (size_t k = 0; k < count; k++) p[k] *= scale;
        }
    }
}

}  // namespace ncnn
