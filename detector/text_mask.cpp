#include "text_mask.h"

#include <opencv2/imgproc.hpp>

cv::Mat makeTextMask(const cv::Mat& probabilityMap, float threshold) {
    cv::Mat mask;
    cv::compare(probabilityMap, static_cast<double>(threshold), mask, cv::CMP_GT);

    // A 2 x 2 element anchors at its lower-right cell, so each text pixel also
    // marks its right, lower and lower-right neighbours.
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2, 2), cv::Point(-1, -1));
    cv::dilate(mask, mask, kernel, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
               cv::morphologyDefaultBorderValue());
    return mask;
}
