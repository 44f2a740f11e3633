// Base class of all layers and the factory that makes them by type name.
#ifndef NCNN_LAYER_H
#define NCNN_LAYER_H

#include <string>
#include <vector>

#include "mat.h"
#include "modelbin.h"
#include "option.h"
#include "paramdict.h"
#include "platform.h"

namespace ncnn {

class NCNN_EXPORT Layer {
public:
    Layer();
    virtual ~Layer();

    // Reads the layer's parameters; non-zero rejects them.
    virtual int load_param(const ParamDict& pd);
    // Reads the layer's weights in its fixed order; non-zero on missing data.
    virtual int load_model(const ModelBin& mb);
    virtual int create_pipeline(const Option& opt);
    virtual int destroy_pipeline(const Option& opt);

public:
    // One input and one output.
    bool one_blob_only;
    // May overwrite its input instead of writing a new output.
    bool support_inplace;
    bool support_vulkan;
    // Accepts and produces packed blobs (elempack > 1).
    bool support_packing;
    bool support_bf16_storage;
    bool support_fp16_storage;
    bool support_int8_storage;
    bool support_image_storage;
    bool support_tensor_storage;

public:
    virtual int forward(const std::vector<Mat>& bottom_blobs, std::vector<Mat>& top_blobs,
                        const Option& opt) const;
    virtual int forward(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const;
    virtual int forward_inplace(std::vector<Mat>& bottom_top_blobs, const Option& opt) const;
    virtual int forward_inplace(Mat& bottom_top_blob, const Option& opt) const;

public:
    int typeindex;
    std::string type;
    std::string name;
    std::vector<int> bottoms;
    std::vector<int> tops;
    std::vector<Mat> bottom_shapes;
    std::vector<Mat> top_shapes;
};

typedef Layer* (*layer_creator_func)(void*);
typedef void (*layer_destroyer_func)(Layer*, void*);

// Index of a built-in layer type, -1 when unknown.
NCNN_EXPORT int layer_to_index(const char* type);
// A new layer of the given built-in type, null when unknown.
NCNN_EXPORT Layer* create_layer(const char* type);
NCNN_EXPORT Layer* create_layer(int index);

}  // namespace ncnn

#endif  // NCNN_LAYER_H
