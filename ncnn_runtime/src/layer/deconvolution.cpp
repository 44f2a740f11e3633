/*
 * Runs a grouped transposed convolution on 3-D blobs. output_geometry supplies the output size to
 * forward, make_plan and forward_reference: it works out the uncropped size from stride, dilated
 * kernel and output padding, then the crop, either from explicit pads or from a requested output
 * size with SAME padding. When create_pipeline finds a kernel equal to its stride with no padding
 * or dilation, it builds an inner 1x1 Convolution, and forward_tiled scatters that layer's
 * channels into tiles. Otherwise forward runs a cached oneDNN plan built by make_plan, and falls
 * back to forward_reference when the cache asks for it.
 */
#include "deconvolution.h"

#include <string.h>

#include <string>

#include "../dnnl_util.h"
#include "../layer_registry.h"
#include "convolution.h"
#include "dnnl_conv_common.h"
#include "elementwise.h"

namespace ncnn {

Deconvolution::Deconvolution() : plans(new DnnlPlanCache) {
    one_blob_only = true;
    support_packing = true;
}

Deconvolution::~Deconvolution() {}

int Deconvolution::load_param(const ParamDict& pd) {
    // A false return from ConvParams::load fails the layer.
    if (!p.load(pd, depthwise, 28)) return -1;
    output_pad_right = pd.get(18, 0);
    // The bottom and height values default to the right and width ones, so a single value covers
    // both directions.
    output_pad_bottom = pd.get(19, output_pad_right);
    output_w = pd.get(20, 0);
    output_h = pd.get(21, output_w);
    if (output_pad_right < 0 || output_pad_bottom < 0 || output_w < 0 || output_h < 0) return -1;
    if (output_pad_right > 65536 || output_pad_bottom > 65536 || output_w > (1 << 24) || output_h > (1 << 24))
        return -1;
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
    // Computed in long long so that a large input cannot overflow before the limit check. Example:
    // w 4, stride 2, kernel 3 undilated (extent 3), output pad 1 gives 3 * 2 + 3 + 1 = 10.
    long long fw = (long long)(w - 1) * p.stride_w + p.extent_w() + output_pad_right;
    long long fh = (long long)(h - 1) * p.stride_h + p.extent_h() + output_pad_bottom;
    if (fw > (1 << 24) || fh > (1 << 24)) return false;
    full_w = (int)fw;
    full_h = (int)fh;
    left = right = top = bottom = 0;
    // Any positive explicit pad wins over output_w and output_h. Otherwise a requested size needs
    // pad_left to be -233 or -234 and must not exceed the full size; the difference, e.g. 10 - 7 =
    // 3, is divided between the two sides by split_same_padding. With neither, nothing is cropped.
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
        split_same_padding(cut_w, upper, left, right);
        split_same_padding(cut_h, upper, top, bottom);
    }
    // Fails when the crop would leave no pixels.
    return full_w - left - right > 0 && full_h - top - bottom > 0;
}

int Deconvolution::create_pipeline(const Option& opt) {
    dnnl::post_ops ops;
    activation_fused = append_activation(p, ops);
    // The tiled path needs taps that never overlap and an output of exactly w * kw by h * kh:
    // stride equal to kernel, with no dilation, grouping, padding, output padding or requested
    // size. The last term keeps the inner layer to at most 65536 output channels.
    bool tiles = p.kernel_w == p.stride_w && p.kernel_h == p.stride_h && p.dilation_w == 1 &&
                 p.dilation_h == 1 && p.group == 1 && p.pad_left == 0 && p.pad_right == 0 && p.pad_top == 0 &&
                 p.pad_bottom == 0 && output_pad_right == 0 && output_pad_bottom == 0 && output_w == 0 &&
                 (long long)p.num_output * p.kernel_w * p.kernel_h <= 65536;
    if (!tiles) return 0;
    // Output channel (ky * kw + kx) * num_output + oc of the 1x1 convolution holds tap (ky, kx) of channel
    // oc.
    int taps = p.kernel_w * p.kernel_h;
    tile_conv.reset(new Convolution);
    ConvParams& q = tile_conv->p;
    // The copy carries over num_input, zero pads and the activation, so the inner layer applies
    // the activation itself and the scatter only moves values.
    q = p;
    q.num_output = p.num_output * taps;
    q.kernel_w = q.kernel_h = q.stride_w = q.stride_h = 1;
    // Example: 2 outputs, a 2x2 kernel and 3 inputs give 8 inner outputs and 24 weights.
    q.weight_data_size = q.num_output * p.num_input;
    tile_conv->weight_data.create(q.weight_data_size);
    tile_conv->bias_data.create(q.num_output);
    if (tile_conv->weight_data.empty() || tile_conv->bias_data.empty()) return -100;
    const float* w = weight_data;
    // Source weights are ordered [oc][ic][tap]; each tap becomes row t * num_output + oc of the
    // inner [row][ic] matrix. Example: num_output 2 with 4 taps sends tap 3 of channel 1 to row 7.
    for (int oc = 0; oc < p.num_output; oc++)
        for (int t = 0; t < taps; t++) {
            int row = t * p.num_output + oc;
            // Every row gets a bias, zero when the layer has none, which is why bias_term is set
            // to 1 for the inner layer.
            tile_conv->bias_data[row] = p.bias_term ? bias_data[oc] : 0.f;
            for (int ic = 0; ic < p.num_input; ic++)
                tile_conv->weight_data[(size_t)row * p.num_input + ic] =
                    w[((size_t)oc * p.num_input + ic) * taps + t];
        }
    q.bias_term = 1;
    return tile_conv->create_pipeline(opt);
}

int Deconvolution::forward_tiled(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const {
    Mat tiles;
    // tiles has the input's width and height and cout * kw * kh channels, packed tp per element as
    // the inner layer chose.
    int ret = tile_conv->forward(bottom_blob, tiles, opt);
    if (ret != 0) return ret;
    int w = bottom_blob.w, h = bottom_blob.h, kw = p.kernel_w, kh = p.kernel_h, cout = p.num_output;
    int outw = w * kw, outh = h * kh;
    int po = preferred_packing(cout, opt);
    top_blob.create(outw, outh, cout / po, (size_t)4u * po, po, opt.blob_allocator);
    if (top_blob.empty()) return -100;
    int tp = tiles.elempack;
    const float* src = tiles;
    float* dst = top_blob;
    // With a single output channel, tile channel t is tap t = ky * kw + kx. When all taps share
    // one pack, pixel x holds them at x * tp + t, so row ky of its tile is the run of kw values
    // starting at ky * kw.
    if (cout == 1 && tp == kw * kh) {
        // One output channel and all tiles of a pixel side by side: each output row takes every
        // kw-th scalar run straight from one row of tiles.
#pragma omp parallel for num_threads(opt.num_threads)
        for (int y = 0; y < h; y++)
            for (int ky = 0; ky < kh; ky++) {
                float* o = dst + (size_t)(y * kh + ky) * outw;
                const float* s = src + (size_t)y * w * tp + ky * kw;
                for (int x = 0; x < w; x++)
                    for (int kx = 0; kx < kw; kx++) o[x * kw + kx] = s[(size_t)x * tp + kx];
            }
        return 0;
    }
#pragma omp parallel for num_threads(opt.num_threads)
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int t = 0; t < kw * kh; t++) {
                // Tap t of input (y, x) lands at row y * kh + t / kw and column x * kw + t % kw.
                // Example: kw and kh 2, t 3, input (1, 0) gives row 3, column 1.
                size_t out_pixel = (size_t)(y * kh + t / kw) * outw + x * kw + t % kw;
                for (int ob = 0; ob < cout / po; ob++) {
                    int c0 = t * cout + ob * po;  // first tile channel of this run
                    float* o = dst + ob * top_blob.cstep * po + out_pixel * po;
                    // Tile channel c sits in packed channel c / tp at lane c % tp. If the po lanes
                    // fit in one pack they are copied at once; otherwise they are gathered one by
                    // one. Example: tp 4, po 8, cout 8, t 1 gives c0 8 at lane 0, and 0 + 8 > 4,
                    // so the lanes come from two packs.
                    if (c0 % tp + po <= tp) {
                        const float* s =
                            src + (size_t)(c0 / tp) * tiles.cstep * tp + ((size_t)y * w + x) * tp + c0 % tp;
                        memcpy(o, s, po * sizeof(float));
                    } else {
                        for (int i = 0; i < po; i++) {
                            int c = c0 + i;
                            o[i] =
                                src[(size_t)(c / tp) * tiles.cstep * tp + ((size_t)y * w + x) * tp + c % tp];
                        }
                    }
                }
            }
    return 0;
}

void Deconvolution::make_plan(DnnlPlan& plan, const Mat& bottom_blob, const Option& opt) const {
    using md = dnnl::memory::desc;
    using tag = dnnl::memory::format_tag;
    const dnnl::memory::data_type f32 = dnnl::memory::data_type::f32;
    int w = bottom_blob.w, h = bottom_blob.h;
    int full_w, full_h, left, right, top, bottom;
    // A geometry that output_geometry rejects is reported by throwing, the same way as a missing
    // primitive.
    if (!output_geometry(w, h, full_w, full_h, left, right, top, bottom))
        throw dnnl::error(dnnl_invalid_arguments, "bad deconvolution geometry");
    int outw = full_w - left - right, outh = full_h - top - bottom;
    // The output padding extends the far side: oneDNN sees it as a smaller (possibly negative) crop.
    right -= output_pad_right;
    bottom -= output_pad_bottom;
    if (right < 0 || bottom < 0) throw dnnl::error(dnnl_unimplemented, "output padding");

    md input_md = blob_desc(p.num_input, h, w, bottom_blob.elempack);
    const ConvPrimitiveParts g = conv_primitive_parts(p, left, right, top, bottom);
    auto make_pd = [&](const md& src, const md& dst) {
        dnnl::deconvolution_forward::desc d =
            p.bias_term
                ? dnnl::deconvolution_forward::desc(dnnl::prop_kind::forward_inference,
                                                    dnnl::algorithm::deconvolution_direct, src, g.weights_any,
                                                    g.bias, dst, g.strides, g.dilates, g.pad_l, g.pad_r)
                : dnnl::deconvolution_forward::desc(dnnl::prop_kind::forward_inference,
                                                    dnnl::algorithm::deconvolution_direct, src, g.weights_any,
                                                    dst, g.strides, g.dilates, g.pad_l, g.pad_r);
        return dnnl::deconvolution_forward::primitive_desc(d, g.attr, dnnl_engine());
    };
    // As for Convolution: the blob layouts first, oneDNN's own choice only if that finds no fast kernel.
    dnnl::deconvolution_forward::primitive_desc pd;
    bool found = false;
    // The first attempt keeps the blob layouts and is used only if oneDNN calls it fast; a throw
    // here just moves on.
    try {
        pd = make_pd(input_md, blob_desc(p.num_output, outh, outw, preferred_packing(p.num_output, opt)));
        found = is_fast_implementation(pd.impl_info_str());
    } catch (const dnnl::error&) {
    }
    // The second attempt, with oneDNN's own layouts, is used whatever its speed; if it also
    // throws, the error leaves make_plan.
    if (!found)
        pd = make_pd(md({1, p.num_input, h, w}, f32, tag::any),
                     md({1, p.num_output, outh, outw}, f32, tag::any));

    plan.main = dnnl::deconvolution_forward(pd);
    plan.args[DNNL_ARG_WEIGHTS] = reorder_weights(weight_data, p, pd.weights_desc());
    if (p.bias_term) plan.args[DNNL_ARG_BIAS] = bias_memory(g, bias_data, p.num_output);
    plan.finish(input_md, pd.src_desc(), pd.dst_desc(), p.num_output, outh, outw, opt);
}

int Deconvolution::forward(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const {
    if (bottom_blob.dims != 3 || bottom_blob.c * bottom_blob.elempack != p.num_input) return -100;
    int full_w, full_h, left, right, top, bottom;
    // Checked before either path, so an impossible geometry returns -100 and never reaches plan
    // building.
    if (!output_geometry(bottom_blob.w, bottom_blob.h, full_w, full_h, left, right, top, bottom)) return -100;
    // tile_conv exists only when create_pipeline found the tiled shape, and the activation has
    // then already run inside it.
    if (tile_conv) return forward_tiled(bottom_blob, top_blob, opt);
    // There is no pre-padding here, so the key's last field is always 0.
    DnnlPlanCache::Key key(bottom_blob.w, bottom_blob.h, bottom_blob.c, bottom_blob.elempack, 0);
    bool use_reference = false;
    int ret = plans->run(
        key, [&](DnnlPlan& plan) { make_plan(plan, bottom_blob, opt); }, bottom_blob, top_blob, opt,
        use_reference);
    if (use_reference) {
        Mat unpacked;
        convert_packing(bottom_blob, unpacked, 1, opt);
        return forward_reference(unpacked, top_blob, opt);
    }
    if (ret == 0 && !activation_fused)
        apply_activation(top_blob, p.activation_type, p.activation_params.data(), opt);
    return ret;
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
        // Each output channel accumulates into its own full-size plane, allocated inside the
        // parallel loop so that threads share nothing; the plane starts at the bias.
        Mat full(full_w, full_h, (size_t)4u);
        if (full.empty()) continue;
        full.fill(p.bias_term ? bias_data[oc] : 0.f);
        float* acc = full;
        for (int ic = 0; ic < in_per_group; ic++) {
            const float* in = bottom_blob.channel(g * in_per_group + ic);
            const float* k = weights + ((size_t)oc * in_per_group + ic) * kernel_size;
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++) {
                    // Scatter: each input value, times the kernel, is added at the kernel
                    // positions starting at (x * stride_w, y * stride_h), spaced by the dilation.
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
        // The kept window starts at (left, top) of the full plane. Output-padding rows and columns
        // at the far side hold only the bias, and they stay unless the crop on that side removes
        // them.
        for (int y = 0; y < outh; y++)
            for (int x = 0; x < outw; x++) out[y * outw + x] = acc[(size_t)(y + top) * full_w + x + left];
    }
    // Applied unconditionally because the reference path never fuses.
    apply_activation(top_blob, p.activation_type, p.activation_params.data(), opt);
    return 0;
}

DEFINE_LAYER_CREATOR(Deconvolution)
DEFINE_LAYER_CREATOR(DeconvolutionDepthWise)

}  // namespace ncnn
