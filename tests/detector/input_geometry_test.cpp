/*
 * Checks the geometry that sizes an image for the network. The longer side is scaled to 1280 by
 * one single-precision factor, each padded side is a multiple of 32, and when the padding is odd
 * the extra pixel goes on the right or bottom. It also checks that mapBoxToImage takes
 * padded-input points back through that same factor, clamps them to the image and truncates them.
 * Last, it checks that isLargeEnoughBox looks at only two edges of the corner list.
 */
#include "detector/input_geometry.h"

#include <string>

#include <gtest/gtest.h>

#include "detector/box_mapping.h"

namespace {

struct GeometryCase {
    int width, height;
    float factor;
    int scaledWidth, scaledHeight, left, right, top, bottom;
};

class InputGeometryTest : public testing::TestWithParam<GeometryCase> {};

TEST_P(InputGeometryTest, ScalesLongerSideTo1280AndPadsToMultiplesOf32) {
    const GeometryCase& c = GetParam();
    InputGeometry g{};
    ASSERT_TRUE(computeInputGeometry(c.width, c.height, g));
    EXPECT_EQ(g.factor, c.factor);  // exactly, in single precision
    EXPECT_EQ(g.scaledWidth, c.scaledWidth);
    EXPECT_EQ(g.scaledHeight, c.scaledHeight);
    EXPECT_EQ(g.left, c.left);
    EXPECT_EQ(g.right, c.right);
    EXPECT_EQ(g.top, c.top);
    EXPECT_EQ(g.bottom, c.bottom);
    EXPECT_EQ(g.paddedWidth() % 32, 0);
    EXPECT_EQ(g.paddedHeight() % 32, 0);
}

// Worked sizes: 1920 x 1080 scales by 2/3 to 1280 x 720 and gets 8 rows above and below, 736 = 23
// * 32 in all. 2480 x 3508 becomes 904 wide with 12 columns on each side, 928 = 29 * 32. 1280 x 1
// needs 31 rows, split as 15 above and 16 below.
INSTANTIATE_TEST_SUITE_P(Sizes, InputGeometryTest,
                         testing::Values(GeometryCase{640, 480, 2.0f, 1280, 960, 0, 0, 0, 0},
                                         GeometryCase{1920, 1080, 1280.0f / 1920.0f, 1280, 720, 0, 0, 8, 8},
                                         GeometryCase{2480, 3508, 1280.0f / 3508.0f, 904, 1280, 12, 12, 0, 0},
                                         // single-precision product: one pixel narrower than tall
                                         GeometryCase{133, 133, 1280.0f / 133.0f, 1279, 1280, 0, 1, 0, 0},
                                         GeometryCase{100, 100, 12.8f, 1280, 1280, 0, 0, 0, 0},
                                         GeometryCase{1280, 1, 1.0f, 1280, 1, 0, 0, 15, 16},
                                         GeometryCase{1, 1280, 1.0f, 1, 1280, 15, 16, 0, 0}),
                         [](const testing::TestParamInfo<GeometryCase>& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

// A zero side fails, and so does a shorter side that the factor takes below one pixel, as 1 * 1280
// / 1281 does.
TEST(InputGeometryTest, NothingToFeedWhenTheShorterSideScalesBelowOnePixel) {
    const int sizes[][2] = {{1281, 1}, {3000, 2}, {2, 3000}, {0, 0}, {0, 10}, {10, 0}};
    for (const auto& size : sizes) {
        InputGeometry g{};
        EXPECT_FALSE(computeInputGeometry(size[0], size[1], g)) << size[0] << " x " << size[1];
    }
}

struct MappingCase {
    int width, height;
    cv::Point padded, expected;
};

class BoxMappingTest : public testing::TestWithParam<MappingCase> {};

// Each case puts all four corners at one padded point, so a single expected point checks every
// corner.
TEST_P(BoxMappingTest, MapsWithTheSameFactorOnBothAxesAndLimitsToTheImage) {
    const MappingCase& c = GetParam();
    InputGeometry g{};
    ASSERT_TRUE(computeInputGeometry(c.width, c.height, g));
    std::vector<cv::Point> corners(4, c.padded);
    mapBoxToImage(g, corners);
    EXPECT_EQ(corners, std::vector<cv::Point>(4, c.expected));
}

// For 1920 x 1080, (1280, 728) loses the 8 top rows to give (1280, 720), scales by 1.5 to (1920,
// 1080) and is clamped to (1919, 1079); (301, 8) gives 451.5, which truncates to 451. For 2480 x
// 3508, x = 5 minus 12 columns of padding is negative, so it clamps to 0.
INSTANTIATE_TEST_SUITE_P(Cases, BoxMappingTest,
                         testing::Values(MappingCase{1920, 1080, {1280, 728}, {1919, 1079}},
                                         MappingCase{2480, 3508, {916, 1280}, {2477, 3507}},
                                         MappingCase{1920, 1080, {301, 8}, {451, 0}},
                                         MappingCase{1920, 1080, {0, 0}, {0, 0}},         // above the image
                                         MappingCase{2480, 3508, {5, 600}, {0, 1644}},    // left of it
                                         MappingCase{640, 480, {1280, 960}, {639, 479}},  // beyond both edges
                                         MappingCase{640, 480, {3, 5}, {1, 2}},           // truncated
                                         // 133 x 133 keeps 1280 / 133 for x as well as y
                                         MappingCase{133, 133, {1279, 1279}, {132, 132}},
                                         MappingCase{133, 133, {1270, 1270}, {131, 131}}),
                         [](const testing::TestParamInfo<MappingCase>& info) {
                             // The padded point is part of the name because several cases share an
                             // image size.
                             const MappingCase& c = info.param;
                             return std::to_string(c.width) + "x" + std::to_string(c.height) + "_at_" +
                                    std::to_string(c.padded.x) + "_" + std::to_string(c.padded.y);
                         });

struct SizeCase {
    std::vector<cv::Point> corners;
    bool large;
};

// Only two distances are checked, each as a magnitude that must exceed 3: x from the first corner
// to the second, and y from the first to the fourth. In the last case these are 40 and 0, so the
// box fails even though its other corners lie far apart.
TEST(IsLargeEnoughBoxTest, NeedsMoreThanThreePixelsOnTopAndLeftEdges) {
    const SizeCase cases[] = {
        {{{10, 10}, {14, 10}, {14, 14}, {10, 14}}, true},
        {{{10, 10}, {13, 10}, {13, 14}, {10, 14}}, false},  // 3 wide
        {{{10, 10}, {14, 10}, {14, 13}, {10, 13}}, false},  // 3 high
        {{{14, 14}, {10, 14}, {10, 10}, {14, 10}}, true},   // differences taken as magnitudes
        {{{14, 13}, {11, 13}, {10, 10}, {14, 10}}, false},
        // Only top-left against top-right (x) and bottom-left (y) count.
        {{{10, 10}, {50, 12}, {10, 10}, {11, 50}}, true},
        {{{10, 10}, {50, 50}, {50, 50}, {12, 10}}, false},
    };
    // A failing case prints its corners as one transposed row.
    for (const SizeCase& c : cases) EXPECT_EQ(isLargeEnoughBox(c.corners), c.large) << cv::Mat(c.corners).t();
}

}  // namespace
