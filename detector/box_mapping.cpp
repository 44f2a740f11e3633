/*
 * Converts detector corners from padded network-input pixels back to image pixels by removing the
 * padding offset and dividing by the scale factor, then checks the mapped size.
 */
#include "box_mapping.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int kMinImageSide = 3;

// With offset 3 and factor 0.5, padded 43 maps to (43 - 3) / 0.5 = 80, then is limited to [0, side
// - 1] and truncated.
int mapCoordinate(int padded, int offset, float factor, int imageSide) {
    float mapped = static_cast<float>(padded - offset) / factor;
    mapped = std::min(mapped, static_cast<float>(imageSide - 1));
    mapped = std::max(mapped, 0.0f);
    return static_cast<int>(mapped);
}

}  // namespace

void mapBoxToImage(const InputGeometry& geometry, std::vector<cv::Point>& corners) {
    for (cv::Point& corner : corners) {
        corner.x = mapCoordinate(corner.x, geometry.left, geometry.factor, geometry.imageWidth);
        corner.y = mapCoordinate(corner.y, geometry.top, geometry.factor, geometry.imageHeight);
    }
}

// Reads corners 0, 1 and 3, so it needs at least four corners.
bool isLargeEnoughBox(const std::vector<cv::Point>& corners) {
    const cv::Point& topLeft = corners[0];
    const cv::Point& topRight = corners[1];
    const cv::Point& bottomLeft = corners[3];
    return std::abs(topLeft.x - topRight.x) > kMinImageSide &&
           std::abs(topLeft.y - bottomLeft.y) > kMinImageSide;
}
