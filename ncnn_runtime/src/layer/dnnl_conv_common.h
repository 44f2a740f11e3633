// oneDNN pieces shared by Convolution and Deconvolution: weights, bias and the fused activation.
#ifndef NCNN_RUNTIME_LAYER_DNNL_CONV_COMMON_H
#define NCNN_RUNTIME_LAYER_DNNL_CONV_COMMON_H

#include "../dnnl_util.h"
#include "conv_params.h"

namespace ncnn {

// The activation as a oneDNN post-op; false when oneDNN has no exact equivalent (applied afterwards).
bool append_activation(const ConvParams& p, dnnl::post_ops& ops);

// Weights [out][in/group][kh][kw] as oneDNN's oihw / goihw.
dnnl::memory::desc user_weights_desc(const ConvParams& p);

// Copies the weights into the layout a primitive asks for.
dnnl::memory reorder_weights(const Mat& weight_data, const ConvParams& p, const dnnl::memory::desc& wanted);

}  // namespace ncnn

#endif  // NCNN_RUNTIME_LAYER_DNNL_CONV_COMMON_H
