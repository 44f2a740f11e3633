// Runs one layer on the extractor's blobs, adapting the packing of its inputs.
#include <vector>

#include "ncnn/layer.h"

namespace ncnn {

// Returns 0 on success. It returns -100 when an input is empty, a repacking fails or an output
// comes back empty, and otherwise passes on the layer's own nonzero code.
int run_layer(const Layer* layer, std::vector<Mat>& blob_mats, const Option& opt) {
    std::vector<Mat> bottoms(layer->bottoms.size());
    for (size_t i = 0; i < bottoms.size(); i++) {
        const Mat& m = blob_mats[layer->bottoms[i]];
        if (m.empty()) return -100;
        // A layer without packing support gets an elempack-1 copy, while the blob stored in
        // blob_mats keeps its packing.
        if (m.elempack != 1 && !layer->support_packing) {
            convert_packing(m, bottoms[i], 1, opt);
            if (bottoms[i].empty()) return -100;
        } else {
            bottoms[i] = m;
        }
    }
    std::vector<Mat> tops(layer->tops.size());
    int ret;
    if (layer->one_blob_only)
        ret = layer->forward(bottoms[0], tops[0], opt);
    else
        ret = layer->forward(bottoms, tops, opt);
    if (ret != 0) return ret;
    for (size_t i = 0; i < tops.size(); i++) {
        if (tops[i].empty()) return -100;
        // Outputs are written into blob_mats one by one, so an empty later output leaves the
        // earlier ones already stored.
        blob_mats[layer->tops[i]] = tops[i];
    }
    return 0;
}

}  // namespace ncnn
