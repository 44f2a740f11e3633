#pragma once

#include <vector>

#include <opencv2/core.hpp>

// Mean of `probabilityMap` (CV_32FC1) over the pixels covered by the filled
// polygon, outline included, and only over its part inside the map. Works on
// the polygon's bounding box, never on a map-sized buffer. An empty polygon,
// or one wholly outside the map, scores 0.
float polygonScore(const cv::Mat& probabilityMap, const std::vector<cv::Point>& polygon);
