/*
 * Tests cropQuadrilateral on random-noise images, where any shifted or resampled crop would differ
 * pixel by pixel. An axis-aligned box must yield exactly its region as a copy that owns its
 * pixels. A crop clearly taller than wide comes back turned a quarter turn counterclockwise. The
 * output size is taken from the edges meeting at corner zero: the width from corner 0 to corner 1
 * and the height from corner 0 to corner 3, each truncated to an integer.
 */
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "crop_quadrilateral.h"

namespace {

// An image whose every pixel differs from its neighbours, so a shifted crop cannot pass.
cv::Mat makeNoiseImage(int cols, int rows) {
    cv::Mat image(rows, cols, CV_8UC3);
    // A fixed seed makes the image, and so any failure, repeatable.
    cv::RNG rng(12345);
    rng.fill(image, cv::RNG::UNIFORM, 0, 256);
    return image;
}

bool samePixels(const cv::Mat& a, const cv::Mat& b) {
    // A NORM_INF distance of 0 means every channel of every pixel is equal.
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

TEST(CropQuadrilateral, AxisAlignedBoxCopiesItsRegionExactly) {
    cv::Mat image = makeNoiseImage(200, 120);
    const cv::Mat crop = cropQuadrilateral({{10, 20}, {110, 20}, {110, 70}, {10, 70}}, image);

    ASSERT_EQ(crop.cols, 100);
    ASSERT_EQ(crop.rows, 50);
    EXPECT_TRUE(samePixels(crop, image(cv::Rect(10, 20, 100, 50))));

    // The result owns its pixels.
    const cv::Mat before = crop.clone();
    // Blanking the source after cropping shows that the crop shares no buffer with it.
    image.setTo(cv::Scalar::all(0));
    EXPECT_TRUE(samePixels(crop, before));
}

TEST(CropQuadrilateral, TallCropIsTurnedCounterClockwise) {
    const cv::Mat image = makeNoiseImage(60, 60);
    const cv::Mat result = cropQuadrilateral({{5, 7}, {15, 7}, {15, 22}, {5, 22}}, image);

    // A 10 x 15 crop turned a quarter turn: its rightmost column becomes the top row.
    ASSERT_EQ(result.cols, 15);
    ASSERT_EQ(result.rows, 10);
    const cv::Mat crop = image(cv::Rect(5, 7, 10, 15));
    for (int r = 0; r < result.rows; ++r) {
        for (int c = 0; c < result.cols; ++c) {
            // result(r,c) equals crop(c, cols-1-r), so result row 0 is the crop's last column read
            // top to bottom.
            ASSERT_EQ(result.at<cv::Vec3b>(r, c), crop.at<cv::Vec3b>(c, crop.cols - 1 - r)) << r << "," << c;
        }
    }
}

struct SizeCase {
    const char* name;
    std::vector<cv::Point> corners;
    int cols;
    int rows;
};

TEST(CropQuadrilateral, SizeComesFromTheEdgesAtCornerZero) {
    // Example from the trapezoid: corner 0 to 1 is (20,10) to (40,10), length 20, and corner 0 to
    // 3 is (20,10) to (10,30), sqrt(500) or about 22.36, so the result is 20 x 22. The 40-long
    // bottom edge is ignored. A 10 x 14 box stays as it is, while the 10 x 15 box in the previous
    // test is turned.
    const SizeCase cases[] = {
        {"just below the turning ratio", {{5, 5}, {15, 5}, {15, 19}, {5, 19}}, 10, 14},
        {"square is never turned", {{5, 5}, {25, 5}, {25, 25}, {5, 25}}, 20, 20},
        {"top edge of length 5", {{10, 10}, {13, 14}, {13, 17}, {10, 13}}, 5, 3},
        {"top edge of length sqrt(32) truncates to 5", {{10, 10}, {14, 14}, {14, 17}, {10, 13}}, 5, 3},
        {"trapezoid takes the shorter top edge", {{20, 10}, {40, 10}, {50, 30}, {10, 30}}, 20, 22},
        {"longer left edge sets the height", {{10, 10}, {40, 10}, {40, 20}, {10, 30}}, 30, 20},
    };
    const cv::Mat image = makeNoiseImage(80, 60);
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const cv::Mat result = cropQuadrilateral(c.corners, image);
        EXPECT_EQ(result.cols, c.cols);
        EXPECT_EQ(result.rows, c.rows);
        EXPECT_EQ(result.type(), image.type());
    }
}

}  // namespace
