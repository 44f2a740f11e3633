// ReLU (26): x < 0 ? x * slope : x.
#include "../layer_registry.h"
#include "elementwise.h"

namespace ncnn {

class ReLU : public Layer {
public:
    ReLU() {
        one_blob_only = true;
        support_inplace = true;
        support_packing = true;
    }
    int load_param(const ParamDict& pd) override {
        // Param 0 is the slope for negative inputs; when it is absent the slope stays 0 and the
        // layer is a plain ReLU.
        slope = pd.get(0, 0.f);
        return 0;
    }
    int forward_inplace(Mat& m, const Option& opt) const override {
        float s = slope;
        // A zero slope takes the plain clamp with no multiply; with slope 0.1 the other branch
        // maps -2 to -0.2.
        if (s == 0.f)
            for_each_scalar(m, opt, [](float x) { return x < 0.f ? 0.f : x; });
        else
            for_each_scalar(m, opt, [s](float x) { return x < 0.f ? x * s : x; });
        return 0;
    }
    using Layer::forward_inplace;
    float slope = 0.f;
};

DEFINE_LAYER_CREATOR(ReLU)

}  // namespace ncnn
