// Mat layout, sharing and packing conversions.
#include <gtest/gtest.h>
#include <ncnn/mat.h>

namespace {

// Checks ncnn::Mat storage: per-channel steps padded to 16 bytes in every rank, reference-counted
// sharing until clone(), reshape across the padding gaps between channels, and convert_packing
// round trips for 16, 24 and 32 channels. Each test builds its Mats directly and compares element
// values exactly.
TEST(MatTest, ChannelStepIsAlignedTo16BytesForEveryRank) {
    struct Case {
        ncnn::Mat m;
        size_t cstep, total;
    } cases[] = {
        {ncnn::Mat(3), 4, 4},
        {ncnn::Mat(3, 3), 12, 12},
        {ncnn::Mat(3, 3, 3), 12, 36},
        {ncnn::Mat(5, 3, 2, (size_t)1u), 16, 32},
        {ncnn::Mat(3, 3, 2, 2), 20, 40},
    };
    // cstep is per-channel storage padded to 16 bytes. Mat(3) holds 12 bytes, padded to 16, so its
    // cstep is 4 floats. The 1-byte Mat(5,3,2) needs 15 bytes, rounded to 16, for a total of 32.
    // Mat(3,3,2,2) has 18 floats = 72 bytes, rounded to 80, so its cstep is 20 and its total 40.
    for (const Case& c : cases) {
        EXPECT_EQ(c.m.cstep, c.cstep) << "dims " << c.m.dims;
        EXPECT_EQ(c.m.total(), c.total) << "dims " << c.m.dims;
    }
}

TEST(MatTest, CopiesShareDataUntilCloned) {
    ncnn::Mat a(4, 2, 3);
    a.fill(1.f);
    ncnn::Mat shared = a;
    ncnn::Mat copy = a.clone();
    a.channel(1)[0] = 5.f;
    EXPECT_EQ(shared.channel(1)[0], 5.f);
    EXPECT_EQ(copy.channel(1)[0], 1.f);
    // a and shared hold the same buffer while the clone has its own, so the count is 2.
    EXPECT_EQ(*a.refcount, 2);
    a.release();
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(shared.channel(1)[0], 5.f);
}

TEST(MatTest, ReshapeAcrossChannelGapsKeepsChwOrder) {
    ncnn::Mat m(3, 1, 2);  // 3 values per channel, channel stride 4
    for (int q = 0; q < 2; q++)
        for (int i = 0; i < 3; i++) m.channel(q)[i] = (float)(q * 3 + i);
    // Channel 0 ends at index 2 but channel 1 starts at index 4, so reshape has to skip the gap.
    ncnn::Mat flat = m.reshape(6);
    ASSERT_EQ(flat.dims, 1);
    for (int i = 0; i < 6; i++) EXPECT_EQ(flat[i], (float)i);
    ncnn::Mat back = flat.reshape(2, 1, 3);
    ASSERT_EQ(back.c, 3);
    EXPECT_EQ(back.channel(2)[1], 5.f);
}

TEST(MatTest, PackingRoundTripKeepsEveryValue) {
    for (int channels : {16, 24, 32}) {
        ncnn::Mat m(5, 3, channels);
        for (int q = 0; q < channels; q++)
            for (int i = 0; i < 15; i++) m.channel(q)[i] = (float)(q * 100 + i);
        for (int pack : {16, 8, channels}) {
            if (channels % pack) continue;
            ncnn::Mat packed, unpacked;
            ncnn::convert_packing(m, packed, pack);
            ASSERT_EQ(packed.elempack, pack);
            ASSERT_EQ(packed.c, channels / pack);
            // Scalar (channel q, pixel i) sits at index i * pack + q % pack of packed channel q / pack.
            EXPECT_EQ(((const float*)packed.channel(1 % packed.c).data)[7 * pack + 1 % pack],
                      (float)((1 % packed.c * pack + 1 % pack) * 100 + 7));
            ncnn::convert_packing(packed, unpacked, 1);
            ASSERT_EQ(unpacked.elempack, 1);
            for (int q = 0; q < channels; q++)
                for (int i = 0; i < 15; i++) ASSERT_EQ(unpacked.channel(q)[i], m.channel(q)[i]);
        }
    }
}

}  // namespace
