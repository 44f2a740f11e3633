#include "convolution.h"

#include <string.h>

#include "../layer_registry.h"
#include "../padding_kernel.h"
#include "elementwise.h"

namespace ncnn {

class DnnlConvolution {};

Convolution::Convolution() {
    one_blob_only = true;
    support_packing = false;
}

Convolution::~Convolution() {}

int Convolution::load_param(const ParamDict& pd) {
    if (!p.load(pd, depthwise, 19)) return -1;
    pad_value = pd.get(18, 0.f);
    return 0;
}

int Convolution::load_model(const ModelBin& mb) {
    weight_data = mb.load(p.weight_data_size, 0);
    if (weight_data.empty()) return -1;
    if (p.bias_term) {
        bias_data = mb.load(p.num_output, 1);
        if (bias_data.empty()) return -1;
    }
    return 0;
}

int Convolution::create_pipeline(const Option&) { return 0; }

int Convolution::forward(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const {
    return forward_reference(bottom_blob, top_blob, opt);
}

int Convolution::forward_reference(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const {
    if (bottom_blob.dims != 3 || bottom_blob.elempack != 1 || bottom_blob.c != p.num_input) return -100;
    int left, right, top, bottom;
    convolution_padding(p, bottom_blob.w, bottom_blob.h, left, right, top, bottom);
    Mat padded = bottom_blob;
    if (left || right || top || bottom) {
        PaddingSpec spec;
        spec.left = left;
        spec.right = right;
        spec.top = top;
        spec.bottom = bottom;
        spec.value = pad_value;
        if (pad_blob(bottom_blob, padded, spec, opt) != 0) return -100;
    }
    int w = padded.w, h = padded.h;
    int outw = (w - p.extent_w()) / p.stride_w + 1;
    int outh = (h - p.extent_h()) / p.stride_h + 1;
    if (w < p.extent_w() || h < p.extent_h()) return -100;
    top_blob.create(outw, outh, p.num_output, 4u, opt.blob_allocator);
    if (top_blob.empty()) return -100;

    int in_per_group = p.num_input / p.group, out_per_group = p.num_output / p.group;
    int kernel_size = p.kernel_w * p.kernel_h;
    const float* weights = weight_data;
#pragma omp parallel for num_threads(opt.num_threads)
    for (int oc = 0; oc < p.num_output; oc++) {
        int g = oc / out_per_group;
        float* out = top_blob.channel(oc);
        const float* kernel = weights + (size_t)oc * in_per_group * kernel_size;
        for (int y = 0; y < outh; y++)
            for (int x = 0; x < outw; x++) {
                float sum = p.bias_term ? bias_data[oc] : 0.f;
                for (int ic = 0; ic < in_per_group; ic++) {
                    const float* in = padded.channel(g * in_per_group + ic);
                    const float* k = kernel + (size_t)ic * kernel_size;
                    for (int ky = 0; ky < p.kernel_h; ky++) {
                        const float* row =
                            in + (size_t)(y * p.stride_h + ky * p.dilation_h) * w + x * p.stride_w;
                        for (int kx = 0; kx < p.kernel_w; kx++)
                            sum += row[kx * p.dilation_w] * k[ky * p.kernel_w + kx];
                    }
                }
                out[y * outw + x] = sum;
            }
    }
    apply_activation(top_blob, p.activation_type, p.activation_params.data(), opt);
    return 0;
}

DEFINE_LAYER_CREATOR(Convolution)
DEFINE_LAYER_CREATOR(ConvolutionDepthWise)

}  // namespace ncnn
