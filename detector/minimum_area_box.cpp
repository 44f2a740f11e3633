/*
 * Uses cv::minAreaRect and cv::boxPoints to get a rotated rectangle's four float corners.
 * orderCorners then truncates the corners and labels each one by its place within the x-sorted
 * left and right pairs.
 */
#include "minimum_area_box.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

bool compareByX(const cv::Point& a, const cv::Point& b) { return a.x < b.x; }

std::vector<cv::Point> orderCorners(const std::array<cv::Point2f, 4>& vertices) {
    // Truncation toward zero, not rounding: 12.9 -> 12, -0.7 -> 0.
    std::vector<cv::Point> sorted;
    sorted.reserve(4);
    for (const cv::Point2f& v : vertices) sorted.emplace_back(static_cast<int>(v.x), static_cast<int>(v.y));

    // Corners with equal x keep the order in which they came.
    std::stable_sort(sorted.begin(), sorted.end(), compareByX);

    // Worked example: sorted (2,9), (4,3), (8,1), (9,7). The left pair swaps because 3 <= 9,
    // giving topLeft (4,3) and bottomLeft (2,9). The right pair keeps its order because 7 > 1,
    // giving topRight (8,1) and bottomRight (9,7).
    const bool leftSwapped = sorted[1].y <= sorted[0].y;
    const bool rightSwapped = sorted[3].y <= sorted[2].y;
    const cv::Point topLeft = leftSwapped ? sorted[1] : sorted[0];
    const cv::Point bottomLeft = leftSwapped ? sorted[0] : sorted[1];
    const cv::Point topRight = rightSwapped ? sorted[3] : sorted[2];
    const cv::Point bottomRight = rightSwapped ? sorted[2] : sorted[3];
    return {topLeft, topRight, bottomRight, bottomLeft};
}

std::vector<cv::Point> minimumAreaBox(const std::vector<cv::Point>& points, float& shorterSide,
                                      float& perimeter) {
    const cv::RotatedRect rect = cv::minAreaRect(points);
    cv::Mat corners;
    cv::boxPoints(rect, corners);
    std::array<cv::Point2f, 4> vertices;
    for (int i = 0; i < 4; ++i) vertices[i] = cv::Point2f(corners.at<float>(i, 0), corners.at<float>(i, 1));

    shorterSide = std::min(rect.size.width, rect.size.height);
    // This is the closed length of the input points, not of the rectangle, so callers dividing by
    // it use the outline's own length.
    perimeter = static_cast<float>(cv::arcLength(points, true));
    return orderCorners(vertices);
}
