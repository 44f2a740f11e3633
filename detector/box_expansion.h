#pragma once

#include <vector>

#include <opencv2/core.hpp>

// Offsets the box polygon with round joins by area * ratio / perimeter, using
// the signed area: a box listed counter-clockwise on screen shrinks instead.
// Returns every vertex of the result, unclamped; empty when nothing is left or
// when `perimeter` is not positive.
std::vector<cv::Point> expandBox(const std::vector<cv::Point>& box, float ratio, float perimeter);
