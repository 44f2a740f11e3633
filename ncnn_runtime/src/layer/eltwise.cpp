// Eltwise (10): product, (weighted) sum or maximum of inputs of one shape.
#include <algorithm>

#include "../layer_registry.h"

namespace ncnn {

class Eltwise : public Layer {
public:
    Eltwise() { support_packing = true; }
    int load_param(const ParamDict& pd) override {
        op_type = pd.get(0, 0);
        coeffs = pd.get_float_array(1);
        // Only product (0), sum (1) and maximum (2) are accepted; any other op_type fails loading.
        return op_type >= 0 && op_type <= 2 ? 0 : -1;
    }
    using Layer::forward;
    int forward(const std::vector<Mat>& bottom_blobs, std::vector<Mat>& top_blobs,
                const Option& opt) const override {
        if (bottom_blobs.empty() || top_blobs.size() != 1) return -100;
        // Coefficients, when present, must be one per input.
        if (!coeffs.empty() && coeffs.size() != bottom_blobs.size()) return -100;
        // Inputs of mixed packing are compared and combined unpacked.
        std::vector<Mat> in(bottom_blobs);
        bool mixed = false;
        for (const Mat& m : in) mixed |= m.elempack != in[0].elempack;
        if (mixed) {
            // To the first input's packing where every channel count allows it, else to the plain layout.
            int pack = in[0].elempack;
            // pack drops to 1 as soon as an input is not 3-D or its unpacked channel count is not
            // a multiple of pack, and once it is 1 it stays 1. For example, a first input of
            // elempack 4 with c = 2 (8 channels) and a second with 6 plain channels gives pack 1.
            for (const Mat& m : in) pack = m.dims == 3 && (m.c * m.elempack) % pack == 0 ? pack : 1;
            for (Mat& m : in) {
                Mat u;
                convert_packing(m, u, pack, opt);
                m = u;
            }
        }
        const Mat& a = in[0];
        // After any conversion, every input must match the first in all dimensions and in packing;
        // otherwise -100.
        for (const Mat& m : in)
            if (m.dims != a.dims || m.w != a.w || m.h != a.h || m.d != a.d || m.c != a.c ||
                m.elempack != a.elempack)
                return -100;
        Mat& out = top_blobs[0];
        out.create_like(a, opt.blob_allocator);
        if (out.empty()) return -100;
        // n counts one plane including its packed lanes; stepping by cstep * elempack per channel
        // skips alignment gaps.
        size_t n = (size_t)a.w * a.h * a.d * a.elempack;
        int channels = a.c;
#pragma omp parallel for num_threads(opt.num_threads)
        for (int q = 0; q < channels; q++) {
            float* o = (float*)out.data + out.cstep * out.elempack * q;
            for (size_t b = 0; b < in.size(); b++) {
                const float* p = (const float*)in[b].data + in[b].cstep * in[b].elempack * q;
                float coeff = coeffs.empty() ? 1.f : coeffs[b];
                for (size_t i = 0; i < n; i++) {
                    // The first input initialises the output, so nothing needs zeroing.
                    // Coefficients apply only to sums; product and max ignore them.
                    if (b == 0)
                        o[i] = op_type == 1 ? p[i] * coeff : p[i];
                    else if (op_type == 0)
                        o[i] *= p[i];
                    else if (op_type == 1)
                        o[i] += p[i] * coeff;
                    else
                        o[i] = std::max(o[i], p[i]);
                }
            }
        }
        return 0;
    }

    int op_type = 0;
    std::vector<float> coeffs;
};

DEFINE_LAYER_CREATOR(Eltwise)

}  // namespace ncnn
