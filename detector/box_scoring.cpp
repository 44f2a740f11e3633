/*
 * Scores a polygon by the masked mean of the probability map. The polygon is rasterised into a
 * mask the size of its clipped bounding box, and that mask is applied to the matching map region.
 */
#include "box_scoring.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

namespace {

// fillPoly treats line type 1 as 4-connected edges, the staircase that the
// score counts along diagonal edges.
constexpr int kFourConnectedEdges = 1;

}  // namespace

float polygonScore(const cv::Mat& probabilityMap, const std::vector<cv::Point>& polygon) {
    if (polygon.empty()) return 0.0f;

    std::vector<cv::Point> shifted = polygon;
    // The sentinels start outside any expected coordinate, so the first point sets all four
    // bounds.
    int xmin = 1000000, xmax = -1, ymin = 1000000, ymax = -1;
    for (const cv::Point& p : shifted) {
        xmin = std::min(xmin, p.x);
        xmax = std::max(xmax, p.x);
        ymin = std::min(ymin, p.y);
        ymax = std::max(ymax, p.y);
    }
    // Clamping keeps the region rectangle inside the map. For example, points spanning x from -5
    // to 10 on an 8-column map give xmin 0, xmax 7 and width 8.
    xmin = std::clamp(xmin, 0, probabilityMap.cols - 1);
    xmax = std::clamp(xmax, 0, probabilityMap.cols - 1);
    ymin = std::clamp(ymin, 0, probabilityMap.rows - 1);
    ymax = std::clamp(ymax, 0, probabilityMap.rows - 1);

    for (cv::Point& p : shifted) p -= cv::Point(xmin, ymin);

    const int width = xmax - xmin + 1;
    const int height = ymax - ymin + 1;
    cv::Mat mask = cv::Mat::zeros(height, width, CV_8UC1);
    const cv::Point* vertices = shifted.data();
    const int vertexCount = static_cast<int>(shifted.size());
    cv::fillPoly(mask, &vertices, &vertexCount, 1, cv::Scalar(1, 1, 1, 0), kFourConnectedEdges, 0,
                 cv::Point(0, 0));

    const cv::Mat region = probabilityMap(cv::Rect(xmin, ymin, width, height));
    return static_cast<float>(cv::mean(region, mask)[0]);
}
