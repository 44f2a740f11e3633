#include "box_extraction.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "box_expansion.h"
#include "box_scoring.h"
#include "minimum_area_box.h"

namespace {

// Thinner outlines are noise; thinner enlarged boxes are not worth keeping.
constexpr float kMinOutlineSide = 3.0f;
constexpr float kMinEnlargedSide = 5.0f;

}  // namespace

std::vector<TextBox> extractTextBoxes(const cv::Mat& probabilityMap, const cv::Mat& mask,
                                      float boxScoreThreshold, float enlargementRatio) {
    std::vector<TextBox> boxes;
    std::vector<std::vector<cv::Point>> outlines;
    cv::findContours(mask, outlines, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE, cv::Point(0, 0));

    for (const std::vector<cv::Point>& outline : outlines) {
        float outlineSide = 0.0f;
        float outlinePerimeter = 0.0f;
        const std::vector<cv::Point> box = minimumAreaBox(outline, outlineSide, outlinePerimeter);
        if (outlineSide < kMinOutlineSide) continue;

        const float score = polygonScore(probabilityMap, outline);
        if (boxScoreThreshold > score) continue;

        // A box listed the other way round is shrunk, possibly to nothing.
        const std::vector<cv::Point> enlarged = expandBox(box, enlargementRatio, outlinePerimeter);
        if (enlarged.empty()) continue;

        float enlargedSide = 0.0f;
        float unusedPerimeter = 0.0f;
        std::vector<cv::Point> corners = minimumAreaBox(enlarged, enlargedSide, unusedPerimeter);
        if (enlargedSide < kMinEnlargedSide) continue;

        // One past the last column and row is allowed.
        for (cv::Point& corner : corners) {
            corner.x = std::min(std::max(corner.x, 0), mask.cols);
            corner.y = std::min(std::max(corner.y, 0), mask.rows);
        }
        boxes.push_back(TextBox{std::move(corners), score});
    }

    // findContours lists the last outline of its scan first.
    std::reverse(boxes.begin(), boxes.end());
    return boxes;
}
