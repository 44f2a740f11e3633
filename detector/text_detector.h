#pragma once

#include <vector>

#include <ncnn/net.h>
#include <opencv2/core.hpp>

#include "text_box.h"

// Owns the text-detection network and the fixed settings of a detection pass.
// The front end loads the network into `net` before calling detect().
class TextDetector {
public:
    ncnn::Net net;
    float mean[3];
    float scale[3];
    float binarizationThreshold;
    float boxScoreThreshold;
    float enlargementRatio;

    TextDetector();
    ~TextDetector();

    // Appends the text areas found in `image` (8-bit BGR, rows back to back)
    // to `boxes`, in image pixels. Always returns true.
    bool detect(const cv::Mat& image, std::vector<TextBox>& boxes) const;
};
