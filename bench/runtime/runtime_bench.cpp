// Times forward passes of a network on this runtime.
//
//   runtime_bench <param> <bin> <width> <height> <threads> [runs]
//       prints one line per run with its time in milliseconds, then the median;
//   runtime_bench <param> <bin> <width> <height> <threads> --serve
//       runs one timed forward per line read from stdin and answers with its time, so that another
//       program can interleave its own runs with ours.
#include <ncnn/net.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

namespace {

double forward_ms(const ncnn::Net& net, const ncnn::Mat& input, bool& ok) {
    auto start = std::chrono::steady_clock::now();
    ncnn::Extractor ex = net.create_extractor();
    ex.input("in0", input);
    ncnn::Mat out;
    ok = ex.extract("out0", out) == 0 && !out.empty();
    auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        fprintf(stderr, "usage: %s <param> <bin> <width> <height> <threads> [runs|--serve]\n", argv[0]);
        return 2;
    }
    ncnn::Net net;
    net.opt.num_threads = atoi(argv[5]);
    if (net.load_param(argv[1]) != 0 || net.load_model(argv[2]) != 0) return 1;
    int width = atoi(argv[3]), height = atoi(argv[4]);
    ncnn::Mat input(width, height, 3);
    // Values of a normalised image; the cost does not depend on them.
    for (int q = 0; q < 3; q++)
        for (int i = 0; i < width * height; i++) input.channel(q)[i] = (float)((i * 7 + q * 3) % 255) / 64.f - 2.f;

    bool ok = true;
    forward_ms(net, input, ok);  // first run builds the per-shape primitives
    if (!ok) {
        fprintf(stderr, "forward pass failed\n");
        return 1;
    }
    if (argc > 6 && strcmp(argv[6], "--serve") == 0) {
        std::string line;
        while (std::getline(std::cin, line)) {
            double ms = forward_ms(net, input, ok);
            printf("%s %.3f\n", ok ? "ok" : "failed", ms);
            fflush(stdout);
        }
        return 0;
    }
    int runs = argc > 6 ? atoi(argv[6]) : 10;
    std::vector<double> times;
    for (int i = 0; i < runs; i++) {
        times.push_back(forward_ms(net, input, ok));
        printf("run %d: %.2f ms\n", i, times.back());
    }
    std::sort(times.begin(), times.end());
    printf("median: %.2f ms\n", times[times.size() / 2]);
    return ok ? 0 : 1;
}
