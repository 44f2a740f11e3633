// Split (33): every output shares the input's data.
#include "../layer_registry.h"

namespace ncnn {

class Split : public Layer {
public:
    Split() { support_packing = true; }
    using Layer::forward;
    int forward(const std::vector<Mat>& bottom_blobs, std::vector<Mat>& top_blobs,
                const Option&) const override {
        if (bottom_blobs.size() != 1) return -100;
        // Each output takes a copy of the Mat header, which shares the input's data and raises its
        // count, so a write through one output is seen through all the others.
        for (Mat& top : top_blobs) top = bottom_blobs[0];
        return 0;
    }
};

DEFINE_LAYER_CREATOR(Split)

}  // namespace ncnn
