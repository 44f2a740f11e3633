#pragma once

#include <opencv2/core.hpp>

// The text mask of a probability map: 255 where the probability is strictly
// greater than `threshold`, 0 elsewhere, then widened by one pixel to the
// right and downward (2 x 2 dilation).
cv::Mat makeTextMask(const cv::Mat& probabilityMap, float threshold);
