// Input (16): marks a network input; the blob is whatever Extractor::input was given.
#include "../layer_registry.h"

namespace ncnn {

class Input : public Layer {
public:
    Input() {
        one_blob_only = true;
        support_packing = true;
    }
    int load_param(const ParamDict& pd) override {
        w = pd.get(0, 0);
        h = pd.get(1, 0);
        d = pd.get(11, 0);
        c = pd.get(2, 0);
        return 0;
    }
    using Layer::forward;
    int forward(const Mat&, Mat&, const Option&) const override { return -1; }

    int w = 0, h = 0, d = 0, c = 0;
};

DEFINE_LAYER_CREATOR(Input)

}  // namespace ncnn
