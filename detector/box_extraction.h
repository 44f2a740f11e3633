#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "text_box.h"

// Turns a probability map (CV_32FC1) and its text mask (CV_8UC1, same size)
// into scored, enlarged boxes in map pixels, in the order in which a row-major
// scan meets the first pixel of each outline.
std::vector<TextBox> extractTextBoxes(const cv::Mat& probabilityMap, const cv::Mat& mask,
                                      float boxScoreThreshold, float enlargementRatio);
