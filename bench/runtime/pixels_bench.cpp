// Times the three calls that turn a decoded page into the network input: resize with the BGR->RGB swap,
// the constant border up to a multiple of 32, and mean/scale normalisation.
//
//   pixels_bench [runs]               one fresh process per page size, prints a table in milliseconds
//   pixels_bench --one W H [runs]     the same for one W x H page, in this process
//
// "cold" is the first call in a fresh process: fresh memory is faulted in and the thread pool starts;
// "warm" is the median of the following runs.
#include <ncnn/mat.h>
#include <ncnn/option.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

struct Geometry {
    int scaledWidth, scaledHeight, top, bottom, left, right;
};

// The detector's input size: the longer side becomes 1280, both sides padded to a multiple of 32.
Geometry detectorGeometry(int width, int height) {
    const bool wide = width > height;
    const float factor = 1280.0f / (float)(wide ? width : height);
    const float shorter = (float)(wide ? height : width) * factor;
    Geometry g;
    g.scaledWidth = wide ? 1280 : (int)shorter;
    g.scaledHeight = wide ? (int)shorter : 1280;
    const int padWidth = (g.scaledWidth + 31) / 32 * 32 - g.scaledWidth;
    const int padHeight = (g.scaledHeight + 31) / 32 * 32 - g.scaledHeight;
    g.left = padWidth / 2;
    g.right = padWidth - g.left;
    g.top = padHeight / 2;
    g.bottom = padHeight - g.top;
    return g;
}

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Times {
    double resize, border, normalize;
};

Times runOnce(const std::vector<unsigned char>& image, int width, int height, const Geometry& g) {
    static const float mean[3] = {123.675f, 116.28f, 103.53f};
    static const float scale[3] = {0.017124753f, 0.017507004f, 0.017429193f};
    Times t;
    Clock::time_point start = Clock::now();
    ncnn::Mat input = ncnn::Mat::from_pixels_resize(image.data(), ncnn::Mat::PIXEL_BGR2RGB, width, height,
                                                    g.scaledWidth, g.scaledHeight);
    t.resize = msSince(start);
    start = Clock::now();
    ncnn::Mat padded;
    ncnn::copy_make_border(input, padded, g.top, g.bottom, g.left, g.right, ncnn::BORDER_CONSTANT, 0.0f,
                           ncnn::Option());
    t.border = msSince(start);
    start = Clock::now();
    padded.substract_mean_normalize(mean, scale);
    t.normalize = msSince(start);
    if (input.empty() || padded.empty()) {
        fprintf(stderr, "pixels_bench: a call returned an empty blob\n");
        exit(1);
    }
    return t;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int runOne(int width, int height, int runs) {
    std::vector<unsigned char> image((size_t)width * height * 3);
    unsigned int state = 12345u;
    for (unsigned char& px : image) {
        state = state * 1664525u + 1013904223u;
        px = (unsigned char)(state >> 24);
    }
    const Geometry g = detectorGeometry(width, height);
    const Times cold = runOnce(image, width, height, g);
    std::vector<double> resize, border, normalize;
    for (int i = 0; i < runs; i++) {
        const Times t = runOnce(image, width, height, g);
        resize.push_back(t.resize);
        border.push_back(t.border);
        normalize.push_back(t.normalize);
    }
    printf("%4dx%-4d -> %4dx%-4d  resize %7.2f %7.2f   border %7.2f %7.2f   normalize %7.2f %7.2f\n", width,
           height, g.scaledWidth + g.left + g.right, g.scaledHeight + g.top + g.bottom, cold.resize,
           median(resize), cold.border, median(border), cold.normalize, median(normalize));
    fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && strcmp(argv[1], "--one") == 0) {
        const int width = atoi(argv[2]), height = atoi(argv[3]);
        const int runs = argc > 4 ? atoi(argv[4]) : 20;
        if (width <= 0 || height <= 0 || runs <= 0) {
            fprintf(stderr, "pixels_bench: bad size or run count\n");
            return 2;
        }
        return runOne(width, height, runs);
    }
    const std::string runs = argc > 1 ? argv[1] : "20";
    printf("milliseconds, cold (first call in a fresh process) and warm (median of %s runs), %d threads\n",
           runs.c_str(), ncnn::Option().num_threads);
    fflush(stdout);
    const char* sizes[][2] = {{"1240", "1754"}, {"2481", "3507"}};
    for (const auto& size : sizes) {
        // A fresh process per size, so that its first calls pay for fresh memory as a one-shot run does.
        const pid_t child = fork();
        if (child < 0) {
            perror("fork");
            return 1;
        }
        if (child == 0) {
            execl("/proc/self/exe", argv[0], "--one", size[0], size[1], runs.c_str(), (char*)0);
            perror("exec");
            _exit(127);
        }
        int status = 0;
        if (waitpid(child, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
    }
    return 0;
}
