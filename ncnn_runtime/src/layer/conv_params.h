// Parameters shared by the convolution and deconvolution layers, as the .param file gives them.
#ifndef NCNN_RUNTIME_LAYER_CONV_PARAMS_H
#define NCNN_RUNTIME_LAYER_CONV_PARAMS_H

#include <vector>

#include "ncnn/paramdict.h"

namespace ncnn {

struct ConvParams {
    int num_output = 0;
    int kernel_w = 0, kernel_h = 0;
    int dilation_w = 1, dilation_h = 1;
    int stride_w = 1, stride_h = 1;
    int pad_left = 0, pad_right = 0, pad_top = 0, pad_bottom = 0;
    int bias_term = 0;
    int weight_data_size = 0;
    int group = 1;
    int activation_type = 0;
    std::vector<float> activation_params;
    // Input channels, derived from weight_data_size.
    int num_input = 0;

    // Reads the ids common to both families; `group_id` is 7 for the depthwise variants, -1 otherwise.
    // Returns false (with a message on stderr) for values that cannot describe a working layer.
    bool load(const ParamDict& pd, bool depthwise, int dynamic_weight_id);

    int extent_w() const { return dilation_w * (kernel_w - 1) + 1; }
    int extent_h() const { return dilation_h * (kernel_h - 1) + 1; }
};

// Splits a SAME padding total between the two sides: SAME_UPPER puts the odd pixel after, SAME_LOWER before.
void split_same_padding(int total, bool upper, int& before, int& after);

// Padding of a convolution input of size w x h: explicit pads, SAME_UPPER (-233), SAME_LOWER (-234) or none.
void convolution_padding(const ConvParams& p, int w, int h, int& left, int& right, int& top, int& bottom);

}  // namespace ncnn

#endif  // NCNN_RUNTIME_LAYER_CONV_PARAMS_H
