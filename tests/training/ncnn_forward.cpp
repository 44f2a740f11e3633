// Runs a param/bin pair once through the ncnn runtime: reads a raw float32
// input of C x H x W (planar) and writes the "out0" blob as raw float32,
// prefixed by its w, h, c as int32. Used by the training export checks.
//
//   ncnn_forward net.param net.bin input.f32 C H W output.f32
#include <ncnn/net.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

bool readInput(const char* path, ncnn::Mat& in) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    bool ok = true;
    for (int q = 0; q < in.c && ok; ++q) {
        float* plane = in.channel(q);
        const size_t n = static_cast<size_t>(in.w) * in.h;
        ok = std::fread(plane, sizeof(float), n, f) == n;
    }
    std::fclose(f);
    return ok;
}

bool writeOutput(const char* path, const ncnn::Mat& out) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    const int32_t shape[3] = {out.w, out.h, out.c};
    bool ok = std::fwrite(shape, sizeof(shape), 1, f) == 1;
    for (int q = 0; q < out.c && ok; ++q) {
        const float* plane = out.channel(q);
        const size_t n = static_cast<size_t>(out.w) * out.h;
        ok = std::fwrite(plane, sizeof(float), n, f) == n;
    }
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 8) {
        std::fprintf(stderr, "usage: %s net.param net.bin input.f32 C H W output.f32\n", argv[0]);
        return 2;
    }
    ncnn::Net net;
    if (net.load_param(argv[1]) != 0 || net.load_model(argv[2]) != 0) {
        std::fprintf(stderr, "cannot load %s / %s\n", argv[1], argv[2]);
        return 1;
    }
    const int c = std::atoi(argv[4]), h = std::atoi(argv[5]), w = std::atoi(argv[6]);
    ncnn::Mat in(w, h, c);
    if (c <= 0 || h <= 0 || w <= 0 || !readInput(argv[3], in)) {
        std::fprintf(stderr, "cannot read input %s\n", argv[3]);
        return 1;
    }
    ncnn::Extractor ex = net.create_extractor();
    ncnn::Mat out;
    if (ex.input("in0", in) != 0 || ex.extract("out0", out) != 0 || out.empty()) {
        std::fprintf(stderr, "network run failed\n");
        return 1;
    }
    if (!writeOutput(argv[7], out)) {
        std::fprintf(stderr, "cannot write %s\n", argv[7]);
        return 1;
    }
    return 0;
}
