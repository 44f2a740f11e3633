#include "text_detector.h"

#include <ncnn/mat.h>
#include <ncnn/option.h>

#include "box_extraction.h"
#include "box_mapping.h"
#include "input_geometry.h"
#include "text_mask.h"

namespace {

// True when `output` holds exactly one unpacked float plane of the given size,
// so a map of that size laid over its data stays inside it.
bool isMapOfSize(const ncnn::Mat& output, int width, int height) {
    return !output.empty() && output.data != nullptr && output.w == width && output.h == height &&
           output.c == 1 && output.d == 1 && output.elemsize == sizeof(float) && output.elempack == 1;
}

}  // namespace

TextDetector::TextDetector()
    : mean{123.675f, 116.28f, 103.53f},
      scale{0.017124753f, 0.017507004f, 0.017429193f},
      binarizationThreshold(0.3f),
      boxScoreThreshold(0.5f),
      enlargementRatio(2.0f) {}

TextDetector::~TextDetector() = default;

bool TextDetector::detect(const cv::Mat& image, std::vector<TextBox>& boxes) const {
    InputGeometry geometry;
    // An image too thin to scale to one pixel has nothing to detect.
    if (!computeInputGeometry(image.cols, image.rows, geometry)) return true;

    ncnn::Extractor extractor = net.create_extractor();

    const ncnn::Mat input =
        ncnn::Mat::from_pixels_resize(image.data, ncnn::Mat::PIXEL_BGR2RGB, image.cols, image.rows,
                                      geometry.scaledWidth, geometry.scaledHeight);
    ncnn::Mat padded;
    ncnn::copy_make_border(input, padded, geometry.top, geometry.bottom, geometry.left, geometry.right,
                           ncnn::BORDER_CONSTANT, 0.0f, ncnn::Option());
    // Normalised after padding, so the border looks like black pixels to the network.
    padded.substract_mean_normalize(mean, scale);

    extractor.input("in0", padded);
    ncnn::Mat output;
    extractor.extract("out0", output, 0);

    // A missing or differently sized output (a network that failed to load,
    // or another network) gives no boxes rather than a map read out of bounds.
    const int rows = geometry.paddedHeight();
    const int cols = geometry.paddedWidth();
    if (!isMapOfSize(output, cols, rows)) return true;

    const cv::Mat probabilityMap(rows, cols, CV_32FC1, output.data);
    const cv::Mat mask = makeTextMask(probabilityMap, binarizationThreshold);

    std::vector<TextBox> found = extractTextBoxes(probabilityMap, mask, boxScoreThreshold, enlargementRatio);
    for (TextBox& box : found) {
        mapBoxToImage(geometry, box.corners);
        if (isLargeEnoughBox(box.corners)) boxes.push_back(box);
    }
    return true;
}
