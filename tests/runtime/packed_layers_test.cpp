// Element-wise layers on channel-interleaved blobs: a blob whose channels are all interleaved has one
// plane, so the work is split inside the plane; operands in two packings are combined directly.
#include <gtest/gtest.h>
#include <ncnn/layer.h>
#include <ncnn/mat.h>
#include <ncnn/option.h>
#include <ncnn/paramdict.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// A plain (unpacked) blob with a distinct value at every position.
ncnn::Mat numbered(int w, int h, int c, float offset) {
    // Checks that BinaryOp, ReLU and Interp give the same values on channel-interleaved blobs as
    // on plain ones. The cases include a blob with every channel packed into one plane and
    // BinaryOp operands in two different packings. Inputs come from numbered(), expected values
    // are computed per element on plain Mats, and expectSame() unpacks each result before an exact
    // comparison. Every layer runs with four threads.
    ncnn::Mat m(w, h, c);
    for (int q = 0; q < c; q++)
        for (int i = 0; i < w * h; i++)
            m.channel(q)[i] = offset + (float)(q * 7919 + i % 1013) * 0.25f - 300.f;
    return m;
}

ncnn::Mat packed(const ncnn::Mat& m, int pack) {
    ncnn::Mat out;
    ncnn::convert_packing(m, out, pack);
    return out;
}

ncnn::Mat plain(const ncnn::Mat& m) { return packed(m, 1); }

ncnn::Option threaded() {
    ncnn::Option opt;
    opt.num_threads = 4;
    return opt;
}

// Creates the named layer and loads its params. A null result is reported as a test failure and
// returned as it is.
std::unique_ptr<ncnn::Layer> layer(const char* type, const ncnn::ParamDict& pd) {
    std::unique_ptr<ncnn::Layer> l(ncnn::create_layer(type));
    EXPECT_NE(l, nullptr);
    if (l) {
        EXPECT_EQ(l->load_param(pd), 0);
    }
    return l;
}

void expectSame(const ncnn::Mat& got, const ncnn::Mat& want) {
    // Converting to pack 1 lets a result of any packing be compared with the plain reference.
    ncnn::Mat g = plain(got);
    ASSERT_EQ(g.w, want.w);
    ASSERT_EQ(g.h, want.h);
    ASSERT_EQ(g.c, want.c);
    for (int q = 0; q < want.c; q++)
        for (int i = 0; i < want.w * want.h; i++)
            ASSERT_EQ(g.channel(q)[i], want.channel(q)[i]) << "channel " << q << " pixel " << i;
}

TEST(PackedLayersTest, BinaryOpCombinesOperandsInTwoPackings) {
    // 150 x 130 pixels: large enough that a single plane is cut into spans of uneven length.
    const int w = 150, h = 130, c = 64;
    const ncnn::Mat a = numbered(w, h, c, 1.f), b = numbered(w, h, c, -2.5f);
    ncnn::Mat want(w, h, c);
    for (int q = 0; q < c; q++)
        for (int i = 0; i < w * h; i++) want.channel(q)[i] = b.channel(q)[i] - a.channel(q)[i];

    ncnn::ParamDict pd;
    pd.set(0, 7);  // reverse subtraction: b - a, so swapped operands would show
    auto op = layer("BinaryOp", pd);
    struct Packs {
        int a, b;
    } cases[] = {{16, 64}, {64, 16}, {64, 32}, {16, 16}, {64, 64}, {1, 16}, {16, 1}};
    // The pairs include pack 1 against 16 in both orders, and packings that differ by a factor of
    // two or four.
    for (const Packs& p : cases) {
        std::vector<ncnn::Mat> bottoms = {packed(a, p.a), packed(b, p.b)}, tops(1);
        ASSERT_EQ(op->forward(bottoms, tops, threaded()), 0) << p.a << "/" << p.b;
        EXPECT_EQ(tops[0].elempack, p.a) << "the result keeps the first operand's packing";
        SCOPED_TRACE(testing::Message() << "packings " << p.a << " and " << p.b);
        expectSame(tops[0], want);
    }
}

TEST(PackedLayersTest, ScalarOperationsReachEveryValueOfASinglePlane) {
    const int w = 97, h = 211, c = 32;  // plane length not a multiple of any span
    const ncnn::Mat source = numbered(w, h, c, 0.f);
    ncnn::Mat want(w, h, c);
    for (int q = 0; q < c; q++)
        for (int i = 0; i < w * h; i++)
            want.channel(q)[i] = source.channel(q)[i] < 0.f ? 0.f : source.channel(q)[i];

    ncnn::ParamDict none;
    auto relu = layer("ReLU", none);
    ncnn::Mat m = packed(source, c);
    // With 32 channels packed by 32 the blob has a single plane of 97 x 211 = 20467 pixels, so any
    // split of the work must fall inside that plane.
    ASSERT_EQ(m.c, 1);
    ASSERT_EQ(relu->forward_inplace(m, threaded()), 0);
    expectSame(m, want);

    ncnn::ParamDict add;
    add.set(0, 0);
    add.set(1, 1);
    add.set(2, 1.5f);
    auto plus = layer("BinaryOp", add);
    ncnn::Mat sum;
    ASSERT_EQ(plus->forward(packed(source, c), sum, threaded()), 0);
    for (int q = 0; q < c; q++)
        for (int i = 0; i < w * h; i++) want.channel(q)[i] = source.channel(q)[i] + 1.5f;
    expectSame(sum, want);
}

TEST(PackedLayersTest, NearestUpscalingIsTheSameInEveryPacking) {
    const ncnn::Mat source = numbered(29, 17, 64, 3.f);
    ncnn::ParamDict pd;
    pd.set(0, 1);
    pd.set(1, 2.f);
    pd.set(2, 2.f);
    auto interp = layer("Interp", pd);
    ncnn::Mat want;
    ASSERT_EQ(interp->forward(source, want, threaded()), 0);
    ASSERT_EQ(want.w, 58);
    ASSERT_EQ(want.h, 34);
    // Every ninth channel is checked. Output (x, y) must equal source (x / 2, y / 2); for example
    // (57, 33) reads (28, 16).
    for (int q = 0; q < 64; q += 9)
        for (int y = 0; y < 34; y++)
            for (int x = 0; x < 58; x++)
                ASSERT_EQ(want.channel(q)[y * 58 + x], source.channel(q)[(y / 2) * 29 + x / 2]);
    // The same layer on packed input must keep the packing and match the plain result.
    for (int pack : {16, 64}) {
        ncnn::Mat got;
        ASSERT_EQ(interp->forward(packed(source, pack), got, threaded()), 0);
        EXPECT_EQ(got.elempack, pack);
        SCOPED_TRACE(testing::Message() << "packing " << pack);
        expectSame(got, want);
    }
}

}  // namespace
