// Convolution (6) and ConvolutionDepthWise (42): grouped 2-D convolution with a fused activation.
#ifndef NCNN_RUNTIME_LAYER_CONVOLUTION_H
#define NCNN_RUNTIME_LAYER_CONVOLUTION_H

#include <memory>

#include "conv_params.h"
#include "ncnn/layer.h"

namespace ncnn {

class DnnlPlanCache;
struct DnnlPlan;

class Convolution : public Layer {
public:
    Convolution();
    ~Convolution() override;
    int load_param(const ParamDict& pd) override;
    int load_model(const ModelBin& mb) override;
    int create_pipeline(const Option& opt) override;
    using Layer::forward;
    int forward(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const override;

    ConvParams p;
    float pad_value = 0.f;
    Mat weight_data;
    Mat bias_data;

protected:
    bool depthwise = false;

private:
    // Plain loops over an unpacked blob; the reference the fast path is checked against.
    int forward_reference(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const;
    // Builds the oneDNN convolution for one input shape.
    void make_plan(DnnlPlan& plan, const Mat& bottom_blob, bool prepadded, const Option& opt) const;
    std::unique_ptr<DnnlPlanCache> plans;
    // Whether the fused activation runs as a oneDNN post-op.
    bool activation_fused = false;
};

class ConvolutionDepthWise : public Convolution {
public:
    ConvolutionDepthWise() { depthwise = true; }
};

}  // namespace ncnn

#endif  // NCNN_RUNTIME_LAYER_CONVOLUTION_H
