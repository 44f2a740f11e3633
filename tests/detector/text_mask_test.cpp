/*
 * Checks makeTextMask, which turns a float map into an 8-bit mask that is 255 where a value is
 * strictly above the threshold. Each such pixel also sets its right, lower and lower-right
 * neighbours, clipped at the map edge.
 */
#include "detector/text_mask.h"

#include <cmath>

#include <gtest/gtest.h>

namespace {

TEST(MakeTextMaskTest, OnlyValuesStrictlyAboveTheThresholdAreText) {
    cv::Mat map = cv::Mat::zeros(8, 8, CV_32FC1);
    map.at<float>(1, 1) = 0.3f;
    map.at<float>(5, 5) = std::nextafter(0.3f, 1.0f);
    const cv::Mat mask = makeTextMask(map, 0.3f);
    ASSERT_EQ(mask.type(), CV_8UC1);
    // The 0.3 pixel at (1, 1) and every neighbour it could mark lie inside this quadrant.
    EXPECT_EQ(cv::countNonZero(mask(cv::Rect(0, 0, 4, 4))), 0);
    EXPECT_EQ(mask.at<uchar>(5, 5), 255);
}

TEST(MakeTextMaskTest, EachTextPixelAlsoMarksItsRightLowerAndLowerRightNeighbours) {
    cv::Mat map = cv::Mat::zeros(6, 6, CV_32FC1);
    map.at<float>(2, 2) = 1.0f;
    map.at<float>(5, 5) = 1.0f;  // last row and column: nothing beyond
    cv::Mat expected = cv::Mat::zeros(6, 6, CV_8UC1);
    expected(cv::Rect(2, 2, 2, 2)).setTo(255);
    expected.at<uchar>(5, 5) = 255;
    EXPECT_EQ(cv::countNonZero(makeTextMask(map, 0.3f) != expected), 0);
}

}  // namespace
