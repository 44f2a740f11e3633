// Pixel import, borders and normalisation on sizes that split across threads, against straightforward
// per-element references: the values must match bit for bit.
#include <gtest/gtest.h>
#include <math.h>
#include <ncnn/mat.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

// Compares from_pixels_resize, the Padding layer and substract_mean_normalize against per-element
// reference code written here, requiring identical floats. The resize reference chains tap()
// weights into resized(), then converts each pixel through converted_value(), and
// first_difference() reports the first mismatch. Padding expectations map each output index back
// with padded_index(). Normalisation is checked for all three mean/norm combinations.
int channel_count(int format) { return format == ncnn::Mat::PIXEL_GRAY ? 1 : (format <= 2 ? 3 : 4); }

bool is_bgr(int format) { return format == ncnn::Mat::PIXEL_BGR || format == ncnn::Mat::PIXEL_BGRA; }

// Value of output plane q for one 8-bit pixel of format `from` converted to format `to`.
int converted_value(const unsigned char* px, int from, int to, int q) {
    const int nsrc = channel_count(from);
    // Position of the colour named 'R', 'G', 'B' or 'A' in a pixel of format `from`.
    auto source = [&](char name) -> int {
        // A one-channel source returns its gray value for every colour. Otherwise the colour's
        // position in the source format's letter order picks the byte.
        if (nsrc == 1) return px[0];
        const char* order = is_bgr(from) ? "BGRA" : "RGBA";
        return px[strchr(order, name) - order];
    };
    if (to == ncnn::Mat::PIXEL_GRAY) {
        if (nsrc == 1) return px[0];
        // The weights 77 + 150 + 29 sum to 256, and +128 rounds. For example, R = G = B = 100
        // gives (25600 + 128) >> 8 = 100.
        return (source('R') * 77 + source('G') * 150 + source('B') * 29 + 128) >> 8;
    }
    // Alpha plane: copied from a four-channel source, otherwise opaque 255.
    if (q == 3) return nsrc == 4 ? px[3] : 255;
    return source((is_bgr(to) ? "BGR" : "RGB")[q]);
}

// Source taps and 11-bit weights of destination index i when n samples become m.
struct Tap {
    int s0, s1, a0, a1;
};

Tap tap(int i, int n, int m) {
    // Centre-aligned source position. For n = 2 and m = 4, i = 1 gives 0.25 (s 0, weights 1536 and
    // 512). i = 0 gives -0.25, clamped to s 0 with f 0. i = 3 gives 1.25, clamped to s 0 with f 1.
    float f = (float)((i + 0.5) * ((double)n / m) - 0.5);
    int s = (int)floorf(f);
    f -= s;
    if (s < 0) {
        s = 0;
        f = 0.f;
    }
    // With n = 1 this sets s to -1 and f to 1, and the max and min below then put both taps on
    // sample 0.
    if (s >= n - 1) {
        s = n - 2;
        f = 1.f;
    }
    Tap t;
    t.s0 = std::max(s, 0);
    t.s1 = std::min(s + 1, n - 1);
    // The weights are 1 - f and f in 2048ths, rounded to nearest and capped at 32767.
    t.a0 = std::min((int)((1.f - f) * 2048.f + 0.5f), 32767);
    t.a1 = std::min((int)(f * 2048.f + 0.5f), 32767);
    return t;
}

// Fixed-point bilinear resize of interleaved pixels, one output pixel at a time: each row tap is
// (p0 * a0 + p1 * a1) >> 4, the column blend is ((b0 * r0) >> 16) + ((b1 * r1) >> 16), rounded by + 2 >> 2.
std::vector<unsigned char> resized(const std::vector<unsigned char>& image, int w, int h, int stride,
                                   int nsrc, int outw, int outh) {
    std::vector<unsigned char> out((size_t)outw * outh * nsrc);
    for (int y = 0; y < outh; y++) {
        const Tap ty = tap(y, h, outh);
        for (int x = 0; x < outw; x++) {
            const Tap tx = tap(x, w, outw);
            for (int k = 0; k < nsrc; k++) {
                auto row_tap = [&](int sy) {
                    const unsigned char* row = &image[(size_t)stride * sy];
                    return (row[tx.s0 * nsrc + k] * tx.a0 + row[tx.s1 * nsrc + k] * tx.a1) >> 4;
                };
                // For all-255 input the row tap is 255 * 2048 >> 4 = 32640, the column blend is
                // (2048 * 32640) >> 16 = 1020, and (1020 + 2) >> 2 = 255.
                int v = (((ty.a0 * row_tap(ty.s0)) >> 16) + ((ty.a1 * row_tap(ty.s1)) >> 16) + 2) >> 2;
                out[((size_t)y * outw + x) * nsrc + k] = (unsigned char)std::min(std::max(v, 0), 255);
            }
        }
    }
    return out;
}

// Where `got` first differs from the conversion of the 8-bit image `pixels`, or "" when it does not.
std::string first_difference(const ncnn::Mat& got, const unsigned char* pixels, int w, int h, int stride,
                             int from, int to) {
    // Target 0 means no conversion, so the planes follow the source format.
    const int planes = channel_count(to == 0 ? from : to);
    if (got.w != w || got.h != h || got.c != planes) return "wrong shape";
    for (int q = 0; q < planes; q++)
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                // pixels is the interleaved reference image in the source format, so it is indexed
                // with the source's channel count.
                const unsigned char* px = pixels + (size_t)stride * y + x * channel_count(from);
                const float expected = (float)converted_value(px, from, to == 0 ? from : to, q);
                const float value = got.channel(q)[y * w + x];
                if (value != expected) {
                    std::ostringstream where;
                    where << "plane " << q << " at " << x << "," << y << ": " << value << " instead of "
                          << expected;
                    return where.str();
                }
            }
    return "";
}

TEST(PixelReferenceTest, ResizeAndConversionMatchForEveryPixelType) {
    struct Case {
        int w, h, outw, outh;
        bool every_type;
    } cases[] = {
        {1, 1, 1, 1, true},
        {1, 1, 3, 2, true},
        {7, 5, 3, 9, true},
        {5, 7, 9, 3, true},
        {3, 1, 6, 2, true},
        {1, 4, 3, 2, true},
        {2, 2, 1, 1, true},
        {300, 257, 401, 263, true},
        {300, 257, 300, 257, true},
        {401, 263, 123, 77, true},
        {1240, 1754, 904, 1280, false},
    };
    // A fixed seed makes a failing case repeat with the same pixels.
    std::mt19937 rng(20241);
    for (const Case& k : cases) {
        // Every source from PIXEL_RGB to PIXEL_BGRA is converted to every other target up to
        // PIXEL_BGRA, target 0 included. The large case runs only BGR to RGB.
        for (int from = (int)ncnn::Mat::PIXEL_RGB; from <= (int)ncnn::Mat::PIXEL_BGRA; from++) {
            for (int to = 0; to <= (int)ncnn::Mat::PIXEL_BGRA; to++) {
                if (to == from) continue;
                if (!k.every_type && !(from == ncnn::Mat::PIXEL_BGR && to == ncnn::Mat::PIXEL_RGB)) continue;
                const int type = from | (to << ncnn::Mat::PIXEL_CONVERT_SHIFT);
                const int nsrc = channel_count(from);
                // Rows with a few spare bytes at the end, as in a cropped image.
                const int stride = k.w * nsrc + 3;
                std::vector<unsigned char> image((size_t)stride * k.h);
                for (unsigned char& v : image) v = (unsigned char)rng();

                const ncnn::Mat got =
                    ncnn::Mat::from_pixels_resize(image.data(), type, k.w, k.h, stride, k.outw, k.outh);
                const std::vector<unsigned char> expected =
                    resized(image, k.w, k.h, stride, nsrc, k.outw, k.outh);
                // The reference image is tightly packed, so its stride is outw * nsrc.
                EXPECT_EQ(first_difference(got, expected.data(), k.outw, k.outh, k.outw * nsrc, from, to), "")
                    << k.w << "x" << k.h << " -> " << k.outw << "x" << k.outh << " type 0x" << std::hex
                    << type;
            }
        }
    }
}

// A 3-D blob of distinct values, planes cw x ch, c planes.
ncnn::Mat numbered_blob(int w, int h, int c) {
    ncnn::Mat m(w, h, c);
    for (int q = 0; q < c; q++)
        for (int i = 0; i < w * h; i++) m.channel(q)[i] = (float)(q * 100000 + i);
    return m;
}

// Index into an axis of n samples for output position i after `before` padding, or -1 for the border.
int padded_index(int i, int before, int n, int type) {
    const int s = i - before;
    if (s >= 0 && s < n) return s;
    // -1 makes the caller expect the constant -7.5.
    if (type == ncnn::BORDER_CONSTANT) return -1;
    if (type == ncnn::BORDER_REPLICATE) return s < 0 ? 0 : n - 1;
    // Reflect mirrors about the edge without repeating it: with n = 3, s = -1 gives 1 and s = 3
    // gives 2 * 2 - 3 = 1.
    return s < 0 ? -s : 2 * (n - 1) - s;
}

TEST(PixelReferenceTest, PaddingOnEveryAxisMatches) {
    struct Case {
        int top, bottom, left, right, front, behind, type;
    } cases[] = {
        {12, 12, 0, 0, 0, 0, ncnn::BORDER_CONSTANT}, {0, 0, 11, 12, 0, 0, ncnn::BORDER_CONSTANT},
        {1, 2, 3, 0, 1, 2, ncnn::BORDER_CONSTANT},   {2, 0, 1, 3, 2, 1, ncnn::BORDER_REPLICATE},
        {3, 1, 2, 2, 1, 1, ncnn::BORDER_REFLECT},
    };
    const int w = 61, h = 47, c = 3;
    const ncnn::Mat input = numbered_blob(w, h, c);
    for (const Case& k : cases) {
        std::ostringstream param;
        // Every case builds a two-layer net whose Padding also pads along channels. The constant
        // -7.5 cannot be confused with input values, which are all non-negative.
        param << "7767517\n2 2\nInput in0 0 1 in0\nPadding pad 1 1 in0 out0 0=" << k.top << " 1=" << k.bottom
              << " 2=" << k.left << " 3=" << k.right << " 4=" << k.type << " 5=-7.5 7=" << k.front
              << " 8=" << k.behind << "\n";
        ncnn::Net net;
        ASSERT_EQ(load_net(net, param.str(), ""), 0);
        ncnn::Extractor ex = net.create_extractor();
        ex.input("in0", input);
        ncnn::Mat out;
        ASSERT_EQ(ex.extract("out0", out), 0);
        ASSERT_EQ(out.w, w + k.left + k.right);
        ASSERT_EQ(out.h, h + k.top + k.bottom);
        ASSERT_EQ(out.c, c + k.front + k.behind);
        // Mismatches are counted instead of asserted per element, so one failure line reports the
        // whole case.
        int wrong = 0;
        for (int q = 0; q < out.c; q++)
            for (int y = 0; y < out.h; y++)
                for (int x = 0; x < out.w; x++) {
                    // Each axis is mapped on its own. For the constant type, any axis that falls
                    // outside the source makes the element -7.5.
                    const int sq = padded_index(q, k.front, c, k.type);
                    const int sy = padded_index(y, k.top, h, k.type);
                    const int sx = padded_index(x, k.left, w, k.type);
                    const float expected =
                        sq < 0 || sy < 0 || sx < 0 ? -7.5f : input.channel(sq)[sy * w + sx];
                    wrong += out.channel(q)[y * out.w + x] != expected;
                }
        EXPECT_EQ(wrong, 0) << "pads " << k.top << " " << k.bottom << " " << k.left << " " << k.right << " "
                            << k.front << " " << k.behind << " type " << k.type;
    }
}

TEST(PixelReferenceTest, NormalisationOfLargePlanesMatches) {
    const float mean[3] = {123.675f, 116.28f, 103.53f};
    const float norm[3] = {0.017124753f, 0.017507004f, 0.017429193f};
    // Planes of an odd size larger than the per-thread spans, with alignment gaps between them.
    const int w = 301, h = 229, c = 3;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> value(-50.f, 300.f);
    ncnn::Mat original(w, h, c);
    for (int q = 0; q < c; q++)
        for (int i = 0; i < w * h; i++) original.channel(q)[i] = value(rng);
    struct Case {
        bool with_mean, with_norm;
    } cases[] = {{true, true}, {true, false}, {false, true}};
    for (const Case& k : cases) {
        ncnn::Mat m = original.clone();
        // Passing a null pointer skips that step, which gives the three combinations checked
        // below.
        m.substract_mean_normalize(k.with_mean ? mean : 0, k.with_norm ? norm : 0);
        int wrong = 0;
        for (int q = 0; q < c; q++)
            for (int i = 0; i < w * h; i++) {
                const float x = original.channel(q)[i];
                // Mean and scale together are expected as one fused multiply-add with the mean
                // pre-scaled, not as two rounded steps.
                const float expected = k.with_mean && k.with_norm ? fmaf(x, norm[q], -mean[q] * norm[q])
                                       : k.with_mean              ? x - mean[q]
                                                                  : x * norm[q];
                wrong += m.channel(q)[i] != expected;
            }
        EXPECT_EQ(wrong, 0) << "mean " << k.with_mean << " norm " << k.with_norm;
    }
}

}  // namespace
