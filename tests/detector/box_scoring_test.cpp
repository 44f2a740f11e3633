#include "detector/box_scoring.h"

#include <gtest/gtest.h>

namespace {

using Points = std::vector<cv::Point>;

// A map whose pixel (x, y) holds 10 * y + x, so every pixel set is told apart.
cv::Mat numberedMap(int cols, int rows) {
    cv::Mat map(rows, cols, CV_32FC1);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) map.at<float>(y, x) = static_cast<float>(10 * y + x);
    return map;
}

struct ScoreCase {
    const char* name;
    Points polygon;
    float expected;
};

class PolygonScoreTest : public testing::TestWithParam<ScoreCase> {};

TEST_P(PolygonScoreTest, MeanOverCoveredPixelsInsideTheMap) {
    const cv::Mat map = numberedMap(5, 5);
    const Points before = GetParam().polygon;
    Points polygon = before;
    EXPECT_FLOAT_EQ(polygonScore(map, polygon), GetParam().expected);
    EXPECT_EQ(polygon, before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PolygonScoreTest,
    testing::Values(
        // Outline pixels count: x and y from 1 to 3, nine pixels with mean 22.
        ScoreCase{"outline_included", {{1, 1}, {3, 1}, {3, 3}, {1, 3}}, 22.0f},
        ScoreCase{"touches_last_row_and_column", {{3, 3}, {4, 3}, {4, 4}, {3, 4}}, 38.5f},
        // Only the part inside the map counts: x and y from 2 to 4.
        ScoreCase{"reaches_beyond_the_map", {{2, 2}, {10, 2}, {10, 10}, {2, 10}}, 33.0f},
        ScoreCase{"reaches_before_the_map", {{-4, -4}, {1, -4}, {1, 0}, {-4, 0}}, 0.5f},
        ScoreCase{"wholly_left_and_above", {{-9, -9}, {-5, -9}, {-5, -5}, {-9, -5}}, 0.0f},
        ScoreCase{"wholly_right_and_below", {{7, 7}, {9, 7}, {9, 9}, {7, 9}}, 0.0f},
        ScoreCase{"single_point", {{2, 3}}, 32.0f}, ScoreCase{"no_points", {}, 0.0f}),
    [](const testing::TestParamInfo<ScoreCase>& info) { return info.param.name; });

TEST(PolygonScoreTest, DiagonalEdgesCountTheFourConnectedStaircase) {
    // 1 strictly above the diagonal x = y, 0 elsewhere. An 8-connected edge
    // along the diagonal covers none of those pixels; the 4-connected
    // staircase covers (1,0), (2,1), (3,2) and (4,3): 4 of 19 pixels.
    cv::Mat map(8, 8, CV_32FC1);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) map.at<float>(y, x) = x > y ? 1.0f : 0.0f;
    EXPECT_FLOAT_EQ(polygonScore(map, {{0, 0}, {4, 4}, {0, 4}}), 4.0f / 19.0f);
}

}  // namespace
