// BinaryOp (40): element-wise a (op) b with the runtime's outer-axis broadcasting, or a (op) scalar.
#include <math.h>

#include <algorithm>

#include "../layer_registry.h"
#include "axis_view.h"
#include "elementwise.h"

namespace ncnn {

// op_type selects the operation. Ops 7, 8, 9, 11, 13 and 16 are the forms with swapped operands.
// Every value past 17 falls to the default, so op 18, the highest that load_param accepts, is
// remainderf(b, a).
static float binary(int op, float a, float b) {
    switch (op) {
        case 0:
            return a + b;
        case 1:
            return a - b;
        case 2:
            return a * b;
        case 3:
            return a / b;
        case 4:
            return std::max(a, b);
        case 5:
            return std::min(a, b);
        case 6:
            return powf(a, b);
        case 7:
            return b - a;
        case 8:
            return b / a;
        case 9:
            return powf(b, a);
        case 10:
            return atan2f(a, b);
        case 11:
            return atan2f(b, a);
        case 12:
            return fmodf(a, b);
        case 13:
            return fmodf(b, a);
        case 14:
            return logf(expf(a) + expf(b));
        case 15:
            return floorf(a / b);
        case 16:
            return floorf(b / a);
        case 17:
            return remainderf(a, b);
        default:
            return remainderf(b, a);
    }
}

// The lower-rank operand's axes aligned to the higher rank: to the outer axes, except that a 1-D
// operand whose length is not the outermost size runs along w.
static AxisView align(const AxisView& x, const AxisView& y) {
    // An operand of equal or higher rank keeps its own view unchanged.
    if (x.rank >= y.rank) return x;
    AxisView v;
    v.rank = y.rank;
    for (int i = 0; i < 4; i++) v.set(i, 1, 0);
    // Example: a 1-D operand of length 8 against a 3-D blob with c 8 aligns to c. Against c 3, h
    // 5, w 8 it runs along w instead. All unused axes get size 1, which forward later turns into
    // stride 0.
    if (x.rank == 1 && x.size[0] != y.size[0]) {
        v.set(y.rank - 1, x.size[0], x.stride[0]);
        return v;
    }
    for (int i = 0; i < x.rank; i++) v.set(i, x.size[i], x.stride[i]);
    return v;
}

// Element-wise layer. with_scalar selects the one-input path against the stored b. Otherwise two
// inputs are combined through one of three paths, chosen by shape and packing.
class BinaryOp : public Layer {
public:
    BinaryOp() { support_packing = true; }
    int load_param(const ParamDict& pd) override {
        op_type = pd.get(0, 0);
        with_scalar = pd.get(1, 0);
        b = pd.get(2, 0.f);
        // Setting one_blob_only from with_scalar makes Layer::forward's vector entry reach the
        // single-blob overload only in scalar mode.
        one_blob_only = with_scalar != 0;
        return op_type >= 0 && op_type <= 18 ? 0 : -1;
    }
    using Layer::forward;

    int forward(const Mat& a, Mat& out, const Option& opt) const override {
        out.create_like(a, opt.blob_allocator);
        if (out.empty()) return -100;
        // n counts the floats of one channel group including packed lanes, so the flat loop covers
        // each group whatever its packing. The output is shaped like a, so both share packing.
        const size_t n = (size_t)a.w * a.h * a.d * a.elempack;
        const size_t a_step = a.cstep * a.elempack, o_step = out.cstep * out.elempack;
        const float* pa = a;
        float* po = out;
        const int op = op_type;
        const float scalar = b;
        for_each_span(a.c, n, opt, [=](int q, size_t begin, size_t end) {
            const float* p = pa + a_step * q;
            float* o = po + o_step * q;
            for (size_t i = begin; i < end; i++) o[i] = binary(op, p[i], scalar);
        });
        return 0;
    }

    int forward(const std::vector<Mat>& bottom_blobs, std::vector<Mat>& top_blobs,
                const Option& opt) const override {
        // Scalar mode goes through Layer::forward, which demands exactly one input and one output.
        if (with_scalar) return Layer::forward(bottom_blobs, top_blobs, opt);
        if (bottom_blobs.size() != 2 || top_blobs.size() != 1) return -100;
        const Mat& a0 = bottom_blobs[0];
        Mat b0 = bottom_blobs[1];
        Mat& out = top_blobs[0];
        // Same shape in another packing: b is read in its own packing, without a converted copy.
        if (a0.dims == 3 && b0.dims == 3 && a0.elempack != b0.elempack && a0.w == b0.w && a0.h == b0.h &&
            a0.c * a0.elempack == b0.c * b0.elempack && a0.elemsize / a0.elempack == 4 &&
            b0.elemsize / b0.elempack == 4)
            return forward_same_shape_mixed_packing(a0, b0, out, opt);
        // With identical shape and packing, the floats at each position pair up directly.
        if (a0.dims == b0.dims && a0.w == b0.w && a0.h == b0.h && a0.d == b0.d && a0.c == b0.c &&
            a0.elempack == b0.elempack)
            return forward_same_shape(a0, b0, out, opt);

        // All other cases are broadcast on unpacked forms, so AxisView strides describe plain
        // element positions.
        Mat a, bb;
        convert_packing(a0, a, 1, opt);
        convert_packing(b0, bb, 1, opt);
        if (a.empty() || bb.empty() || a.elempack != 1 || bb.elempack != 1) return -100;
        AxisView va = AxisView::of(a), vb = AxisView::of(bb);
        AxisView xa = align(va, vb), xb = align(vb, va);
        int rank = std::max(va.rank, vb.rank);
        int size[4];
        for (int i = 0; i < 4; i++) {
            // Each aligned axis must match or be 1 in one operand. For example, (3,1,8) with
            // (3,5,8) gives (3,5,8), while 4 against 5 returns -100.
            if (xa.size[i] != xb.size[i] && xa.size[i] != 1 && xb.size[i] != 1) return -100;
            size[i] = std::max(xa.size[i], xb.size[i]);
        }
        create_by_axes(out, rank, size, opt.blob_allocator);
        if (out.empty()) return -100;
        AxisView vo = AxisView::of(out);
        // Broadcast axes read the same element again: stride 0.
        for (int i = 0; i < 4; i++) {
            if (xa.size[i] == 1) xa.stride[i] = 0;
            if (xb.size[i] == 1) xb.stride[i] = 0;
        }
        const float* pa = a;
        const float* pb = bb;
        float* po = out;
        int op = op_type;
#pragma omp parallel for num_threads(opt.num_threads)
        // Only the outermost axis is split across threads. The innermost w axis runs in the inner
        // loop, and the other offsets are computed per row.
        for (int i0 = 0; i0 < size[0]; i0++)
            for (int i1 = 0; i1 < size[1]; i1++)
                for (int i2 = 0; i2 < size[2]; i2++) {
                    size_t oa = i0 * xa.stride[0] + i1 * xa.stride[1] + i2 * xa.stride[2];
                    size_t ob = i0 * xb.stride[0] + i1 * xb.stride[1] + i2 * xb.stride[2];
                    size_t oo = i0 * vo.stride[0] + i1 * vo.stride[1] + i2 * vo.stride[2];
                    for (int i3 = 0; i3 < size[3]; i3++)
                        po[oo + i3 * vo.stride[3]] =
                            binary(op, pa[oa + i3 * xa.stride[3]], pb[ob + i3 * xb.stride[3]]);
                }
        return 0;
    }

    int op_type = 0;
    int with_scalar = 0;
    float b = 0.f;

private:
    // Add and multiply get dedicated loops; every other op calls binary per element.
    int forward_same_shape(const Mat& a, const Mat& bm, Mat& out, const Option& opt) const {
        out.create_like(a, opt.blob_allocator);
        if (out.empty()) return -100;
        const size_t n = (size_t)a.w * a.h * a.d * a.elempack;
        const size_t a_step = a.cstep * a.elempack, b_step = bm.cstep * bm.elempack,
                     o_step = out.cstep * out.elempack;
        const float* pa = a;
        const float* pb = bm;
        float* po = out;
        const int op = op_type;
        for_each_span(a.c, n, opt, [=](int q, size_t begin, size_t end) {
            const float* p = pa + a_step * q;
            const float* r = pb + b_step * q;
            float* o = po + o_step * q;
            if (op == 0)
                for (size_t i = begin; i < end; i++) o[i] = p[i] + r[i];
            else if (op == 2)
                for (size_t i = begin; i < end; i++) o[i] = p[i] * r[i];
            else
                for (size_t i = begin; i < end; i++) o[i] = binary(op, p[i], r[i]);
        });
        return 0;
    }

    // a and b hold the same channels and pixels in two packings; the result takes a's packing.
    int forward_same_shape_mixed_packing(const Mat& a, const Mat& bm, Mat& out, const Option& opt) const {
        out.create_like(a, opt.blob_allocator);
        if (out.empty()) return -100;
        const int pa_pack = a.elempack, pb_pack = bm.elempack;
        const int run = pa_pack < pb_pack ? pa_pack : pb_pack;  // channels adjacent in both layouts
        const size_t pixels = (size_t)a.w * a.h;
        const size_t a_step = a.cstep * pa_pack, b_step = bm.cstep * pb_pack, o_step = out.cstep * pa_pack;
        const float* pa = a;
        const float* pb = bm;
        float* po = out;
        const int op = op_type;
        auto combine = [=](auto fn) {
            for_each_span(a.c, pixels, opt, [=](int q, size_t begin, size_t end) {
                // When a has the wider packing, its group is split into runs of b's packing, each
                // run read from a different b group.
                for (int k0 = 0; k0 < pa_pack; k0 += run) {
                    const int channel = q * pa_pack + k0;
                    const float* p = pa + a_step * q + k0;
                    // Example: a pack 4 and b pack 16 give run 4, and a's group 5 holds channels
                    // 20–23. Those are found in b's group 1 at lane 4, with pixel i of the run at
                    // r[i*16+k].
                    const float* r = pb + b_step * (channel / pb_pack) + channel % pb_pack;
                    float* o = po + o_step * q + k0;
                    for (size_t i = begin; i < end; i++)
                        for (int k = 0; k < run; k++)
                            o[i * pa_pack + k] = fn(p[i * pa_pack + k], r[i * pb_pack + k]);
                }
            });
        };
        if (op == 0)
            combine([](float x, float y) { return x + y; });
        else
            combine([op](float x, float y) { return binary(op, x, y); });
        return 0;
    }
};

DEFINE_LAYER_CREATOR(BinaryOp)

}  // namespace ncnn
