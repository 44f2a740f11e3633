/*
 * Provides the base Layer defaults and the registry lookups that create layers by type name or
 * index. The default hooks succeed and do nothing. The forward paths fall back in a chain: the
 * vector forward passes to the single-blob forward only for one-blob layers, and that clones the
 * input and calls forward_inplace only when in-place is supported; every other case returns -1. A
 * thread-local string carries a load failure reason until it is taken.
 */
#include "ncnn/layer.h"

#include <string.h>

#include "layer_registry.h"

namespace ncnn {

Layer::Layer()
    : one_blob_only(false),
      support_inplace(false),
      support_vulkan(false),
      support_packing(false),
      support_bf16_storage(false),
      support_fp16_storage(false),
      support_int8_storage(false),
      support_image_storage(false),
      support_tensor_storage(false),
      typeindex(-1) {}

Layer::~Layer() {}

int Layer::load_param(const ParamDict&) { return 0; }
int Layer::load_model(const ModelBin&) { return 0; }
int Layer::create_pipeline(const Option&) { return 0; }
int Layer::destroy_pipeline(const Option&) { return 0; }

int Layer::forward(const std::vector<Mat>& bottom_blobs, std::vector<Mat>& top_blobs,
                   const Option& opt) const {
    if (!one_blob_only || bottom_blobs.size() != 1 || top_blobs.size() != 1) return -1;
    return forward(bottom_blobs[0], top_blobs[0], opt);
}

int Layer::forward(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const {
    if (!support_inplace) return -1;
    // Cloning into blob_allocator leaves bottom_blob untouched; an empty clone means allocation
    // failed, reported as -100.
    top_blob = bottom_blob.clone(opt.blob_allocator);
    if (top_blob.empty()) return -100;
    return forward_inplace(top_blob, opt);
}

int Layer::forward_inplace(std::vector<Mat>&, const Option&) const { return -1; }
int Layer::forward_inplace(Mat&, const Option&) const { return -1; }

static thread_local std::string load_error;

void set_load_error(const char* reason) { load_error = reason; }

std::string take_load_error() {
    std::string reason;
    // The swap clears load_error, so each reason is handed out once per thread.
    reason.swap(load_error);
    return reason;
}

int layer_to_index(const char* type) {
    for (int i = 0; i < layer_registry_count; i++)
        if (strcmp(type, layer_registry[i].name) == 0) return layer_registry[i].index;
    return -1;
}

Layer* create_layer(int index) {
    for (int i = 0; i < layer_registry_count; i++) {
        if (layer_registry[i].index != index) continue;
        Layer* layer = layer_registry[i].creator(0);
        // Each new layer is stamped with its registry index and name before the caller sees it.
        layer->typeindex = index;
        layer->type = layer_registry[i].name;
        return layer;
    }
    return 0;
}

Layer* create_layer(const char* type) {
    int index = layer_to_index(type);
    return index < 0 ? 0 : create_layer(index);
}

}  // namespace ncnn
