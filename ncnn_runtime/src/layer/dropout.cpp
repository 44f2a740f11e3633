// Dropout (9): inference form, x * scale.
#include "../layer_registry.h"
#include "elementwise.h"

namespace ncnn {

class Dropout : public Layer {
public:
    Dropout() {
        one_blob_only = true;
        support_inplace = true;
        support_packing = true;
    }
    int load_param(const ParamDict& pd) override {
        // Parameter 0 defaults to 1, in which case forward leaves the blob untouched.
        scale = pd.get(0, 1.f);
        return 0;
    }
    int forward_inplace(Mat& m, const Option& opt) const override {
        float s = scale;
        // A scale of exactly 1 is the identity, so the pass over every scalar is skipped.
        if (s != 1.f) for_each_scalar(m, opt, [s](float x) { return x * s; });
        return 0;
    }
    using Layer::forward_inplace;
    float scale = 1.f;
};

DEFINE_LAYER_CREATOR(Dropout)

}  // namespace ncnn
