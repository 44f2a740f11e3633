#pragma once

#include <array>
#include <vector>

#include <opencv2/core.hpp>

// The minimum-area rotated rectangle around `points` as four integer corners
// (top-left, top-right, bottom-right, bottom-left). Also gives the rectangle's
// shorter side and the closed length of `points`. `points` must not be empty.
std::vector<cv::Point> minimumAreaBox(const std::vector<cv::Point>& points, float& shorterSide,
                                      float& perimeter);

// Truncates a rectangle's corners (in cv::boxPoints order) toward zero and
// names them: of the two leftmost and of the two rightmost, the one with the
// smaller y is on top, and on a tie the later one in x order. The result is
// top-left, top-right, bottom-right, bottom-left.
std::vector<cv::Point> orderCorners(const std::array<cv::Point2f, 4>& vertices);

// Orders points by x alone.
bool compareByX(const cv::Point& a, const cv::Point& b);
