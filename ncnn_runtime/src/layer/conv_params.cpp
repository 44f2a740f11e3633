/*
 * Reads convolution settings from a ParamDict, checks them and derives padding. load fills the
 * fields with defaults that copy width values to height and the left pad to the other sides. It
 * refuses unsupported or out-of-range settings, records the reason through set_load_error and
 * computes num_input from weight_data_size. convolution_padding later turns explicit pads, or the
 * -233/-234 automatic markers, into four side amounts for a given input size.
 */
#include "conv_params.h"

#include <stdio.h>

#include "../layer_registry.h"
#include "elementwise.h"

namespace ncnn {

static bool reject(const char* why) {
    set_load_error(why);
    return false;
}

bool ConvParams::load(const ParamDict& pd, bool depthwise, int dynamic_weight_id) {
    num_output = pd.get(0, 0);
    kernel_w = pd.get(1, 0);
    // h defaults to w, right and top default to left, and bottom defaults to top, so a single
    // value sets all of them.
    kernel_h = pd.get(11, kernel_w);
    dilation_w = pd.get(2, 1);
    dilation_h = pd.get(12, dilation_w);
    stride_w = pd.get(3, 1);
    stride_h = pd.get(13, stride_w);
    pad_left = pd.get(4, 0);
    pad_right = pd.get(15, pad_left);
    pad_top = pd.get(14, pad_left);
    pad_bottom = pd.get(16, pad_top);
    bias_term = pd.get(5, 0);
    weight_data_size = pd.get(6, 0);
    // Only depthwise layers read group; all others are fixed at 1.
    group = depthwise ? pd.get(7, 1) : 1;
    activation_type = pd.get(9, 0);
    activation_params = pd.get_float_array(10);

    if (pd.get(8, 0) != 0) return reject("int8 quantised layers are not supported");
    if (pd.get(dynamic_weight_id, 0) != 0) return reject("weights from extra inputs are not supported");
    if (num_output <= 0 || kernel_w <= 0 || kernel_h <= 0 || weight_data_size <= 0)
        return reject("num_output, kernel size and weight_data_size must be positive");
    if (dilation_w <= 0 || dilation_h <= 0 || stride_w <= 0 || stride_h <= 0)
        return reject("dilation and stride must be positive");
    if ((long long)dilation_w * (kernel_w - 1) >= 65536 || (long long)dilation_h * (kernel_h - 1) >= 65536)
        return reject("kernel extent too large");
    if ((long long)kernel_w * kernel_h > (1 << 20) || stride_w > 65536 || stride_h > 65536)
        return reject("kernel or stride too large");
    if (group <= 0 || num_output % group != 0) return reject("num_output must be a multiple of group");
    long long per_output = (long long)kernel_w * kernel_h * num_output;
    if (weight_data_size % per_output != 0) return reject("weight_data_size does not match the kernel");
    // Example: a 3x3 kernel with num_output 64 and weight_data_size 36864 gives per_output 576 and
    // 64 inputs per group; group 1 makes num_input 64.
    num_input = (int)(weight_data_size / per_output) * group;
    if (!activation_valid(activation_type, activation_params.size()))
        return reject("unknown activation_type or too few activation_params");

    int pads[4] = {pad_left, pad_right, pad_top, pad_bottom};
    bool any_positive = false, all_upper = true, all_lower = true, any_negative = false;
    for (int v : pads) {
        any_positive |= v > 0;
        any_negative |= v < 0;
        all_upper &= v == -233;
        all_lower &= v == -234;
    }
    // Negative pads are accepted only when all four are -233 or all four are -234.
    if (any_negative && !all_upper && !all_lower) return reject("negative padding other than -233/-234");
    for (int v : pads)
        if (v > 65536) return reject("padding too large");
    (void)any_positive;
    return true;
}

void split_same_padding(int total, bool upper, int& before, int& after) {
    if (upper) {
        before = total / 2;
        after = total - before;
    } else {
        after = total / 2;
        before = total - after;
    }
}

void convolution_padding(const ConvParams& p, int w, int h, int& left, int& right, int& top, int& bottom) {
    left = right = top = bottom = 0;
    // Any positive side means explicit padding, which is used as given.
    if (p.pad_left > 0 || p.pad_right > 0 || p.pad_top > 0 || p.pad_bottom > 0) {
        left = p.pad_left;
        right = p.pad_right;
        top = p.pad_top;
        bottom = p.pad_bottom;
        return;
    }
    // Automatic mode is keyed on pad_left alone, since load allows it only when all four sides
    // carry the same marker.
    bool upper = p.pad_left == -233, lower = p.pad_left == -234;
    if (!upper && !lower) return;
    // Example: extent_w() 3, stride 2 and w 7 give 3 + 6 - 7 = 2 pixels of padding in total.
    int total_w = p.extent_w() + (w - 1) / p.stride_w * p.stride_w - w;
    int total_h = p.extent_h() + (h - 1) / p.stride_h * p.stride_h - h;
    if (total_w <= 0 && total_h <= 0) return;
    total_w = total_w > 0 ? total_w : 0;
    total_h = total_h > 0 ? total_h : 0;
    // For -233 the smaller half goes before (total 3 gives 1 before and 2 after); for -234 it goes
    // after (2 before and 1 after).
    split_same_padding(total_w, upper, left, right);
    split_same_padding(total_h, upper, top, bottom);
}

}  // namespace ncnn
