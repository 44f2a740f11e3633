/*
 * Runs a grouped 2-D convolution on 3-D blobs, mainly through oneDNN primitives that are built
 * once per input shape and kept in a plan cache, with plain loops as a fallback. load_param and
 * load_model fill the parameters, weights and bias. create_pipeline records whether the activation
 * can be fused into the primitive. forward pads the input itself when the pad value is not zero,
 * then asks the cache to run an existing plan or build one with make_plan. When the cache reports
 * that the reference path is needed, forward_reference recomputes the result from an unpacked
 * copy.
 */
#include "convolution.h"

#include <string.h>

#include <string>
#include <vector>

#include "../dnnl_util.h"
#include "../layer_registry.h"
#include "../padding_kernel.h"
#include "dnnl_conv_common.h"
#include "elementwise.h"

namespace ncnn {

// The cache is reached through a pointer, so the const forward can still build and store plans in
// it.
Convolution::Convolution() : plans(new DnnlPlanCache) {
    one_blob_only = true;
    support_packing = true;
}

Convolution::~Convolution() {}

int Convolution::load_param(const ParamDict& pd) {
    // The depthwise flag, set only by ConvolutionDepthWise, is passed on to load; a false return
    // fails the load.
    if (!p.load(pd, depthwise, 19)) return -1;
    // With the default of 0, forward leaves the border to oneDNN's zero padding.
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

int Convolution::create_pipeline(const Option&) {
    dnnl::post_ops ops;
    // When the activation cannot be a post-op, forward applies it as a separate pass after the
    // primitive.
    activation_fused = append_activation(p, ops);
    return 0;
}

void Convolution::make_plan(DnnlPlan& plan, const Mat& bottom_blob, bool prepadded, const Option& opt) const {
    using md = dnnl::memory::desc;
    using tag = dnnl::memory::format_tag;
    const dnnl::memory::data_type f32 = dnnl::memory::data_type::f32;
    int w = bottom_blob.w, h = bottom_blob.h;
    int left = 0, right = 0, top = 0, bottom = 0;
    // A prepadded input already carries its border, so every pad stays 0 and the padded width is
    // used directly.
    if (!prepadded) convolution_padding(p, w, h, left, right, top, bottom);
    // Example: w 5, pads 1 and 1, kernel 3 undilated (extent 3), stride 2 gives (5 + 2 - 3) / 2 +
    // 1 = 3.
    int outw = (w + left + right - p.extent_w()) / p.stride_w + 1;
    int outh = (h + top + bottom - p.extent_h()) / p.stride_h + 1;

    md input_md = blob_desc(p.num_input, h, w, bottom_blob.elempack);
    const ConvPrimitiveParts g = conv_primitive_parts(p, left, right, top, bottom);

    auto make_pd = [&](dnnl::algorithm algo, const md& src, const md& dst) {
        dnnl::convolution_forward::desc d =
            p.bias_term
                ? dnnl::convolution_forward::desc(dnnl::prop_kind::forward_inference, algo, src,
                                                  g.weights_any, g.bias, dst, g.strides, g.dilates, g.pad_l,
                                                  g.pad_r)
                : dnnl::convolution_forward::desc(dnnl::prop_kind::forward_inference, algo, src,
                                                  g.weights_any, dst, g.strides, g.dilates, g.pad_l, g.pad_r);
        return dnnl::convolution_forward::primitive_desc(d, g.attr, dnnl_engine());
    };
    // Blobs stay in the runtime's packed layout between layers, so the convolution is asked to read and write
    // that layout; only if oneDNN has nothing fast for it does it choose its own (with reorders around).
    md src_fixed = input_md;
    md dst_fixed = blob_desc(p.num_output, outh, outw, preferred_packing(p.num_output, opt));
    md src_any({1, p.num_input, h, w}, f32, tag::any);
    md dst_any({1, p.num_output, outh, outw}, f32, tag::any);
    // Winograd is tried only for 3x3, stride 1, undilated, ungrouped kernels, and only when the
    // option allows it; direct is always tried last.
    bool winograd_shape = p.kernel_w == 3 && p.kernel_h == 3 && p.stride_w == 1 && p.stride_h == 1 &&
                          p.dilation_w == 1 && p.dilation_h == 1 && p.group == 1;
    std::vector<dnnl::algorithm> algos;
    if (opt.use_winograd_convolution && winograd_shape)
        algos.push_back(dnnl::algorithm::convolution_winograd);
    algos.push_back(dnnl::algorithm::convolution_direct);
    dnnl::convolution_forward::primitive_desc pd;
    bool found = false;
    // Layout pairs in order of preference: no reorder, then a reorder of the output, then of the input.
    const md* srcs[4] = {&src_fixed, &src_fixed, &src_any, &src_any};
    const md* dsts[4] = {&dst_fixed, &dst_any, &dst_fixed, &dst_any};
    // Every algorithm is tried for each layout pair, and a construction failure moves on to the
    // next algorithm. A slow implementation is accepted only on the last pair, where oneDNN
    // chooses both layouts, so a slow direct kernel on the fixed layouts sends the search on to
    // pair 1.
    for (int attempt = 0; attempt < 4 && !found; attempt++)
        for (dnnl::algorithm algo : algos) {
            try {
                pd = make_pd(algo, *srcs[attempt], *dsts[attempt]);
            } catch (const dnnl::error&) {
                continue;
            }
            found = attempt == 3 || is_fast_implementation(pd.impl_info_str());
            if (found) break;
        }
    // Reached only when every attempt threw, including the pair with both layouts free.
    if (!found) throw dnnl::error(dnnl_unimplemented, "no convolution implementation");

    plan.main = dnnl::convolution_forward(pd);
    // The weights must follow the layout the chosen primitive asks for, not the order in the file.
    plan.args[DNNL_ARG_WEIGHTS] = reorder_weights(weight_data, p, pd.weights_desc());
    if (p.bias_term) plan.args[DNNL_ARG_BIAS] = bias_memory(g, bias_data, p.num_output);
    plan.finish(input_md, pd.src_desc(), pd.dst_desc(), p.num_output, outh, outw, opt);
}

int Convolution::forward(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const {
    // The channel count is checked across packing: 16 input channels may arrive as c 4 with
    // elempack 4.
    if (bottom_blob.dims != 3 || bottom_blob.c * bottom_blob.elempack != p.num_input) return -100;
    int left, right, top, bottom;
    convolution_padding(p, bottom_blob.w, bottom_blob.h, left, right, top, bottom);
    // A padded input smaller than the dilated kernel would produce no output pixels.
    if (bottom_blob.w + left + right < p.extent_w() || bottom_blob.h + top + bottom < p.extent_h())
        return -100;

    // oneDNN pads with zeros only: another pad value is applied here first.
    Mat input = bottom_blob;
    // Padding is done here only when there is some and its value is not zero; in every other case
    // the primitive pads with zeros.
    bool prepadded = pad_value != 0.f && (left || right || top || bottom);
    if (prepadded) {
        Mat unpacked;
        convert_packing(bottom_blob, unpacked, 1, opt);
        PaddingSpec spec;
        spec.left = left;
        spec.right = right;
        spec.top = top;
        spec.bottom = bottom;
        spec.value = pad_value;
        if (unpacked.empty() || pad_blob(unpacked, input, spec, opt) != 0) return -100;
    }

    // prepadded is part of the key because a padded blob and a raw one can have the same width
    // while needing different primitive padding.
    DnnlPlanCache::Key key(input.w, input.h, input.c, input.elempack, prepadded);
    bool use_reference = false;
    int ret = plans->run(
        key, [&](DnnlPlan& plan) { make_plan(plan, input, prepadded, opt); }, input, top_blob, opt,
        use_reference);
    // The fallback starts again from the original blob, because forward_reference applies the
    // padding itself.
    if (use_reference) {
        Mat unpacked;
        convert_packing(bottom_blob, unpacked, 1, opt);
        return forward_reference(unpacked, top_blob, opt);
    }
    if (ret == 0 && !activation_fused)
        apply_activation(top_blob, p.activation_type, p.activation_params.data(), opt);
    return ret;
}

int Convolution::forward_reference(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const {
    // Needs elempack 1; both callers unpack the blob first.
    if (bottom_blob.dims != 3 || bottom_blob.elempack != 1 || bottom_blob.c != p.num_input) return -100;
    int left, right, top, bottom;
    convolution_padding(p, bottom_blob.w, bottom_blob.h, left, right, top, bottom);
    Mat padded = bottom_blob;
    // Padding is always explicit here, using pad_value even when it is zero.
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

    // Weights are ordered by output channel, then by input channel within its group, then kernel
    // row and column. Example: 8 inputs, 4 outputs, group 2 give 4 and 2 per group, so output
    // channel 3 is in group 1 and reads input channels 4 to 7.
    int in_per_group = p.num_input / p.group, out_per_group = p.num_output / p.group;
    int kernel_size = p.kernel_w * p.kernel_h;
    const float* weights = weight_data;
#pragma omp parallel for num_threads(opt.num_threads)
    // Each output channel writes only its own plane, so the channels can run in parallel.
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
                        // Row of the padded input under kernel row ky for output (y, x); kx then
                        // steps through it by the dilation.
                        const float* row =
                            in + (size_t)(y * p.stride_h + ky * p.dilation_h) * w + x * p.stride_w;
                        for (int kx = 0; kx < p.kernel_w; kx++)
                            sum += row[kx * p.dilation_w] * k[ky * p.kernel_w + kx];
                    }
                }
                out[y * outw + x] = sum;
            }
    }
    // The reference path never fuses, so the activation is always applied here.
    apply_activation(top_blob, p.activation_type, p.activation_params.data(), opt);
    return 0;
}

// The depthwise variant differs only in the flag its constructor sets.
DEFINE_LAYER_CREATOR(Convolution)
DEFINE_LAYER_CREATOR(ConvolutionDepthWise)

}  // namespace ncnn
