#include "detector/text_detector.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "pixel_network.h"

namespace {

using Corners = std::vector<cv::Point>;

// Every map pixel 0.9, exactly.
const PixelNetwork kAllText{{0, 0, 0}, 0.9f, false};
// Light pixels become text, dark ones (and a border normalised like black) not.
const PixelNetwork kLightIsText{{10, 10, 10}, -2.0f, true};
// Dark pixels become text; the padded border counts as dark.
const PixelNetwork kDarkIsText{{-10, -10, -10}, -2.0f, true};

std::string currentTestName() {
    std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name)
        if (c == '/') c = '_';
    return name;
}

std::vector<TextBox> detectWith(const PixelNetwork& network, const cv::Mat& image,
                                std::vector<TextBox> boxes = {}, float boxScoreThreshold = 0.5f) {
    TextDetector detector;
    EXPECT_TRUE(loadPixelNetwork(detector.net, network, currentTestName()));
    detector.boxScoreThreshold = boxScoreThreshold;
    EXPECT_TRUE(detector.detect(image, boxes));
    return boxes;
}

cv::Mat blackImage(int width, int height) { return cv::Mat::zeros(height, width, CV_8UC3); }

Corners wholeImage(int width, int height) {
    return {{0, 0}, {width - 1, 0}, {width - 1, height - 1}, {0, height - 1}};
}

TEST(TextDetectorTest, NetworkWithoutOut0GivesNoBoxes) {
    TextDetector detector;  // nothing loaded
    std::vector<TextBox> boxes = {TextBox{{{1, 2}, {3, 4}, {5, 6}, {7, 8}}, 0.25f}};
    EXPECT_TRUE(detector.detect(blackImage(640, 480), boxes));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].corners, (Corners{{1, 2}, {3, 4}, {5, 6}, {7, 8}}));
}

TEST(TextDetectorTest, OutputOfAnotherShapeGivesNoBoxes) {
    PixelNetwork twoPlanes = kAllText;
    twoPlanes.outputs = 2;
    PixelNetwork halfSize = kAllText;
    halfSize.stride = 2;
    EXPECT_TRUE(detectWith(twoPlanes, blackImage(640, 480)).empty());
    EXPECT_TRUE(detectWith(halfSize, blackImage(640, 480)).empty());
}

struct SizeCase {
    int width, height;
    bool kept;
};

class WholeMapTextTest : public testing::TestWithParam<SizeCase> {};

// A map that is text everywhere gives one blob over the padded input, whose
// box maps back onto the whole image, unless the image is too thin for it.
TEST_P(WholeMapTextTest, BoxCoversTheImage) {
    const SizeCase& c = GetParam();
    const std::vector<TextBox> boxes = detectWith(kAllText, blackImage(c.width, c.height));
    if (!c.kept) {
        EXPECT_TRUE(boxes.empty());
        return;
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].corners, wholeImage(c.width, c.height));
    EXPECT_EQ(boxes[0].score, 0.9f);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, WholeMapTextTest,
    testing::Values(SizeCase{640, 480, true}, SizeCase{1920, 1080, true}, SizeCase{2480, 3508, true},
                    SizeCase{133, 133, true}, SizeCase{100, 100, true}, SizeCase{1280, 1, false},
                    SizeCase{1, 1280, false}, SizeCase{1281, 1, false}, SizeCase{3000, 2, false},
                    SizeCase{2, 3000, false}, SizeCase{0, 0, false}),
    [](const testing::TestParamInfo<SizeCase>& info) {
        return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
    });

TEST(TextDetectorTest, MapValueEqualToTheThresholdIsNotText) {
    // A flat map: no text at all, or one blob over everything. The box-score
    // threshold is lowered to the map's value so that the blob's box is kept.
    const float justAbove = std::nextafter(0.3f, 1.0f);
    EXPECT_TRUE(detectWith(PixelNetwork{{0, 0, 0}, 0.3f, false}, blackImage(640, 480), {}, 0.3f).empty());
    const std::vector<TextBox> boxes =
        detectWith(PixelNetwork{{0, 0, 0}, justAbove, false}, blackImage(640, 480), {}, 0.3f);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].score, justAbove);
}

struct RectangleCase {
    int width, height;
    cv::Rect text;
};

class LightRectangleTest : public testing::TestWithParam<RectangleCase> {};

// The box of a light rectangle on black comes back around the rectangle, in
// image pixels: centred on it and enclosing it.
TEST_P(LightRectangleTest, BoxSurroundsTheRectangle) {
    const RectangleCase& c = GetParam();
    cv::Mat image = blackImage(c.width, c.height);
    image(c.text).setTo(cv::Scalar(255, 255, 255));
    const std::vector<TextBox> boxes = detectWith(kLightIsText, image);
    ASSERT_EQ(boxes.size(), 1u);
    const Corners& corners = boxes[0].corners;
    const cv::Point2f centre = (cv::Point2f(corners[0]) + cv::Point2f(corners[2])) * 0.5f;
    const cv::Point2f expectedCentre(c.text.x + c.text.width * 0.5f, c.text.y + c.text.height * 0.5f);
    const float tolerance = 2.0f + 1280.0f / std::max(c.width, c.height);
    EXPECT_NEAR(centre.x, expectedCentre.x, tolerance);
    EXPECT_NEAR(centre.y, expectedCentre.y, tolerance);
    EXPECT_LT(corners[0].x, c.text.x);
    EXPECT_LT(corners[0].y, c.text.y);
    EXPECT_GT(corners[2].x, c.text.br().x);
    EXPECT_GT(corners[2].y, c.text.br().y);
    EXPECT_GT(boxes[0].score, 0.5f);
}

INSTANTIATE_TEST_SUITE_P(Sizes, LightRectangleTest,
                         testing::Values(RectangleCase{640, 480, {150, 150, 200, 100}},
                                         RectangleCase{1920, 1080, {1400, 200, 300, 120}},
                                         RectangleCase{2480, 3508, {300, 3000, 800, 200}},
                                         RectangleCase{133, 133, {20, 90, 60, 20}}),
                         [](const testing::TestParamInfo<RectangleCase>& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

TEST(TextDetectorTest, PaddedBorderIsNormalisedLikeBlackPixels) {
    const cv::Mat white640(480, 640, CV_8UC3, cv::Scalar(255, 255, 255));
    EXPECT_TRUE(detectWith(kDarkIsText, white640).empty());  // no padding

    // 8 padded rows above and below the image: one strip box along each edge.
    const std::vector<TextBox> rows =
        detectWith(kDarkIsText, cv::Mat(1080, 1920, CV_8UC3, cv::Scalar::all(255)));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].corners[0], cv::Point(0, 0));
    EXPECT_EQ(rows[0].corners[1].x, 1919);
    EXPECT_EQ(rows[1].corners[3], cv::Point(0, 1079));

    // 12 padded columns left and right.
    const std::vector<TextBox> columns =
        detectWith(kDarkIsText, cv::Mat(3508, 2480, CV_8UC3, cv::Scalar::all(255)));
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_EQ(columns[0].corners[0], cv::Point(0, 0));
    EXPECT_EQ(columns[1].corners[2], cv::Point(2479, 3507));
}

TEST(TextDetectorTest, AppendsBehindExistingBoxesInScanOrder) {
    cv::Mat image = blackImage(640, 480);
    image(cv::Rect(60, 300, 160, 60)).setTo(cv::Scalar::all(255));   // lower, on the left
    image(cv::Rect(400, 100, 160, 60)).setTo(cv::Scalar::all(255));  // higher, on the right
    const TextBox existing{{{1, 2}, {3, 4}, {5, 6}, {7, 8}}, 0.25f};
    const std::vector<TextBox> boxes = detectWith(kLightIsText, image, {existing});
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].corners, existing.corners);
    EXPECT_EQ(boxes[0].score, existing.score);
    EXPECT_GT(boxes[1].corners[0].x, 300);
    EXPECT_LT(boxes[2].corners[0].x, 300);
}

TEST(TextDetectorTest, BoxesOfThreePixelsOrLessInTheImageAreDropped) {
    // At 12.8 map pixels per image pixel, a single light pixel still makes a
    // box in the map, about two image pixels across; a 3 x 3 spot is kept.
    cv::Mat dot = blackImage(100, 100);
    dot.at<cv::Vec3b>(50, 50) = cv::Vec3b(255, 255, 255);
    EXPECT_TRUE(detectWith(kLightIsText, dot).empty());
    cv::Mat spot = blackImage(100, 100);
    spot(cv::Rect(49, 49, 3, 3)).setTo(cv::Scalar::all(255));
    EXPECT_EQ(detectWith(kLightIsText, spot).size(), 1u);
}

}  // namespace
