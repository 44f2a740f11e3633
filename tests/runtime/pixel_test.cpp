// Pixel import, resize arithmetic, normalisation and borders.
#include <gtest/gtest.h>
#include <math.h>
#include <ncnn/mat.h>

#include <vector>

namespace {

// Spot-checks pixel import with small hand-worked cases: BGR to RGB channel order, fixed-point
// bilinear widening, 2x2 block averaging, a one-row source, fused mean and scale, and a constant
// border around each plane.
TEST(PixelTest, BgrToRgbPutsRedInTheFirstPlane) {
    const unsigned char bgr[6] = {1, 2, 3, 4, 5, 6};
    ncnn::Mat m = ncnn::Mat::from_pixels_resize(bgr, ncnn::Mat::PIXEL_BGR2RGB, 2, 1, 2, 1);
    ASSERT_EQ(m.c, 3);
    EXPECT_EQ(ncnn::Mat::PIXEL_BGR2RGB, 0x10002);
    // Pixel 0 is B 1, G 2, R 3 and pixel 1 is B 4, G 5, R 6, so plane 0 holds red.
    EXPECT_EQ(m.channel(0)[0], 3.f);
    EXPECT_EQ(m.channel(1)[1], 5.f);
    EXPECT_EQ(m.channel(2)[1], 4.f);
}

// One gray row pair [0 255] widened to 4: 11-bit weights, >>4, then the vertical pass with its +2 >> 2.
TEST(PixelTest, UpscaleUsesFixedPointWeights) {
    const unsigned char rows[2 * 2 * 3] = {0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 255, 255};
    ncnn::Mat m = ncnn::Mat::from_pixels_resize(rows, ncnn::Mat::PIXEL_BGR2RGB, 2, 2, 4, 2);
    ASSERT_EQ(m.w, 4);
    ASSERT_EQ(m.h, 2);
    // Column 1 has weights 1536 and 512: 255 * 512 >> 4 = 8160, then 2048 * 8160 >> 16 = 255, and
    // (255 + 2) >> 2 = 64. Column 2 has weights 512 and 1536, giving 24480, then 765, then 191.
    const float expected[4] = {0, 64, 191, 255};
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 4; x++) EXPECT_EQ(m.channel(1)[y * 4 + x], expected[x]) << x << "," << y;
}

// An exact 2x downscale averages 2x2 blocks, rounding halves up.
TEST(PixelTest, HalvingRoundsTheBlockMeanHalfUp) {
    struct Case {
        unsigned char a, b, c, d;
        float mean;
    } cases[] = {
        {1, 2, 2, 2, 2}, {1, 1, 1, 2, 1}, {1, 2, 1, 2, 2}, {0, 0, 0, 1, 0}, {255, 255, 255, 254, 255}};
    // Block sums 7, 5, 6, 1 and 1019 give means 1.75, 1.25, 1.5, 0.25 and 254.75, which round to
    // 2, 1, 2, 0 and 255.
    for (const Case& k : cases) {
        std::vector<unsigned char> img(2 * 2 * 3);
        const unsigned char v[4] = {k.a, k.b, k.c, k.d};
        for (int i = 0; i < 4; i++)
            for (int ch = 0; ch < 3; ch++) img[i * 3 + ch] = v[i];
        ncnn::Mat m = ncnn::Mat::from_pixels_resize(img.data(), ncnn::Mat::PIXEL_BGR2RGB, 2, 2, 1, 1);
        ASSERT_FALSE(m.empty());
        EXPECT_EQ(m[0], k.mean) << (int)k.a << " " << (int)k.b << " " << (int)k.c << " " << (int)k.d;
    }
}

TEST(PixelTest, OnePixelHighSourceStaysInBounds) {
    const unsigned char row[3 * 3] = {10, 10, 10, 20, 20, 20, 30, 30, 30};
    ncnn::Mat m = ncnn::Mat::from_pixels_resize(row, ncnn::Mat::PIXEL_BGR2RGB, 3, 1, 6, 2);
    ASSERT_EQ(m.h, 2);
    // Both output rows must come from the single source row, and the end columns clamp to the
    // first and last source pixel.
    for (int x = 0; x < 6; x++) EXPECT_EQ(m.channel(0)[x], m.channel(0)[6 + x]);
    EXPECT_EQ(m.channel(0)[0], 10.f);
    EXPECT_EQ(m.channel(0)[5], 30.f);
}

TEST(PixelTest, MeanAndScaleUseOneFusedRounding) {
    const float mean[3] = {123.675f, 116.28f, 103.53f};
    const float norm[3] = {0.017124753f, 0.017507004f, 0.017429193f};
    ncnn::Mat m(16, 16, 3);
    for (int q = 0; q < 3; q++)
        for (int i = 0; i < 256; i++) m.channel(q)[i] = (float)i;
    m.substract_mean_normalize(mean, norm);
    int differs_from_two_roundings = 0;
    for (int q = 0; q < 3; q++)
        for (int i = 0; i < 256; i++) {
            float fused = fmaf((float)i, norm[q], -mean[q] * norm[q]);
            EXPECT_EQ(m.channel(q)[i], fused);
            differs_from_two_roundings += m.channel(q)[i] != ((float)i - mean[q]) * norm[q];
        }
    // At least one value must differ from subtract-then-scale, otherwise the fused check could not
    // tell the two forms apart.
    EXPECT_GT(differs_from_two_roundings, 0);

    ncnn::Mat only_mean(2, 1, 3);
    only_mean.fill(200.f);
    only_mean.substract_mean_normalize(mean, 0);
    EXPECT_FLOAT_EQ(only_mean.channel(2)[1], 200.f - 103.53f);
}

TEST(PixelTest, ConstantBorderSurroundsEveryPlane) {
    ncnn::Mat m(2, 2, 2);
    m.fill(1.f);
    ncnn::Mat padded;
    ncnn::copy_make_border(m, padded, 1, 2, 0, 1, ncnn::BORDER_CONSTANT, -3.f);
    ASSERT_EQ(padded.w, 3);
    ASSERT_EQ(padded.h, 5);
    ASSERT_EQ(padded.c, 2);
    // Top 1, bottom 2, left 0, right 1: rows 0, 3 and 4 are all border, and rows 1 and 2 are two
    // ones followed by one border value.
    const float expected[15] = {-3, -3, -3, 1, 1, -3, 1, 1, -3, -3, -3, -3, -3, -3, -3};
    for (int q = 0; q < 2; q++)
        for (int i = 0; i < 15; i++) EXPECT_EQ(padded.channel(q)[i], expected[i]) << q << ":" << i;
}

}  // namespace
