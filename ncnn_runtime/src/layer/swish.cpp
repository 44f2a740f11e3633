// Swish (73): x / (1 + exp(-x)).
#include "../layer_registry.h"
#include "elementwise.h"

namespace ncnn {

class Swish : public Layer {
public:
    Swish() {
        one_blob_only = true;
        support_inplace = true;
        support_packing = true;
    }

    int forward_inplace(Mat& m, const Option& opt) const override {
        // Equals x times sigmoid(x); x = 2 gives 2 / (1 + 0.135), about 1.76, while large negative
        // x tends to 0.
        for_each_scalar(m, opt, [](float x) { return x / (1.f + expf(-x)); });
        return 0;
    }
    using Layer::forward_inplace;
};

DEFINE_LAYER_CREATOR(Swish)

}  // namespace ncnn
