// Helpers shared by the runtime tests: networks from text, fixtures from disk, comparison.
#ifndef RUNTIME_TESTS_TEST_UTIL_H
#define RUNTIME_TESTS_TEST_UTIL_H

#include <ncnn/net.h>

#include <string>
#include <vector>

struct NamedTensor {
    std::string name;
    ncnn::Mat mat;
};

struct FixtureCase {
    std::string name;
    std::vector<NamedTensor> inputs;
    std::vector<NamedTensor> outputs;
};

std::string fixture_path(const std::string& file);
std::vector<std::string> fixture_case_names();
// Reads <name>.io: the inputs and the expected outputs.
bool read_fixture_io(const std::string& name, FixtureCase& out);

// Loads a net from param text and a weight byte string; returns load_param's or load_model's result.
int load_net(ncnn::Net& net, const std::string& param, const std::string& weights);

// Largest |a - b| / max(1, |b|) over all scalars; -1 when the shapes differ.
double max_relative_error(const ncnn::Mat& got, const ncnn::Mat& expected);

// Little-endian float32 bytes.
std::string floats(const std::vector<float>& v);

#endif  // RUNTIME_TESTS_TEST_UTIL_H
