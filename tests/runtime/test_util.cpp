/*
 * Loads fixtures and networks for the runtime tests and measures how far results stray from
 * expectations. fixture_case_names lists the case names, and read_fixture_io turns a case's binary
 * .io file into named input and expected-output tensors, one record at a time, through
 * read_tensor. load_net builds a Net from param text and an in-memory weight blob.
 * max_relative_error scores a produced Mat against an expected one. floats packs float vectors
 * into the kind of byte string load_net takes as weights.
 */
#include "test_util.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <fstream>

std::string fixture_path(const std::string& file) { return std::string(RUNTIME_FIXTURE_DIR) + "/" + file; }

std::vector<std::string> fixture_case_names() {
    std::vector<std::string> names;
    std::ifstream list(fixture_path("cases.txt"));
    std::string line;
    // Empty lines are skipped. If cases.txt cannot be opened, getline fails at once and the list
    // comes back empty, the same as for an empty file.
    while (std::getline(list, line))
        if (!line.empty()) names.push_back(line);
    return names;
}

// Record layout: an int32 name length (1..255), the name bytes, four int32s (dims, w, h, c), then
// c planes of w*h float32. Returns false on any short read or bad length.
static bool read_tensor(FILE* fp, NamedTensor& t) {
    int len = 0;
    if (fread(&len, 4, 1, fp) != 1 || len <= 0 || len > 255) return false;
    t.name.resize(len);
    int shape[4];
    if (fread(&t.name[0], 1, len, fp) != (size_t)len || fread(shape, 4, 4, fp) != 4) return false;
    int dims = shape[0], w = shape[1], h = shape[2], c = shape[3];
    // For dims 1 and 2 the loop below still uses the stored h and c, so those records carry 1
    // there. For example, 8 floats are stored as dims=1, w=8, h=1, c=1 and read as one plane of 8.
    if (dims == 1)
        t.mat.create(w);
    else if (dims == 2)
        t.mat.create(w, h);
    else
        t.mat.create(w, h, c);
    for (int q = 0; q < c; q++)
        if (fread(t.mat.channel(q).data, 4, (size_t)w * h, fp) != (size_t)w * h) return false;
    return true;
}

bool read_fixture_io(const std::string& name, FixtureCase& out) {
    out.name = name;
    FILE* fp = fopen(fixture_path(name + ".io").c_str(), "rb");
    if (!fp) return false;
    int counts[2];
    bool ok = fread(counts, 4, 2, fp) == 2;
    // The first counts[0] records are inputs and the rest are outputs. A record whose read failed
    // is still appended before the loop stops, so on false the case may be partly filled.
    for (int i = 0; ok && i < counts[0] + counts[1]; i++) {
        NamedTensor t;
        ok = read_tensor(fp, t);
        (i < counts[0] ? out.inputs : out.outputs).push_back(t);
    }
    fclose(fp);
    return ok;
}

int load_net(ncnn::Net& net, const std::string& param, const std::string& weights) {
    int ret = net.load_param_mem(param.c_str());
    if (ret != 0) return ret;
    // The stream reads straight from the string's bytes, which stay alive until the fclose below.
    FILE* fp = fmemopen((void*)weights.data(), weights.size(), "rb");
    if (!fp) {
        // fmemopen refuses an empty buffer: an empty file behaves the same.
        fp = tmpfile();
    }
    // Whichever stream is used, it is closed before returning, whatever load_model returned.
    ret = net.load_model(fp);
    fclose(fp);
    return ret;
}

double max_relative_error(const ncnn::Mat& got, const ncnn::Mat& expected) {
    // Packed layouts (elempack other than 1) are refused with -1 along with shape mismatches,
    // since the loop below assumes one float per element.
    if (got.dims != expected.dims || got.w != expected.w || got.h != expected.h || got.c != expected.c ||
        got.elempack != 1)
        return -1;
    double worst = 0;
    for (int q = 0; q < got.c; q++) {
        const float* a = got.channel(q);
        const float* b = expected.channel(q);
        for (int i = 0; i < got.w * got.h; i++) {
            // Below |b| = 1 this is an absolute error and above it a relative one. For example,
            // b=0.5, a=0.52 gives 0.02, while b=100, a=101 gives 0.01.
            double err = fabs((double)a[i] - b[i]) / std::max(1.0, fabs((double)b[i]));
            // A NaN err fails the <= test and is stored. Once worst is NaN, every later comparison
            // fails too, so NaN is what gets returned.
            if (!(err <= worst)) worst = err;  // NaN counts as the worst
        }
    }
    return worst;
}

std::string floats(const std::vector<float>& v) {
    // Copies the vector's memory as is, 4 bytes per float; for example, 3 floats give a 12-byte
    // string.
    return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(float));
}
