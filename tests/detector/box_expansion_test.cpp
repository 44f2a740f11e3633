#include "detector/box_expansion.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace {

using Points = std::vector<cv::Point>;

// Inclusive bounds of a point list.
cv::Rect span(const Points& points) {
    cv::Rect r = cv::boundingRect(points);
    r.width -= 1;
    r.height -= 1;
    return r;
}

TEST(ExpandBoxTest, GrowsByAreaTimesRatioOverPerimeterWithRoundCorners) {
    // Area 2000, distance 2000 * 2 / 240 = 16 2/3.
    const Points enlarged = expandBox({{0, 0}, {100, 0}, {100, 20}, {0, 20}}, 2.0f, 240.0f);
    EXPECT_EQ(span(enlarged), cv::Rect(-17, -17, 134, 54));
    EXPECT_GT(enlarged.size(), 8u);  // arcs in place of the four corners
}

TEST(ExpandBoxTest, DistanceUsesThePerimeterGiven) {
    // The same box with twice the perimeter grows by half as much: 8 1/3.
    EXPECT_EQ(span(expandBox({{0, 0}, {100, 0}, {100, 20}, {0, 20}}, 2.0f, 480.0f)),
              cv::Rect(-8, -8, 116, 36));
}

TEST(ExpandBoxTest, SignedAreaShrinksOrKeepsSmallWhatIsListedTheOtherWay) {
    // Reverse order: area -2000, the 20-pixel-high box shrinks away.
    EXPECT_TRUE(expandBox({{0, 0}, {0, 20}, {100, 20}, {100, 0}}, 2.0f, 240.0f).empty());
    // A crossing list: its lobes' areas nearly cancel (3 in all), so with
    // perimeter 6 it moves by 1 pixel, not by the rectangle's own area.
    const cv::Rect crossing = span(expandBox({{2, 60}, {6, 0}, {8, 1}, {0, 60}}, 2.0f, 6.0f));
    EXPECT_GE(crossing.x, -1);
    EXPECT_GE(crossing.y, -1);
    EXPECT_LE(crossing.x + crossing.width, 9);
    EXPECT_LE(crossing.y + crossing.height, 61);
}

TEST(ExpandBoxTest, NothingComesBackWithoutAreaOrPositivePerimeter) {
    const Points box = {{0, 0}, {100, 0}, {100, 20}, {0, 20}};
    EXPECT_TRUE(expandBox({{5, 5}, {5, 5}, {5, 5}, {5, 5}}, 2.0f, 6.0f).empty());
    EXPECT_TRUE(expandBox(box, 2.0f, 0.0f).empty());
    EXPECT_TRUE(expandBox(box, 2.0f, -240.0f).empty());
    EXPECT_TRUE(expandBox(box, 2.0f, std::numeric_limits<float>::quiet_NaN()).empty());
}

}  // namespace
