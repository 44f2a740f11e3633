// Clip (54): clamp to [min, max].
#include "../layer_registry.h"
#include <float.h>

#include "elementwise.h"

namespace ncnn {

class Clip : public Layer {
public:
    Clip() {
        one_blob_only = true;
        support_inplace = true;
        support_packing = true;
    }
    int load_param(const ParamDict& pd) override {
        // Missing bounds fall back to the full float range, so an unset side clips no finite
        // value.
        min = pd.get(0, -FLT_MAX);
        max = pd.get(1, FLT_MAX);
        return 0;
    }
    int forward_inplace(Mat& m, const Option& opt) const override {
        float lo = min, hi = max;
        // Example: with lo 0 and hi 6, -1 becomes 0 and 7 becomes 6. NaN fails both comparisons
        // and passes through.
        for_each_scalar(m, opt, [lo, hi](float x) { return x < lo ? lo : (x > hi ? hi : x); });
        return 0;
    }
    using Layer::forward_inplace;
    float min = -FLT_MAX, max = FLT_MAX;
};

DEFINE_LAYER_CREATOR(Clip)

}  // namespace ncnn
