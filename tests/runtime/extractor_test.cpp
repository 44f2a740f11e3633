// Extractor behaviour: names, missing inputs, light mode, lifetimes and options.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "test_util.h"

namespace {

// in0 -> ReLU -> mid -> Convolution (x2 + 0.5) -> out0; a second branch keeps mid alive for "side".
const char* kChainNet =
    "7767517\n"
    "4 5\n"
    "Input in0 0 1 in0\n"
    "ReLU relu 1 1 in0 mid\n"
    "Split split 1 2 mid mid_a mid_b\n"
    "Convolution conv 1 1 mid_a out0 0=1 1=1 5=1 6=1\n";

// Each test gets a net loaded from kChainNet, with a zero tag word before weight 2 and bias 0.5.
// The input is 4 x 3 with one channel and holds -5 to 6, so ReLU zeroes its first five values.
class ExtractorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(load_net(net, kChainNet, std::string(4, '\0') + floats({2.f, 0.5f})), 0);
        input.create(4, 3, 1);
        for (int i = 0; i < 12; i++) input[i] = (float)i - 5.f;
    }
    ncnn::Net net;
    ncnn::Mat input;
};

// Bad names make both input and extract return -1, and so does a null blob name. The preset output
// width of 7 shows that out is left untouched. Stderr is captured so the logged name can be
// checked.
TEST_F(ExtractorTest, UnknownNamesFailAndLeaveTheOutputAlone) {
    ncnn::Extractor ex = net.create_extractor();
    testing::internal::CaptureStderr();
    EXPECT_EQ(ex.input("nope", input), -1);
    ASSERT_EQ(ex.input("in0", input), 0);
    ncnn::Mat out(7);
    EXPECT_EQ(ex.extract("nope", out), -1);
    EXPECT_EQ(out.w, 7);
    EXPECT_EQ(ex.extract((const char*)0, out), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("nope"), std::string::npos);
}

// Extracting before any input is set must fail and log the missing blob in0.
TEST_F(ExtractorTest, MissingInputIsAnErrorNotACrash) {
    ncnn::Extractor ex = net.create_extractor();
    ncnn::Mat out;
    testing::internal::CaptureStderr();
    EXPECT_NE(ex.extract("out0", out), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("in0"), std::string::npos);
}

// Two channels don't match the convolution's single-plane weight count; stderr is captured only to
// keep the log quiet.
TEST_F(ExtractorTest, WrongInputShapeIsAnError) {
    ncnn::Extractor ex = net.create_extractor();
    ncnn::Mat two_channels(4, 3, 2);
    two_channels.fill(1.f);
    ex.input("in0", two_channels);
    ncnn::Mat out;
    testing::internal::CaptureStderr();
    EXPECT_NE(ex.extract("out0", out), 0);
    testing::internal::GetCapturedStderr();
}

// Light mode must still hand out mid after out0 has been computed, and neither mode may change the
// caller's input in place.
TEST_F(ExtractorTest, LightModeStillServesIntermediatesAndKeepsTheCallersInput) {
    for (bool light : {true, false}) {
        ncnn::Extractor ex = net.create_extractor();
        ex.set_light_mode(light);
        ex.input("in0", input);
        ncnn::Mat out, mid;
        ASSERT_EQ(ex.extract("out0", out), 0);
        ASSERT_EQ(ex.extract("mid", mid), 0);
        for (int i = 0; i < 12; i++) {
            float relu = std::max((float)i - 5.f, 0.f);
            EXPECT_EQ(mid[i], relu);
            EXPECT_FLOAT_EQ(out[i], relu * 2.f + 0.5f);
            EXPECT_EQ(input[i], (float)i - 5.f);
        }
    }
}

// The output must stay readable after its net and extractor are gone: input value 6 gives 6 * 2 +
// 0.5.
TEST_F(ExtractorTest, OutputOutlivesNetAndExtractor) {
    ncnn::Mat out;
    {
        ncnn::Net local;
        ASSERT_EQ(load_net(local, kChainNet, std::string(4, '\0') + floats({2.f, 0.5f})), 0);
        ncnn::Extractor ex = local.create_extractor();
        ex.input("in0", input);
        ASSERT_EQ(ex.extract("out0", out), 0);
    }
    EXPECT_FLOAT_EQ(out[11], 6.f * 2.f + 0.5f);
}

// Four threads share one net, each with its own single-threaded extractor and its own result slot;
// -1 marks a failed extract. Inputs filled with t pass through ReLU unchanged, so each thread
// expects 2t + 0.5.
TEST_F(ExtractorTest, ExtractorsOnSeveralThreadsAgree) {
    std::vector<float> results(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&, t] {
            ncnn::Extractor ex = net.create_extractor();
            ex.set_num_threads(1);
            ncnn::Mat in(4, 3, 1);
            in.fill((float)t);
            ex.input("in0", in);
            ncnn::Mat out;
            results[t] = ex.extract("out0", out) == 0 ? out[3] : -1.f;
        });
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < 4; t++) EXPECT_FLOAT_EQ(results[t], t * 2.f + 0.5f);
}

TEST(OptionTest, DefaultsFollowTheLibrary) {
    ncnn::Option opt;
    EXPECT_TRUE(opt.lightmode);
    EXPECT_FALSE(opt.use_vulkan_compute);
    EXPECT_GE(opt.num_threads, 1);
    EXPECT_TRUE(opt.use_packing_layout);
    EXPECT_TRUE(opt.use_winograd_convolution);
    EXPECT_EQ(opt.blob_allocator, nullptr);
}

}  // namespace
