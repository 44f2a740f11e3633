// Times the three calls that turn a decoded page into the network input: resize with the BGR->RGB swap,
// the constant border up to a multiple of 32, and mean/scale normalisation.
//
//   pixels_bench [processes] [runs]   prints a table in milliseconds for two page sizes
//
// "cold" is the first call in a fresh process: fresh memory is faulted in and the thread pool starts (the
// thread start is also shown apart); "warm" is the median of the following runs. Both vary a lot from run to
// run on a busy machine, hence medians over several fresh processes.
#include <ncnn/mat.h>
#include <ncnn/option.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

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

// Child process: prints the cold times, then the warm medians, as six numbers.
int runOne(int width, int height, int runs, bool threadsFirst) {
    std::vector<unsigned char> image((size_t)width * height * 3);
    unsigned int state = 12345u;
    for (unsigned char& px : image) {
        state = state * 1664525u + 1013904223u;
        px = (unsigned char)(state >> 24);
    }
    const Geometry g = detectorGeometry(width, height);
    if (threadsFirst) {
        // Starts the thread pool, to tell its start-up apart from the calls' own first-time costs.
#pragma omp parallel num_threads(ncnn::Option().num_threads)
        {
            volatile int started = 1;
            (void)started;
        }
    }
    const Times cold = runOnce(image, width, height, g);
    std::vector<double> resize, border, normalize;
    for (int i = 0; i < runs; i++) {
        const Times t = runOnce(image, width, height, g);
        resize.push_back(t.resize);
        border.push_back(t.border);
        normalize.push_back(t.normalize);
    }
    printf("%.3f %.3f %.3f %.3f %.3f %.3f\n", cold.resize, cold.border, cold.normalize, median(resize),
           median(border), median(normalize));
    return 0;
}

// Runs this program in a fresh process for one size; false if it failed.
bool runChild(const char* self, int width, int height, int runs, bool threadsFirst, Times& cold,
              Times& warm) {
    char command[512];
    snprintf(command, sizeof(command), "'%s' --one %d %d %d%s", self, width, height, runs,
             threadsFirst ? " --threads-first" : "");
    FILE* child = popen(command, "r");
    if (!child) return false;
    const int read = fscanf(child, "%lf %lf %lf %lf %lf %lf", &cold.resize, &cold.border, &cold.normalize,
                            &warm.resize, &warm.border, &warm.normalize);
    return pclose(child) == 0 && read == 6;
}

void printRow(const char* label, const std::vector<Times>& times) {
    std::vector<double> resize, border, normalize;
    for (const Times& t : times) {
        resize.push_back(t.resize);
        border.push_back(t.border);
        normalize.push_back(t.normalize);
    }
    printf("  %-34s %8.2f %8.2f %10.2f\n", label, median(resize), median(border), median(normalize));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 5 && strcmp(argv[1], "--one") == 0) {
        const int width = atoi(argv[2]), height = atoi(argv[3]), runs = atoi(argv[4]);
        if (width <= 0 || height <= 0 || runs <= 0) {
            fprintf(stderr, "pixels_bench: bad size or run count\n");
            return 2;
        }
        return runOne(width, height, runs, argc > 5 && strcmp(argv[5], "--threads-first") == 0);
    }
    const int processes = argc > 1 ? atoi(argv[1]) : 7;
    const int runs = argc > 2 ? atoi(argv[2]) : 20;
    if (processes <= 0 || runs <= 0) {
        fprintf(stderr, "usage: %s [fresh processes] [warm runs]\n", argv[0]);
        return 2;
    }
    printf(
        "milliseconds with %d threads; cold: median over %d fresh processes of the first calls;\n"
        "warm: median over the processes of the median of %d further calls\n",
        ncnn::Option().num_threads, processes, runs);
    const int sizes[][2] = {{1240, 1754}, {2481, 3507}};
    for (const auto& size : sizes) {
        const Geometry g = detectorGeometry(size[0], size[1]);
        printf("%dx%d -> %dx%d -> %dx%d%*s resize   border  normalize\n", size[0], size[1], g.scaledWidth,
               g.scaledHeight, g.scaledWidth + g.left + g.right, g.scaledHeight + g.top + g.bottom, 4, "");
        std::vector<Times> cold, coldThreadsUp, warm;
        for (int i = 0; i < processes; i++) {
            Times c, w;
            if (!runChild(argv[0], size[0], size[1], runs, false, c, w)) return 1;
            cold.push_back(c);
            warm.push_back(w);
            if (!runChild(argv[0], size[0], size[1], runs, true, c, w)) return 1;
            coldThreadsUp.push_back(c);
        }
        printRow("cold", cold);
        printRow("cold, thread pool already started", coldThreadsUp);
        printRow("warm", warm);
    }
    return 0;
}
