// BatchNorm (2): y = x * b + a per channel (per row for 2-D, per element for 1-D).
#include <math.h>

#include "../layer_registry.h"

namespace ncnn {

// Folds the four per-channel arrays into one multiply-add at load time, so forward only touches
// b_data and a_data.
class BatchNorm : public Layer {
public:
    BatchNorm() {
        one_blob_only = true;
        support_inplace = true;
        support_packing = true;
    }
    int load_param(const ParamDict& pd) override {
        channels = pd.get(0, 0);
        eps = pd.get(1, 0.f);
        return channels > 0 ? 0 : -1;
    }
    int load_model(const ModelBin& mb) override {
        Mat slope = mb.load(channels, 1);
        Mat mean = mb.load(channels, 1);
        Mat var = mb.load(channels, 1);
        Mat bias = mb.load(channels, 1);
        if (slope.empty() || mean.empty() || var.empty() || bias.empty()) return -1;
        a_data.create(channels);
        b_data.create(channels);
        if (a_data.empty() || b_data.empty()) return -1;
        for (int i = 0; i < channels; i++) {
            // Example: var 3 and eps 1 give sqrt_var 2; slope 4, mean 1 and bias 0.5 then give b =
            // 2 and a = 0.5 - 4*1/2 = -1.5. A zero root is replaced by 0.0001 so the division
            // stays finite.
            float sqrt_var = sqrtf(var[i] + eps);
            if (sqrt_var == 0.f) sqrt_var = 0.0001f;
            a_data[i] = bias[i] - slope[i] * mean[i] / sqrt_var;
            b_data[i] = slope[i] / sqrt_var;
        }
        return 0;
    }
    using Layer::forward_inplace;
    int forward_inplace(Mat& m, const Option& opt) const override {
        int pack = m.elempack;
        if (m.dims == 1) {
            // 1-D blobs are indexed by flat element across packed lanes, so w*pack must equal
            // channels.
            if (m.w * pack != channels) return -100;
            for (int i = 0; i < channels; i++) m[i] = m[i] * b_data[i] + a_data[i];
            return 0;
        }
        if (m.dims == 2) {
            // Row y is channel y, which holds only when the blob is unpacked.
            if (m.h != channels || pack != 1) return -100;
            for (int y = 0; y < m.h; y++) {
                float* row = m.row(y);
                for (int x = 0; x < m.w; x++) row[x] = row[x] * b_data[y] + a_data[y];
            }
            return 0;
        }
        if (m.c * pack != channels) return -100;
        size_t size = (size_t)m.w * m.h * m.d;
        int groups = m.c;
#pragma omp parallel for num_threads(opt.num_threads)
        for (int q = 0; q < groups; q++) {
            // Lane k of group q is channel q*pack+k; for example, pack 4, q 2 and k 1 is channel
            // 9. The group starts cstep*pack floats apart.
            float* p = (float*)m.data + m.cstep * pack * q;
            for (size_t i = 0; i < size; i++)
                for (int k = 0; k < pack; k++) {
                    int ch = q * pack + k;
                    p[i * pack + k] = p[i * pack + k] * b_data[ch] + a_data[ch];
                }
        }
        return 0;
    }

    int channels = 0;
    float eps = 0.f;
    Mat a_data, b_data;
};

DEFINE_LAYER_CREATOR(BatchNorm)

}  // namespace ncnn
