#include "detector/box_extraction.h"

#include <cmath>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace {

using Corners = std::vector<cv::Point>;

constexpr float kScoreThreshold = 0.5f;
constexpr float kRatio = 2.0f;

// A map of `value` everywhere and a mask of the given solid blobs.
struct Scene {
    cv::Mat map;
    cv::Mat mask;

    Scene(int cols, int rows, float value = 1.0f)
        : map(rows, cols, CV_32FC1, cv::Scalar(value)), mask(cv::Mat::zeros(rows, cols, CV_8UC1)) {}

    // Blob of the pixels x0..x1, y0..y1 inclusive.
    Scene& blob(int x0, int y0, int x1, int y1) {
        mask(cv::Rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1)).setTo(255);
        return *this;
    }

    std::vector<TextBox> extract(float threshold = kScoreThreshold, float ratio = kRatio) const {
        return extractTextBoxes(map, mask, threshold, ratio);
    }
};

cv::Point2f centre(const Corners& corners) {
    cv::Point2f sum(0, 0);
    for (const cv::Point& c : corners) sum += cv::Point2f(c);
    return sum * 0.25f;
}

TEST(ExtractTextBoxesTest, EmptyMaskGivesNoBoxes) { EXPECT_TRUE(Scene(64, 48).extract().empty()); }

TEST(ExtractTextBoxesTest, UprightBlobGrowsByAreaTimesRatioOverOutlineLength) {
    // Outline (10,20)-(109,69): 99 x 49 between pixel centres, area 4851,
    // length 296, distance 4851 * 2 / 296 = 32.8.
    Scene scene(400, 300, 0.75f);
    scene.blob(10 + 100, 20 + 100, 109 + 100, 69 + 100);
    const std::vector<TextBox> boxes = scene.extract();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_FLOAT_EQ(boxes[0].score, 0.75f);
    const Corners expected = {{77, 87}, {242, 87}, {242, 202}, {77, 202}};
    ASSERT_EQ(boxes[0].corners.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(boxes[0].corners[i].x, expected[i].x, 1) << "corner " << i;
        EXPECT_NEAR(boxes[0].corners[i].y, expected[i].y, 1) << "corner " << i;
    }
}

TEST(ExtractTextBoxesTest, CornersClampToOnePastTheLastColumnAndRow) {
    Scene scene(100, 60);
    scene.blob(2, 2, 97, 57);
    const std::vector<TextBox> boxes = scene.extract();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].corners, (Corners{{0, 0}, {100, 0}, {100, 60}, {0, 60}}));
}

struct ThresholdCase {
    const char* name;
    int blobRows;    // outline height is one less
    float ratio;     // sets the enlargement distance
    float mapValue;  // the outline's score
    float scoreThreshold;
    bool kept;
};

class ExtractionThresholdTest : public testing::TestWithParam<ThresholdCase> {};

TEST_P(ExtractionThresholdTest, KeepsExactlyTheBoundaryValues) {
    const ThresholdCase& c = GetParam();
    Scene scene(200, 100, c.mapValue);
    scene.blob(50, 40, 148, 40 + c.blobRows - 1);  // 99 columns: outline 98 long
    EXPECT_EQ(scene.extract(c.scoreThreshold, c.ratio).size(), c.kept ? 1u : 0u);
}

// Outline 98 x 3: area 294, length 202. Ratio 202 / 294 gives distance 1
// (second box 5 high); outline 98 x 4 with distance 0.4 stays 4 high.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractionThresholdTest,
    testing::Values(ThresholdCase{"outline_side_3_passes", 4, 2.0f, 1.0f, 0.5f, true},
                    ThresholdCase{"outline_side_2_dropped", 3, 2.0f, 1.0f, 0.5f, false},
                    ThresholdCase{"enlarged_side_5_passes", 4, 202.0f / 294.0f, 1.0f, 0.5f, true},
                    ThresholdCase{"enlarged_side_4_dropped", 5, 0.4f * 204.0f / 392.0f, 1.0f, 0.5f, false},
                    ThresholdCase{"score_equal_to_threshold_passes", 4, 2.0f, 0.5f, 0.5f, true},
                    ThresholdCase{"score_below_threshold_dropped", 4, 2.0f, 0.5f, std::nextafter(0.5f, 1.0f),
                                  false}),
    [](const testing::TestParamInfo<ThresholdCase>& info) { return info.param.name; });

TEST(ExtractTextBoxesTest, OutlineWhoseEnlargedPolygonVanishesIsDropped) {
    // A negative ratio shrinks every box, as a box listed the other way round
    // would be: by 1.5 x half its height a long thin box vanishes, a square
    // one keeps a quarter of its side.
    Scene scene(200, 120);
    scene.blob(20, 10, 179, 15);
    scene.blob(60, 40, 109, 89);
    const std::vector<TextBox> boxes = scene.extract(kScoreThreshold, -1.5f);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_GT(boxes[0].corners[0].y, 40);
}

TEST(ExtractTextBoxesTest, RingGivesOuterBoxThenHoleBox) {
    Scene scene(120, 120);
    scene.blob(30, 30, 89, 89);
    scene.mask(cv::Rect(45, 45, 30, 30)).setTo(0);
    const std::vector<TextBox> both = scene.extract();
    ASSERT_EQ(both.size(), 2u);
    const cv::Rect outer = cv::boundingRect(both[0].corners);
    const cv::Rect hole = cv::boundingRect(both[1].corners);
    EXPECT_LT(hole.area(), outer.area());
    EXPECT_EQ(outer & hole, hole);

    // With nothing probable in the hole, its outline scores low and goes.
    scene.map(cv::Rect(45, 45, 30, 30)).setTo(0.0f);
    const std::vector<TextBox> outerOnly = scene.extract();
    ASSERT_EQ(outerOnly.size(), 1u);
    EXPECT_EQ(outerOnly[0].corners, both[0].corners);
}

TEST(ExtractTextBoxesTest, BoxesComeInScanOrderOfTheirTopLeftPixel) {
    // B starts higher than A although it lies to the right; C shares B's top
    // row and lies left of it; D is lowest.
    Scene scene(300, 200);
    scene.blob(20, 60, 59, 79);    // A
    scene.blob(200, 20, 239, 39);  // B
    scene.blob(100, 20, 139, 49);  // C
    scene.blob(10, 150, 49, 169);  // D
    const std::vector<TextBox> boxes = scene.extract(kScoreThreshold, 0.5f);
    ASSERT_EQ(boxes.size(), 4u);
    const std::vector<cv::Point2f> centres = {{120, 35}, {220, 30}, {40, 70}, {30, 160}};  // C, B, A, D
    for (size_t i = 0; i < centres.size(); ++i) {
        EXPECT_NEAR(centre(boxes[i].corners).x, centres[i].x, 2) << "box " << i;
        EXPECT_NEAR(centre(boxes[i].corners).y, centres[i].y, 2) << "box " << i;
    }
}

}  // namespace
