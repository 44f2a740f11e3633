// cropQuadrilateral: cuts one detected text area out of an image as an upright rectangle.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

// Maps the four corners (top-left, top-right, bottom-right, bottom-left, in image pixels)
// onto an upright rectangle as wide as the edge corner 0 -> corner 1 and as high as the edge
// corner 0 -> corner 3, sampling only the corners' bounding box of `image`. A result at least
// 1.5 times as tall as wide is turned a quarter turn counter-clockwise. The corners must lie
// inside the image; the result never shares memory with `image`.
cv::Mat cropQuadrilateral(std::vector<cv::Point> corners, const cv::Mat& image);
