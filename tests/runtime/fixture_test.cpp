// Layer and whole-network outputs against PyTorch's on the same weights (fixtures by make_fixtures.py).
#include <gtest/gtest.h>

#include "test_util.h"

namespace {

// Loads each fixture network under both run configurations below, feeds it the recorded inputs and
// compares every recorded output with the PyTorch values by maximum relative error. RunConfig
// holds the option values that are copied into ncnn::Net::opt before the param and bin files are
// loaded.
struct RunConfig {
    const char* label;
    int num_threads;
    bool packing;
    bool winograd;
    bool lightmode;
};

const RunConfig kConfigs[] = {
    {"default", 4, true, true, true},
    {"single_thread_unpacked", 1, false, false, false},
};

class FixtureTest : public ::testing::TestWithParam<std::string> {};

TEST_P(FixtureTest, MatchesPyTorch) {
    FixtureCase fc;
    ASSERT_TRUE(read_fixture_io(GetParam(), fc)) << "cannot read fixture " << GetParam();
    // Each configuration builds a fresh Net, because the options have to be set before load_param
    // and load_model run.
    for (const RunConfig& cfg : kConfigs) {
        SCOPED_TRACE(cfg.label);
        ncnn::Net net;
        net.opt.num_threads = cfg.num_threads;
        net.opt.use_packing_layout = cfg.packing;
        net.opt.use_winograd_convolution = cfg.winograd;
        net.opt.lightmode = cfg.lightmode;
        ASSERT_EQ(net.load_param(fixture_path(GetParam() + ".param").c_str()), 0);
        ASSERT_EQ(net.load_model(fixture_path(GetParam() + ".bin").c_str()), 0);
        ncnn::Extractor ex = net.create_extractor();
        for (const NamedTensor& in : fc.inputs) ASSERT_EQ(ex.input(in.name.c_str(), in.mat), 0);
        for (const NamedTensor& expected : fc.outputs) {
            ncnn::Mat out;
            ASSERT_EQ(ex.extract(expected.name.c_str(), out), 0);
            double err = max_relative_error(out, expected.mat);
            // This check fails only for a negative error; the message then prints both shapes and
            // ranks.
            EXPECT_GE(err, 0) << "shape " << out.w << "x" << out.h << "x" << out.c << " (dims " << out.dims
                              << "), expected " << expected.mat.w << "x" << expected.mat.h << "x"
                              << expected.mat.c << " (dims " << expected.mat.dims << ")";
            EXPECT_LE(err, 1e-4);
        }
    }
}

// There is one test instance per name from fixture_case_names(), and each is named after its
// fixture so a failure shows which file broke.
INSTANTIATE_TEST_SUITE_P(PyTorchReference, FixtureTest, ::testing::ValuesIn(fixture_case_names()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
