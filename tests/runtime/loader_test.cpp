// Loading param and bin files: accepted forms, and malformed files rejected with one message.
#include <gtest/gtest.h>

#include <algorithm>

#include "test_util.h"

namespace {

// Checks the param and bin loaders through load_net. Text variants and weight encodings must load
// and give the same 2x + 0.5 result. Malformed files must fail, leave an empty net and print
// exactly one stderr line. Missing files, and a model loaded before any param, must also fail.
// kConvNet is a 3x3x1 input feeding a 1x1 single-output convolution, so every output equals weight
// * input + bias.
const char* kConvNet =
    "7767517\n"
    "2 2\n"
    "Input in0 0 1 in0 0=3 1=3 2=1\n"
    "Convolution conv 1 1 in0 out0 0=1 1=1 5=1 6=1\n";

// 1x1 convolution, weight 2, bias 0.5: out = 2 x + 0.5.
std::string conv_weights() { return std::string(4, '\0') + floats({2.f, 0.5f}); }

// Feeds a 3x3x1 blob filled with x and returns the first output value. A failed extract returns
// -1e30 so that the value checks fail instead of reading an empty Mat.
float run_single_value(ncnn::Net& net, float x) {
    ncnn::Mat in(3, 3, 1);
    in.fill(x);
    ncnn::Extractor ex = net.create_extractor();
    ex.input("in0", in);
    ncnn::Mat out;
    if (ex.extract("out0", out) != 0) return -1e30f;
    return out[0];
}

TEST(LoaderTest, AcceptsTheTextFormsWritersUse) {
    const char* variants[] = {
        // Parameters continued on the next line, CRLF line ends, tabs between tokens.
        "7767517\r\n2 2\r\nInput\tin0 0 1 in0\r\nConvolution conv 1 1 in0 out0 0=1 1=1\n 5=1 6=1\r\n",
        // Old-style array and explicit float for an int-typed key's neighbours.
        "7767517\n2 2\nInput in0 0 1 in0\nConvolution conv 1 1 in0 out0 0=1 1=1 5=1 6=1 9=3 "
        "-23310=2,-1.0,100.0\n",
        // New-style array whose first element sets the kind.
        "7767517\n2 2\nInput in0 0 1 in0\nConvolution conv 1 1 in0 out0 0=1 1=1 5=1 6=1 9=2 10=0.1,\n",
    };
    // Every variant describes the same network, so with weight 2 and bias 0.5 an input of 1 must
    // give 2 * 1 + 0.5 = 2.5.
    for (const char* param : variants) {
        ncnn::Net net;
        ASSERT_EQ(load_net(net, param, conv_weights()), 0) << param;
        EXPECT_FLOAT_EQ(run_single_value(net, 1.f), 2.5f) << param;
    }
}

TEST(LoaderTest, ReadsEveryWeightEncoding) {
    struct Case {
        const char* label;
        std::string bytes;
    } cases[] = {
        {"fp32 tag 0", std::string(4, '\0') + floats({2.f, 0.5f})},
        {"fp32 tag 0x0002C056", std::string("\x56\xC0\x02\x00", 4) + floats({2.f, 0.5f})},
        // fp16 2.0 = 0x4000, padded to 4 bytes, then the raw fp32 bias.
        {"fp16", std::string("\x47\x6B\x30\x01", 4) + std::string("\x00\x40\x00\x00", 4) + floats({0.5f})},
        {"8-bit table", std::string("\x01\x00\x00\x00", 4) + floats(std::vector<float>(256, 2.f)) +
                            std::string("\x07\x00\x00\x00", 4) + floats({0.5f})},
        {"trailing bytes ignored", std::string(4, '\0') + floats({2.f, 0.5f, 9.f, 9.f})},
    };
    // Each encoding stores weight 2 and bias 0.5. The 8-bit table holds 256 copies of 2.0, so any
    // index byte selects weight 2. Every case must therefore give 2.5 for input 1.
    for (const Case& c : cases) {
        ncnn::Net net;
        ASSERT_EQ(load_net(net, kConvNet, c.bytes), 0) << c.label;
        EXPECT_FLOAT_EQ(run_single_value(net, 1.f), 2.5f) << c.label;
    }
}

struct BadFile {
    const char* label;
    std::string param;
    std::string weights;
    const char* message;  // expected part of the one stderr line
};

class MalformedFileTest : public ::testing::TestWithParam<BadFile> {};

// Loading must return nonzero and print exactly one newline-terminated stderr line that contains
// the expected fragment. It must also leave no layers behind in the net.
TEST_P(MalformedFileTest, FailsWithOneMessage) {
    const BadFile& bad = GetParam();
    ncnn::Net net;
    // Stderr is captured around load_net alone, so only the loader's own output is counted.
    testing::internal::CaptureStderr();
    int ret = load_net(net, bad.param, bad.weights);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(ret, 0);
    EXPECT_NE(err.find(bad.message), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // A failed load must not keep any layers parsed before the error.
    EXPECT_TRUE(net.layers().empty());
}

const std::string kInput = "Input in0 0 1 in0\n";
// A zero tag word followed by weight 2 and bias 0.5, the same bytes conv_weights() builds.
const std::string kGoodWeights = std::string(4, '\0') + floats({2.f, 0.5f});

// Each case names the fragment its one stderr line must contain. Several cases share a fragment,
// so the label, which becomes the test name, tells them apart. truncated_weights supplies the
// weight but no bias. huge_weight_count gives good bytes but declares a far larger count.
INSTANTIATE_TEST_SUITE_P(
    Loader, MalformedFileTest,
    ::testing::Values(
        BadFile{"bad_magic", "7767518\n1 1\n" + kInput, "", "magic"}, BadFile{"empty", "", "", "magic"},
        BadFile{"zero_layers", "7767517\n0 1\n", "", "implausible layer count"},
        BadFile{"absurd_counts", "7767517\n2000000000 2000000000\n" + kInput, "", "implausible layer count"},
        BadFile{"unknown_type", "7767517\n2 2\n" + kInput + "Frobnicate f 1 1 in0 out0\n", "",
                "unknown layer type"},
        BadFile{"param_id_32", "7767517\n2 2\n" + kInput + "ReLU r 1 1 in0 out0 32=1\n", "", "out of range"},
        BadFile{"bad_value", "7767517\n2 2\n" + kInput + "ReLU r 1 1 in0 out0 0=1.5.5\n", "", "bad value"},
        BadFile{"disconnected_input", "7767517\n2 2\n" + kInput + "ReLU r 1 1 nowhere out0\n", "",
                "no earlier layer produces"},
        BadFile{"blob_twice", "7767517\n2 2\n" + kInput + "ReLU r 1 1 in0 in0\n", "", "produced twice"},
        BadFile{"too_many_blobs", "7767517\n2 1\n" + kInput + "ReLU r 1 1 in0 out0\n", "",
                "declared blob count"},
        BadFile{"truncated_record", "7767517\n2 2\n" + kInput + "ReLU r 1 1 in0", "", "too few blob names"},
        BadFile{"more_records", "7767517\n1 2\n" + kInput + "ReLU r 1 1 in0 out0\n", "",
                "more layer records"},
        BadFile{"wrong_blob_count", "7767517\n2 3\n" + kInput + "ReLU r 1 2 in0 a b\n", "",
                "wrong number of blobs"},
        BadFile{"weight_size_mismatch",
                "7767517\n2 2\n" + kInput + "Convolution c 1 1 in0 out0 0=2 1=3 6=10\n", "", "rejects"},
        BadFile{"depthwise_group",
                "7767517\n2 2\n" + kInput + "ConvolutionDepthWise c 1 1 in0 out0 0=3 1=1 6=3 7=2\n", "",
                "rejects"},
        BadFile{"truncated_weights", kConvNet, std::string(4, '\0') + floats({2.f}), "truncated"},
        BadFile{"truncated_tag", kConvNet, std::string(2, '\0'), "truncated"},
        BadFile{"truncated_fp16", kConvNet, std::string("\x47\x6B\x30\x01\x00", 5), "truncated"},
        BadFile{"huge_weight_count",
                "7767517\n2 2\n" + kInput + "Convolution c 1 1 in0 out0 0=1 1=1 6=2000000000\n", kGoodWeights,
                "truncated"},
        BadFile{"int8_weights", kConvNet, std::string("\x38\x4B\x0D\x00", 4) + std::string(8, '\0'), "int8"}),
    [](const ::testing::TestParamInfo<BadFile>& info) { return std::string(info.param.label); });

// A missing file fails both loaders. load_model on an empty file fails as well, because no param
// has been loaded, and its message names that order.
TEST(LoaderTest, ModelBeforeParamAndMissingFilesFail) {
    ncnn::Net net;
    testing::internal::CaptureStderr();
    EXPECT_NE(net.load_model("/nonexistent/x.bin"), 0);
    EXPECT_NE(net.load_param("/nonexistent/x.param"), 0);
    FILE* fp = tmpfile();
    EXPECT_NE(net.load_model(fp), 0);
    fclose(fp);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("no param loaded"), std::string::npos) << err;
}

}  // namespace
