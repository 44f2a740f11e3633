// Times a detection pass on a dense page and splits it into the network part
// (input preparation and inference) and the post-processing part
// (binarisation to the last box). Also reports the largest buffer that
// polygonScore allocates, against the size of the probability map.
//
// Usage: detector_bench [page-image [detector.param detector.bin]]
// Defaults: the bundled report page and the trained network in models/.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <ncnn/net.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "detector/box_extraction.h"
#include "detector/box_mapping.h"
#include "detector/box_scoring.h"
#include "detector/input_geometry.h"
#include "detector/text_detector.h"
#include "detector/text_mask.h"

namespace {

constexpr int kMinRepeats = 3;
constexpr int kMaxRepeats = 7;
constexpr double kTimeBudgetMs = 10000;

// Median over kMinRepeats to kMaxRepeats runs (fewer when a run is slow),
// after one uncounted warm-up run.
double medianMilliseconds(const std::function<void()>& run) {
    run();
    std::vector<double> times;
    double spent = 0;
    while (static_cast<int>(times.size()) < kMinRepeats ||
           (static_cast<int>(times.size()) < kMaxRepeats && spent < kTimeBudgetMs)) {
        const auto start = std::chrono::steady_clock::now();
        run();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        spent += times.back();
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

bool loadNetwork(ncnn::Net& net, const std::string& paramPath, const std::string& binPath) {
    net.opt.lightmode = true;
    net.opt.use_vulkan_compute = false;
    FILE* param = std::fopen(paramPath.c_str(), "rb");
    if (!param) return false;
    const int paramStatus = net.load_param(param);
    std::fclose(param);
    FILE* bin = std::fopen(binPath.c_str(), "rb");
    if (!bin) return false;
    const int binStatus = net.load_model(bin);
    std::fclose(bin);
    return paramStatus == 0 && binStatus == 0;
}

// The first half of detect(): scaled, padded, normalised input through the network.
ncnn::Mat runNetwork(const TextDetector& detector, const cv::Mat& image, const InputGeometry& g) {
    ncnn::Extractor extractor = detector.net.create_extractor();
    const ncnn::Mat input = ncnn::Mat::from_pixels_resize(image.data, ncnn::Mat::PIXEL_BGR2RGB, image.cols,
                                                          image.rows, g.scaledWidth, g.scaledHeight);
    ncnn::Mat padded;
    ncnn::copy_make_border(input, padded, g.top, g.bottom, g.left, g.right, ncnn::BORDER_CONSTANT, 0.0f);
    padded.substract_mean_normalize(detector.mean, detector.scale);
    extractor.input("in0", padded);
    ncnn::Mat output;
    extractor.extract("out0", output, 0);
    return output;
}

// The second half of detect(), on a given map.
size_t postProcess(const TextDetector& detector, const cv::Mat& map, const InputGeometry& g) {
    const cv::Mat mask = makeTextMask(map, detector.binarizationThreshold);
    std::vector<TextBox> boxes =
        extractTextBoxes(map, mask, detector.boxScoreThreshold, detector.enlargementRatio);
    size_t kept = 0;
    for (TextBox& box : boxes) {
        mapBoxToImage(g, box.corners);
        kept += isLargeEnoughBox(box.corners) ? 1 : 0;
    }
    return kept;
}

// What a well-trained network gives on a page: high probability over each
// word's core, low elsewhere. Made from the page's own dark pixels, closed
// horizontally so that letters merge into words.
cv::Mat syntheticTextMap(const cv::Mat& image, const InputGeometry& g) {
    cv::Mat scaled, gray;
    cv::resize(image, scaled, cv::Size(g.scaledWidth, g.scaledHeight), 0, 0, cv::INTER_AREA);
    cv::cvtColor(scaled, gray, cv::COLOR_BGR2GRAY);
    cv::Mat ink = gray < 128;
    cv::morphologyEx(ink, ink, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(7, 3)));
    cv::Mat map(g.paddedHeight(), g.paddedWidth(), CV_32FC1, cv::Scalar(0.02f));
    map(cv::Rect(g.left, g.top, g.scaledWidth, g.scaledHeight)).setTo(0.95f, ink);
    cv::GaussianBlur(map, map, cv::Size(3, 3), 0);
    return map;
}

// Records the largest single matrix buffer allocated while it is installed.
class LargestAllocation : public cv::MatAllocator {
public:
    LargestAllocation() : base_(cv::Mat::getStdAllocator()) {}
    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step,
                           cv::AccessFlag flags, cv::UMatUsageFlags usage) const override {
        size_t bytes = CV_ELEM_SIZE(type);
        for (int i = 0; i < dims; ++i) bytes *= static_cast<size_t>(sizes[i]);
        largest = std::max(largest, bytes);
        return base_->allocate(dims, sizes, type, data, step, flags, usage);
    }
    bool allocate(cv::UMatData* data, cv::AccessFlag flags, cv::UMatUsageFlags usage) const override {
        return base_->allocate(data, flags, usage);
    }
    void deallocate(cv::UMatData* data) const override { base_->deallocate(data); }
    mutable size_t largest = 0;

private:
    cv::MatAllocator* base_;
};

}  // namespace

int main(int argc, char** argv) {
    const std::string imagePath =
        argc > 1 ? argv[1] : DETECTOR_BENCH_SOURCE_DIR "/samples/pages/report-300.png";
    const std::string paramPath = argc > 3 ? argv[2] : DETECTOR_BENCH_SOURCE_DIR "/models/yX3wK7eQ.param";
    const std::string binPath = argc > 3 ? argv[3] : DETECTOR_BENCH_SOURCE_DIR "/models/mK6tI4yN.bin";

    const cv::Mat image = cv::imread(imagePath, cv::IMREAD_COLOR);
    InputGeometry g{};
    if (image.empty() || !computeInputGeometry(image.cols, image.rows, g)) {
        std::fprintf(stderr, "cannot use the page image %s\n", imagePath.c_str());
        return 1;
    }
    std::printf("page: %s (%d x %d), network input %d x %d\n", imagePath.c_str(), image.cols, image.rows,
                g.paddedWidth(), g.paddedHeight());

    TextDetector detector;
    const bool haveNetwork = loadNetwork(detector.net, paramPath, binPath);
    double networkMs = 0;
    if (haveNetwork) {
        std::printf("network: %s\n", paramPath.c_str());
        ncnn::Mat output;
        networkMs = medianMilliseconds([&] { output = runNetwork(detector, image, g); });
        if (output.w != g.paddedWidth() || output.h != g.paddedHeight() || output.c != 1) {
            std::fprintf(stderr, "the network's out0 is %d x %d x %d, not one plane of the input's size\n",
                         output.w, output.h, output.c);
            return 1;
        }
        const cv::Mat map(g.paddedHeight(), g.paddedWidth(), CV_32FC1, output.data);
        size_t kept = 0;
        const double postMs = medianMilliseconds([&] { kept = postProcess(detector, map, g); });
        std::vector<TextBox> boxes;
        const double detectMs = medianMilliseconds([&] {
            boxes.clear();
            detector.detect(image, boxes);
        });
        std::printf(
            "network map:   network %8.2f ms   post-processing %7.2f ms (%zu boxes)   share %5.1f %%\n",
            networkMs, postMs, kept, 100.0 * postMs / (networkMs + postMs));
        std::printf("whole detect(): %8.2f ms\n", detectMs);
    } else {
        std::printf("network: none (%s not loadable); pass page, param and bin to time one\n",
                    paramPath.c_str());
    }

    // A dense map, as a trained network would give it on this page.
    const cv::Mat dense = syntheticTextMap(image, g);
    size_t denseKept = 0;
    const double denseMs = medianMilliseconds([&] { denseKept = postProcess(detector, dense, g); });
    std::printf("dense map:     post-processing %7.2f ms (%zu boxes)", denseMs, denseKept);
    if (haveNetwork) std::printf("   share of a pass %5.1f %%", 100.0 * denseMs / (networkMs + denseMs));
    std::printf("\n");

    // polygonScore works on each outline's bounding box, never on the map.
    const cv::Mat denseMask = makeTextMask(dense, detector.binarizationThreshold);
    std::vector<std::vector<cv::Point>> outlines;
    cv::findContours(denseMask, outlines, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
    LargestAllocation counting;
    cv::Mat::setDefaultAllocator(&counting);
    for (const auto& outline : outlines) polygonScore(dense, outline);
    cv::Mat::setDefaultAllocator(nullptr);
    std::printf("polygonScore: largest buffer %zu bytes over %zu outlines; the map is %zu bytes\n",
                counting.largest, outlines.size(), dense.total() * dense.elemSize());
    return 0;
}
