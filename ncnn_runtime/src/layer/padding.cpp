// Padding (43): constant, replicate or reflect borders on w/h, and front/behind on c (3-D) or d (4-D).
#include "../layer_registry.h"
#include "../padding_kernel.h"

namespace ncnn {

class Padding : public Layer {
public:
    Padding() { one_blob_only = true; }
    int load_param(const ParamDict& pd) override {
        top = pd.get(0, 0);
        bottom = pd.get(1, 0);
        left = pd.get(2, 0);
        right = pd.get(3, 0);
        type = pd.get(4, 0);
        value = pd.get(5, 0.f);
        per_channel_pad_data_size = pd.get(6, 0);
        front = pd.get(7, 0);
        behind = pd.get(8, 0);
        // Negative pads are rejected for every edge.
        if (top < 0 || bottom < 0 || left < 0 || right < 0 || front < 0 || behind < 0) return -1;
        if (type < 0 || type > 2 || per_channel_pad_data_size < 0) return -1;
        const int limit = 1 << 20;  // keeps padded sizes far inside int
        if (top > limit || bottom > limit || left > limit || right > limit || front > limit || behind > limit)
            return -1;
        return 0;
    }
    int load_model(const ModelBin& mb) override {
        // Per-channel fill values are loaded only when their count is non-zero; an empty load
        // fails.
        if (per_channel_pad_data_size == 0) return 0;
        per_channel_pad_data = mb.load(per_channel_pad_data_size, 1);
        return per_channel_pad_data.empty() ? -1 : 0;
    }
    using Layer::forward;
    int forward(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const override {
        PaddingSpec spec;
        spec.top = top;
        spec.bottom = bottom;
        spec.left = left;
        spec.right = right;
        spec.front = front;
        spec.behind = behind;
        spec.type = type;
        spec.value = value;
        if (per_channel_pad_data_size) {
            // For 3-D input, front and behind add channels, so c = 3, front = 1 and behind = 2
            // need at least 6 values. Other inputs keep c, and per-channel values are refused for
            // inputs below 3-D.
            int out_channels = bottom_blob.dims == 3 ? bottom_blob.c + front + behind : bottom_blob.c;
            if (bottom_blob.dims < 3 || per_channel_pad_data_size < out_channels) return -100;
            spec.per_channel = per_channel_pad_data;
        }
        // Sizes, mode and fill are all handled by pad_blob.
        return pad_blob(bottom_blob, top_blob, spec, opt);
    }

    int top = 0, bottom = 0, left = 0, right = 0, front = 0, behind = 0;
    int type = 0;
    float value = 0.f;
    int per_channel_pad_data_size = 0;
    Mat per_channel_pad_data;
};

DEFINE_LAYER_CREATOR(Padding)

}  // namespace ncnn
