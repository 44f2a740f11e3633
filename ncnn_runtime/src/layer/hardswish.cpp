// HardSwish (67): x * clamp(alpha * x + beta, 0, 1).
#include "../layer_registry.h"
#include "elementwise.h"

namespace ncnn {

class HardSwish : public Layer {
public:
    HardSwish() {
        one_blob_only = true;
        support_inplace = true;
        support_packing = true;
    }
    int load_param(const ParamDict& pd) override {
        // With the defaults the gate is clamp(0.2x + 0.5, 0, 1), so x = 1 gives 0.7.
        alpha = pd.get(0, 0.2f);
        beta = pd.get(1, 0.5f);
        return 0;
    }
    int forward_inplace(Mat& m, const Option& opt) const override {
        float a = alpha, b = beta;
        for_each_scalar(m, opt, [a, b](float x) {
            float v = x * a + b;
            // The gate is 0 where x*a + b < 0 and 1 where it exceeds 1. With the defaults, x = 3
            // gives v = 1.1, clamped to 1, so the output is 3.
            return x * (v < 0.f ? 0.f : (v > 1.f ? 1.f : v));
        });
        return 0;
    }
    using Layer::forward_inplace;
    float alpha = 0.2f, beta = 0.5f;
};

DEFINE_LAYER_CREATOR(HardSwish)

}  // namespace ncnn
