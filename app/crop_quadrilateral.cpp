/*
 * Cuts one text quadrilateral out of an image as an upright rectangle: the corners' bounding box
 * selects the sub-image, the corners are shifted into it, a perspective transform maps them onto a
 * rectangle sized from two of their edges, and a tall result is turned a quarter turn.
 */
#include "crop_quadrilateral.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace {

// Length of the edge from `from` to `to`, truncated toward zero.
int edgeLength(const cv::Point& from, const cv::Point& to) {
    const double dx = static_cast<double>(to.x - from.x);
    const double dy = static_cast<double>(to.y - from.y);
    return static_cast<int>(std::sqrt(std::pow(dx, 2) + std::pow(dy, 2)));
}

}  // namespace

cv::Mat cropQuadrilateral(std::vector<cv::Point> corners, const cv::Mat& image) {
    std::array<int, 4> xs{};
    std::array<int, 4> ys{};
    for (std::size_t i = 0; i < xs.size(); ++i) {
        xs[i] = corners.at(i).x;
        ys[i] = corners.at(i).y;
    }
    const int xmin = *std::min_element(xs.begin(), xs.end());
    const int xmax = *std::max_element(xs.begin(), xs.end());
    const int ymin = *std::min_element(ys.begin(), ys.end());
    const int ymax = *std::max_element(ys.begin(), ys.end());

    // The warp reads only this sub-image; samples outside it read black.
    const cv::Rect region(xmin, ymin, xmax - xmin, ymax - ymin);
    // Shifting the by-value copy leaves the caller's corners unchanged and puts them in the
    // coordinates of the sub-image that the warp reads.
    for (cv::Point& corner : corners) {
        corner.x -= xmin;
        corner.y -= ymin;
    }

    // For corners (10,10), (110,10), (110,60), (10,60) this gives 100 by 50; an edge from (0,0) to
    // (3,4) gives 5.
    const int cropWidth = edgeLength(corners[0], corners[1]);
    const int cropHeight = edgeLength(corners[0], corners[3]);

    const cv::Point2f source[4] = {corners[0], corners[1], corners[2], corners[3]};
    const cv::Point2f target[4] = {
        cv::Point2f(0.0f, 0.0f),
        cv::Point2f(static_cast<float>(cropWidth), 0.0f),
        cv::Point2f(static_cast<float>(cropWidth), static_cast<float>(cropHeight)),
        cv::Point2f(0.0f, static_cast<float>(cropHeight)),
    };
    const cv::Mat transform = cv::getPerspectiveTransform(source, target, cv::DECOMP_LU);

    cv::Mat crop;
    cv::warpPerspective(image(region), crop, transform, cv::Size(cropWidth, cropHeight), cv::INTER_LINEAR,
                        cv::BORDER_CONSTANT, cv::Scalar(0, 0, 0, 0));

    // Vertical text reads better turned onto its side.
    if (crop.rows >= 1.5 * crop.cols) {
        // Transposing and then flipping around the x-axis turns the crop counter-clockwise, so a
        // 30 by 100 crop becomes 100 by 30.
        cv::Mat turned;
        cv::transpose(crop, turned);
        cv::flip(turned, turned, 0);
        return turned;
    }
    return crop;
}
