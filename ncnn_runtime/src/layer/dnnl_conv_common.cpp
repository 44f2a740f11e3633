/*
 * Builds the oneDNN pieces that a convolution-like primitive needs besides its source and
 * destination. These are a weights descriptor whose layout oneDNN may choose, a bias descriptor,
 * strides, dilations, padding, and an attribute that carries the fused activation as a post-op. A
 * caller describes its primitive from conv_primitive_parts and fills the bias with bias_memory. It
 * then uses reorder_weights to convert the plain weights, described by user_weights_desc, into
 * whatever layout the primitive's descriptor picked.
 */
#include "dnnl_conv_common.h"

#include <math.h>
#include <string.h>

namespace ncnn {

// Each supported activation_type becomes one eltwise post-op. Type 2 passes a[0] as the relu's
// negative slope, and type 3 clips to [a[0], a[1]], so those types need that many parameters.
// False means nothing was appended.
bool append_activation(const ConvParams& p, dnnl::post_ops& ops) {
    const float* a = p.activation_params.data();
    switch (p.activation_type) {
        case 0:
            return true;
        case 1:
            ops.append_eltwise(1.f, dnnl::algorithm::eltwise_relu, 0.f, 0.f);
            return true;
        case 2:
            ops.append_eltwise(1.f, dnnl::algorithm::eltwise_relu, a[0], 0.f);
            return true;
        case 3:
            ops.append_eltwise(1.f, dnnl::algorithm::eltwise_clip, a[0], a[1]);
            return true;
        case 4:
            ops.append_eltwise(1.f, dnnl::algorithm::eltwise_logistic, 0.f, 0.f);
            return true;
        case 5:
            ops.append_eltwise(1.f, dnnl::algorithm::eltwise_mish, 0.f, 0.f);
            return true;
        case 6:
            // oneDNN's hardswish is fixed to x * relu6(x + 3) / 6.
            if (fabsf(a[0] - 1.f / 6) < 1e-6f && fabsf(a[1] - 0.5f) < 1e-6f) {
                ops.append_eltwise(1.f, dnnl::algorithm::eltwise_hardswish, 0.f, 0.f);
                return true;
            }
            return false;
        default:
            return false;
    }
}

ConvPrimitiveParts conv_primitive_parts(const ConvParams& p, int left, int right, int top, int bottom) {
    using md = dnnl::memory::desc;
    using tag = dnnl::memory::format_tag;
    const dnnl::memory::data_type f32 = dnnl::memory::data_type::f32;
    ConvPrimitiveParts parts;
    // Grouped weights get a leading group dimension, and both channel counts are divided by group.
    // For example, group 2 with 8 outputs and 4 inputs gives {2, 4, 2, kh, kw}.
    parts.weights_any =
        p.group == 1 ? md({p.num_output, p.num_input, p.kernel_h, p.kernel_w}, f32, tag::any)
                     : md({p.group, p.num_output / p.group, p.num_input / p.group, p.kernel_h, p.kernel_w},
                          f32, tag::any);
    parts.bias = md({p.num_output}, f32, tag::x);
    parts.strides = {p.stride_h, p.stride_w};
    // ncnn counts a dense kernel as dilation 1, while oneDNN counts the gaps between taps, so
    // dilation 2 becomes 1 and dilation 1 becomes 0.
    parts.dilates = {p.dilation_h - 1, p.dilation_w - 1};
    // oneDNN padding dims are ordered height then width, so top/left form the leading pad and
    // bottom/right the trailing one.
    parts.pad_l = {top, left};
    parts.pad_r = {bottom, right};
    dnnl::post_ops ops;
    // The result is ignored here; when it is false, ops simply carries no activation.
    append_activation(p, ops);
    parts.attr.set_post_ops(ops);
    return parts;
}

dnnl::memory bias_memory(const ConvPrimitiveParts& parts, const Mat& bias_data, int num_output) {
    dnnl::memory bias(parts.bias, dnnl_engine());
    // Copies exactly num_output floats, so bias_data must hold at least that many.
    memcpy(bias.get_data_handle(), bias_data.data, (size_t)num_output * sizeof(float));
    return bias;
}

dnnl::memory::desc user_weights_desc(const ConvParams& p) {
    using tag = dnnl::memory::format_tag;
    int in_per_group = p.num_input / p.group;
    if (p.group == 1)
        return dnnl::memory::desc({p.num_output, p.num_input, p.kernel_h, p.kernel_w},
                                  dnnl::memory::data_type::f32, tag::oihw);
    return dnnl::memory::desc({p.group, p.num_output / p.group, in_per_group, p.kernel_h, p.kernel_w},
                              dnnl::memory::data_type::f32, tag::goihw);
}

dnnl::memory reorder_weights(const Mat& weight_data, const ConvParams& p, const dnnl::memory::desc& wanted) {
    dnnl::engine& eng = dnnl_engine();
    // Wraps weight_data's own buffer in the plain oihw/goihw layout as the reorder source.
    dnnl::memory user(user_weights_desc(p), eng, weight_data.data);
    dnnl::memory out(wanted, eng);
    dnnl::stream s(eng);
    dnnl::reorder(user, out).execute(s, user, out);
    // Waits for the reorder to finish, so the returned memory is complete before it is used.
    s.wait();
    return out;
}

}  // namespace ncnn
