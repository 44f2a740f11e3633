// oneDNN pieces shared by Convolution and Deconvolution: weights, bias and the fused activation.
#ifndef NCNN_RUNTIME_LAYER_DNNL_CONV_COMMON_H
#define NCNN_RUNTIME_LAYER_DNNL_CONV_COMMON_H

#include "../dnnl_util.h"
#include "conv_params.h"

namespace ncnn {

// The activation as a oneDNN post-op; false when oneDNN has no exact equivalent (applied afterwards).
bool append_activation(const ConvParams& p, dnnl::post_ops& ops);

// Everything a convolution or deconvolution primitive is described by besides its source and destination:
// weights in a layout of oneDNN's choice, bias, strides, dilations, the given padding and the fused
// activation.
struct ConvPrimitiveParts {
    dnnl::memory::desc weights_any;
    dnnl::memory::desc bias;
    dnnl::memory::dims strides, dilates, pad_l, pad_r;
    dnnl::primitive_attr attr;
};
ConvPrimitiveParts conv_primitive_parts(const ConvParams& p, int left, int right, int top, int bottom);

// Bias memory holding num_output floats, when the layer has a bias term.
dnnl::memory bias_memory(const ConvPrimitiveParts& parts, const Mat& bias_data, int num_output);

// Weights [out][in/group][kh][kw] as oneDNN's oihw / goihw.
dnnl::memory::desc user_weights_desc(const ConvParams& p);

// Copies the weights into the layout a primitive asks for.
dnnl::memory reorder_weights(const Mat& weight_data, const ConvParams& p, const dnnl::memory::desc& wanted);

}  // namespace ncnn

#endif  // NCNN_RUNTIME_LAYER_DNNL_CONV_COMMON_H
