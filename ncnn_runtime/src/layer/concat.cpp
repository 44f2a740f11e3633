// Concat (5): joins inputs along one axis (0 = outermost).
#include <string.h>

#include "../layer_registry.h"
#include "axis_view.h"

namespace ncnn {

// Joins inputs along axis by one of three paths: pixel interleaving for single-group fp32 blobs,
// whole-group copies when each input's channel count is a multiple of 16, or a strided copy of
// unpacked forms.
class Concat : public Layer {
public:
    Concat() { support_packing = true; }
    int load_param(const ParamDict& pd) override {
        axis = pd.get(0, 0);
        // A negative axis counts from the last and is resolved against the first input's rank; for
        // example, -1 on a 3-D blob is w.
        return axis >= -4 && axis <= 3 ? 0 : -1;
    }
    using Layer::forward;
    int forward(const std::vector<Mat>& bottom_blobs, std::vector<Mat>& top_blobs,
                const Option& opt) const override {
        if (bottom_blobs.empty() || top_blobs.size() != 1) return -100;
        const Mat& first = bottom_blobs[0];
        int rank = first.dims;
        int ax = axis < 0 ? axis + rank : axis;
        if (ax < 0 || ax >= rank) return -100;

        // Channel concatenation of pixel-major (nhwc) blobs: each output pixel takes every input's pixel in
        // turn.
        bool pixel_major = rank == 3 && ax == 0 && opt.use_packing_layout;
        // Every input must hold all its channels in one fp32 packed group (c 1) with the same w
        // and h, so each pixel's channels are contiguous.
        for (const Mat& m : bottom_blobs)
            pixel_major &=
                m.dims == 3 && m.c == 1 && m.w == first.w && m.h == first.h && m.elemsize == 4u * m.elempack;
        if (pixel_major) return concat_pixels(bottom_blobs, top_blobs[0], opt);

        // Channel concatenation where every input splits into whole groups of 16 channels: inputs are brought
        // to that packing and whole packed channels are copied.
        bool groups_of_16 = rank == 3 && ax == 0 && opt.use_packing_layout;
        // Example: 32 channels at pack 4 and 16 at pack 1 both qualify. At pack 16 they become 2
        // and 1 groups, giving 3 output groups.
        for (const Mat& m : bottom_blobs) groups_of_16 &= m.dims == 3 && (m.c * m.elempack) % 16 == 0;
        if (groups_of_16) {
            std::vector<Mat> packed(bottom_blobs.size());
            for (size_t i = 0; i < packed.size(); i++) {
                convert_packing(bottom_blobs[i], packed[i], 16, opt);
                if (packed[i].empty() || packed[i].elempack != 16) return -100;
            }
            return concat_channels(packed, top_blobs[0], opt);
        }

        std::vector<Mat> in(bottom_blobs.size());
        for (size_t i = 0; i < in.size(); i++) {
            convert_packing(bottom_blobs[i], in[i], 1, opt);
            if (in[i].empty() || in[i].elempack != 1 || in[i].dims != rank) return -100;
        }
        AxisView v0 = AxisView::of(in[0]);
        int size[4];
        for (int i = 0; i < 4; i++) size[i] = v0.size[i];
        // The joined axis sums over inputs; every other axis must equal the first input's.
        size[ax] = 0;
        for (const Mat& m : in) {
            AxisView v = AxisView::of(m);
            for (int i = 0; i < rank; i++)
                if (i != ax && v.size[i] != v0.size[i]) return -100;
            size[ax] += v.size[ax];
        }
        Mat& out = top_blobs[0];
        create_by_axes(out, rank, size, opt.blob_allocator);
        if (out.empty()) return -100;
        AxisView vo = AxisView::of(out);
        int offset = 0;
        for (const Mat& m : in) {
            AxisView v = AxisView::of(m);
            const float* src = m;
            // Each input starts offset positions along the axis; for example, joining widths 3 and
            // 5 places the second input from column 3.
            float* dst = (float*)out.data + offset * vo.stride[ax];
            for (int i0 = 0; i0 < v.size[0]; i0++)
                for (int i1 = 0; i1 < v.size[1]; i1++)
                    for (int i2 = 0; i2 < v.size[2]; i2++) {
                        const float* s = src + i0 * v.stride[0] + i1 * v.stride[1] + i2 * v.stride[2];
                        float* o = dst + i0 * vo.stride[0] + i1 * vo.stride[1] + i2 * vo.stride[2];
                        for (int i3 = 0; i3 < v.size[3]; i3++) o[i3 * vo.stride[3]] = s[i3 * v.stride[3]];
                    }
            offset += v.size[ax];
        }
        return 0;
    }

    int axis = 0;

private:
    int concat_pixels(const std::vector<Mat>& in, Mat& out, const Option& opt) const {
        int channels = 0;
        for (const Mat& m : in) channels += m.elempack;
        // One group whose pack is the total channel count, so each pixel is channels floats wide.
        // For example, packs 4 and 8 give 12 floats, with the first input in floats 0–3.
        out.create(in[0].w, in[0].h, 1, (size_t)4u * channels, channels, opt.blob_allocator);
        if (out.empty()) return -100;
        int pixels = in[0].w * in[0].h;
        float* o = out;
#pragma omp parallel for num_threads(opt.num_threads)
        for (int i = 0; i < pixels; i++) {
            float* dst = o + (size_t)i * channels;
            for (const Mat& m : in) {
                memcpy(dst, (const float*)m.data + (size_t)i * m.elempack, m.elempack * sizeof(float));
                dst += m.elempack;
            }
        }
        return 0;
    }

    int concat_channels(const std::vector<Mat>& in, Mat& out, const Option& opt) const {
        const Mat& a = in[0];
        int channels = 0;
        for (const Mat& m : in) {
            if (m.w != a.w || m.h != a.h || m.d != a.d) return -100;
            channels += m.c;
        }
        out.create(a.w, a.h, a.d, channels, a.elemsize, a.elempack, opt.blob_allocator);
        if (out.empty()) return -100;
        // The output is made through the depth-taking create, so dims is set back to 3 for 3-D
        // inputs.
        if (a.dims == 3) out.dims = 3;
        int q0 = 0;
        for (const Mat& m : in) {
            // Each group copies w*h*d elements of elemsize bytes into output group q0+q, so inputs
            // stack in order.
            size_t bytes = (size_t)m.w * m.h * m.d * m.elemsize;
            int mc = m.c;
#pragma omp parallel for num_threads(opt.num_threads)
            for (int q = 0; q < mc; q++)
                memcpy((unsigned char*)out.data + out.cstep * (q0 + q) * out.elemsize,
                       (const unsigned char*)m.data + m.cstep * q * m.elemsize, bytes);
            q0 += mc;
        }
        return 0;
    }
};

DEFINE_LAYER_CREATOR(Concat)

}  // namespace ncnn
