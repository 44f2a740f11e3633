#include "deconvolution.h"

#include "../layer_registry.h"
#include "elementwise.h"

namespace ncnn {

Deconvolution::Deconvolution() { one_blob_only = true; }

Deconvolution::~Deconvolution() {}

int Deconvolution::load_param(const ParamDict& pd) {
    if (!p.load(pd, depthwise, 28)) return -1;
    output_pad_right = pd.get(18, 0);
    output_pad_bottom = pd.get(19, output_pad_right);
    output_w = pd.get(20, 0);
    output_h = pd.get(21, output_w);
    if (output_pad_right < 0 || output_pad_bottom < 0 || output_w < 0 || output_h < 0) return -1;
    return 0;
}

int Deconvolution::load_model(const ModelBin& mb) {
    weight_data = mb.load(p.weight_data_size, 0);
    if (weight_data.empty()) return -1;
    if (p.bias_term) {
        bias_data = mb.load(p.num_output, 1);
        if (bias_data.empty()) return -1;
    }
    return 0;
}

bool Deconvolution::output_geometry(int w, int h, int& full_w, int& full_h, int& left, int& right, int& top,
                                    int& bottom) const {
    long long fw = (long long)(w - 1) * p.stride_w + p.extent_w() + output_pad_right;
    long long fh = (long long)(h - 1) * p.stride_h + p.extent_h() + output_pad_bottom;
    if (fw > (1 << 24) || fh > (1 << 24)) return false;
    full_w = (int)fw;
    full_h = (int)fh;
    left = right = top = bottom = 0;
    if (p.pad_left > 0 || p.pad_right > 0 || p.pad_top > 0 || p.pad_bottom > 0) {
        left = p.pad_left;
        right = p.pad_right;
        top = p.pad_top;
        bottom = p.pad_bottom;
    } else if (output_w > 0 && output_h > 0) {
        bool upper = p.pad_left == -233, lower = p.pad_left == -234;
        if (!upper && !lower) return false;
        int cut_w = full_w - output_w, cut_h = full_h - output_h;
        if (cut_w < 0 || cut_h < 0) return false;
        if (upper) {
            left = cut_w / 2;
            right = cut_w - left;
            top = cut_h / 2;
            bottom = cut_h - top;
        } else {
            right = cut_w / 2;
            left = cut_w - right;
            bottom = cut_h / 2;
            top = cut_h - bottom;
        }
    }
    return full_w - left - right > 0 && full_h - top - bottom > 0;
}

int Deconvolution::forward(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const {
    return forward_reference(bottom_blob, top_blob, opt);
}

int Deconvolution::forward_reference(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const {
    if (bottom_blob.dims != 3 || bottom_blob.elempack != 1 || bottom_blob.c != p.num_input) return -100;
    int w = bottom_blob.w, h = bottom_blob.h;
    int full_w, full_h, left, right, top, bottom;
    if (!output_geometry(w, h, full_w, full_h, left, right, top, bottom)) return -100;
    int outw = full_w - left - right, outh = full_h - top - bottom;
    top_blob.create(outw, outh, p.num_output, 4u, opt.blob_allocator);
    if (top_blob.empty()) return -100;

    int in_per_group = p.num_input / p.group, out_per_group = p.num_output / p.group;
    int kernel_size = p.kernel_w * p.kernel_h;
    const float* weights = weight_data;
#pragma omp parallel for num_threads(opt.num_threads)
    for (int oc = 0; oc < p.num_output; oc++) {
        int g = oc / out_per_group;
        Mat full(full_w, full_h, (size_t)4u);
        if (full.empty()) continue;
        full.fill(p.bias_term ? bias_data[oc] : 0.f);
        float* acc = full;
        for (int ic = 0; ic < in_per_group; ic++) {
            const float* in = bottom_blob.channel(g * in_per_group + ic);
            const float* k = weights + ((size_t)oc * in_per_group + ic) * kernel_size;
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++) {
                    float v = in[y * w + x];
                    for (int ky = 0; ky < p.kernel_h; ky++) {
                        float* row =
                            acc + (size_t)(y * p.stride_h + ky * p.dilation_h) * full_w + x * p.stride_w;
                        for (int kx = 0; kx < p.kernel_w; kx++)
                            row[kx * p.dilation_w] += v * k[ky * p.kernel_w + kx];
                    }
                }
        }
        float* out = top_blob.channel(oc);
        for (int y = 0; y < outh; y++)
            for (int x = 0; x < outw; x++) out[y * outw + x] = acc[(size_t)(y + top) * full_w + x + left];
    }
    apply_activation(top_blob, p.activation_type, p.activation_params.data(), opt);
    return 0;
}

DEFINE_LAYER_CREATOR(Deconvolution)
DEFINE_LAYER_CREATOR(DeconvolutionDepthWise)

}  // namespace ncnn
