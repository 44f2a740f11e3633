// Sigmoid (30): 1 / (1 + exp(-x)).
#include "../layer_registry.h"
#include "elementwise.h"

namespace ncnn {

class Sigmoid : public Layer {
public:
    // Each value maps on its own, so packed channels need no unpacking and the result can
    // overwrite the input.
    Sigmoid() {
        one_blob_only = true;
        support_inplace = true;
        support_packing = true;
    }

    int forward_inplace(Mat& m, const Option& opt) const override {
        for_each_scalar(m, opt, [](float x) { return sigmoid(x); });
        return 0;
    }
    using Layer::forward_inplace;
};

DEFINE_LAYER_CREATOR(Sigmoid)

}  // namespace ncnn
