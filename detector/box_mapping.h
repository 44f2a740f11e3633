#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "input_geometry.h"

// Rewrites corners from padded-input pixels into image pixels, in place,
// limited to the image. The truncation of the shorter side is not compensated:
// both axes use the same factor.
void mapBoxToImage(const InputGeometry& geometry, std::vector<cv::Point>& corners);

// True when the mapped box is more than 3 image pixels wide (top edge) and
// more than 3 high (left edge).
bool isLargeEnoughBox(const std::vector<cv::Point>& corners);
