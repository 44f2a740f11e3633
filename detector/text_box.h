#pragma once

#include <vector>

#include <opencv2/core.hpp>

// One detected text area: four corners (top-left, top-right, bottom-right,
// bottom-left) and the mean text probability inside the outline it came from.
struct TextBox {
    std::vector<cv::Point> corners;
    float score;
};
