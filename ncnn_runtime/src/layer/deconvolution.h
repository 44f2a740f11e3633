// Deconvolution (8) and DeconvolutionDepthWise (51): grouped transposed convolution, fused activation.
#ifndef NCNN_RUNTIME_LAYER_DECONVOLUTION_H
#define NCNN_RUNTIME_LAYER_DECONVOLUTION_H

#include <memory>

#include "conv_params.h"
#include "ncnn/layer.h"

namespace ncnn {

class DnnlPlanCache;
struct DnnlPlan;
class Convolution;

class Deconvolution : public Layer {
public:
    Deconvolution();
    ~Deconvolution() override;
    int load_param(const ParamDict& pd) override;
    int load_model(const ModelBin& mb) override;
    int create_pipeline(const Option& opt) override;
    using Layer::forward;
    int forward(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const override;

    ConvParams p;
    int output_pad_right = 0, output_pad_bottom = 0;
    int output_w = 0, output_h = 0;
    Mat weight_data;
    Mat bias_data;

    // Size before the final crop, and the crop itself, for an input of w x h; false if impossible.
    bool output_geometry(int w, int h, int& full_w, int& full_h, int& left, int& right, int& top,
                         int& bottom) const;

protected:
    bool depthwise = false;

private:
    int forward_reference(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const;
    void make_plan(DnnlPlan& plan, const Mat& bottom_blob, const Option& opt) const;
    // Kernel equal to stride (no overlap): every input pixel writes its own k x k tile, so the layer is a
    // 1x1 convolution to out * kh * kw channels followed by a scatter of the tiles.
    int forward_tiled(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const;
    std::unique_ptr<Convolution> tile_conv;
    std::unique_ptr<DnnlPlanCache> plans;
    bool activation_fused = false;
};

class DeconvolutionDepthWise : public Deconvolution {
public:
    DeconvolutionDepthWise() { depthwise = true; }
};

}  // namespace ncnn

#endif  // NCNN_RUNTIME_LAYER_DECONVOLUTION_H
