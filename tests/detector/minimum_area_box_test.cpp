#include "detector/minimum_area_box.h"

#include <gtest/gtest.h>

namespace {

using Corners = std::vector<cv::Point>;

TEST(CompareByXTest, LooksAtXOnly) {
    EXPECT_TRUE(compareByX({1, 50}, {2, 0}));
    EXPECT_FALSE(compareByX({2, 0}, {1, 50}));
    EXPECT_FALSE(compareByX({3, 0}, {3, 9}));
    EXPECT_FALSE(compareByX({3, 9}, {3, 0}));
    EXPECT_TRUE(compareByX({-5, 0}, {-4, 0}));
}

struct OrderCase {
    const char* name;
    std::array<cv::Point2f, 4> vertices;  // as cv::boxPoints would give them
    Corners expected;                     // top-left, top-right, bottom-right, bottom-left
};

class OrderCornersTest : public testing::TestWithParam<OrderCase> {};

TEST_P(OrderCornersTest, NamesCornersByTheTruncatedCoordinates) {
    EXPECT_EQ(orderCorners(GetParam().vertices), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OrderCornersTest,
    testing::Values(OrderCase{"upright",
                              {{{110, 70}, {10, 70}, {10, 20}, {110, 20}}},
                              {{10, 20}, {110, 20}, {110, 70}, {10, 70}}},
                    OrderCase{"upright_other_start",
                              {{{10, 20}, {110, 20}, {110, 70}, {10, 70}}},
                              {{10, 20}, {110, 20}, {110, 70}, {10, 70}}},
                    // Truncated toward zero: 12.9 -> 12 and -0.7 -> 0, never rounded or floored.
                    OrderCase{"truncation",
                              {{{12.9f, 40.99f}, {-0.7f, 40.5f}, {-0.7f, -0.7f}, {12.9f, 2.2f}}},
                              {{0, 0}, {12, 2}, {12, 40}, {0, 40}}},
                    // A thin rectangle leaning slightly: the left pair ties in y and the
                    // later point of the pair becomes the top one; the list crosses itself.
                    OrderCase{"left_tie",
                              {{{0.2f, 60.9f}, {6.5f, 0.4f}, {9.6f, 1.1f}, {3.3f, 60.2f}}},
                              {{3, 60}, {6, 0}, {9, 1}, {0, 60}}},
                    // Both pairs tie: the list goes around the other way.
                    OrderCase{"both_ties",
                              {{{0.2f, 60.6f}, {6.5f, 0.1f}, {9.6f, 0.8f}, {3.3f, 60.0f}}},
                              {{3, 60}, {9, 0}, {6, 0}, {0, 60}}},
                    // A square turned 45 degrees: whichever of top and bottom corner comes
                    // first joins the left pair.
                    OrderCase{"diamond_top_first",
                              {{{5, 0}, {10, 5}, {5, 10}, {0, 5}}},
                              {{5, 0}, {10, 5}, {5, 10}, {0, 5}}},
                    OrderCase{"diamond_bottom_first",
                              {{{5, 10}, {0, 5}, {5, 0}, {10, 5}}},
                              {{0, 5}, {5, 0}, {10, 5}, {5, 10}}}),
    [](const testing::TestParamInfo<OrderCase>& info) { return info.param.name; });

TEST(MinimumAreaBoxTest, UprightRectangleWhateverTheInputOrder) {
    const std::vector<Corners> inputs = {
        {{10, 20}, {110, 20}, {110, 70}, {10, 70}},
        {{110, 70}, {10, 70}, {10, 20}, {110, 20}},
        {{10, 70}, {110, 70}, {110, 20}, {10, 20}},
    };
    for (const Corners& points : inputs) {
        float shorterSide = 0, perimeter = 0;
        EXPECT_EQ(minimumAreaBox(points, shorterSide, perimeter),
                  (Corners{{10, 20}, {110, 20}, {110, 70}, {10, 70}}));
        EXPECT_FLOAT_EQ(shorterSide, 50.0f);
        EXPECT_FLOAT_EQ(perimeter, 300.0f);
    }
}

TEST(MinimumAreaBoxTest, PerimeterIsTheClosedLengthOfThePointsNotOfTheBox) {
    float shorterSide = 0, perimeter = 0;
    // A right triangle: closed length 3 + 4 + 5. An edge's middle point
    // changes nothing.
    minimumAreaBox({{0, 0}, {3, 0}, {0, 4}}, shorterSide, perimeter);
    EXPECT_FLOAT_EQ(perimeter, 12.0f);
    minimumAreaBox({{0, 0}, {10, 0}, {20, 0}, {20, 5}, {0, 5}}, shorterSide, perimeter);
    EXPECT_FLOAT_EQ(perimeter, 50.0f);
    EXPECT_FLOAT_EQ(shorterSide, 5.0f);
}

TEST(MinimumAreaBoxTest, DegeneratePointSetsHaveNoWidth) {
    const std::vector<Corners> inputs = {{{7, 7}}, {{0, 0}, {40, 0}}, {{0, 0}, {10, 10}, {20, 20}}};
    for (const Corners& points : inputs) {
        float shorterSide = -1, perimeter = -1;
        EXPECT_EQ(minimumAreaBox(points, shorterSide, perimeter).size(), 4u);
        EXPECT_FLOAT_EQ(shorterSide, 0.0f);
    }
}

}  // namespace
