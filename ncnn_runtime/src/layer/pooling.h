// Pooling (21): max or average, windowed, global or adaptive.
#ifndef NCNN_RUNTIME_LAYER_POOLING_H
#define NCNN_RUNTIME_LAYER_POOLING_H

#include <memory>

#include "ncnn/layer.h"

namespace ncnn {

class DnnlPlanCache;
struct DnnlPlan;

class Pooling : public Layer {
public:
    Pooling();
    ~Pooling() override;
    int load_param(const ParamDict& pd) override;
    using Layer::forward;
    int forward(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const override;

    enum PoolMethod { PoolMethod_MAX = 0, PoolMethod_AVE = 1 };

    int pooling_type = 0;
    int kernel_w = 0, kernel_h = 0;
    int stride_w = 1, stride_h = 1;
    int pad_left = 0, pad_right = 0, pad_top = 0, pad_bottom = 0;
    int global_pooling = 0;
    int pad_mode = 0;
    int avgpool_count_include_pad = 0;
    int adaptive_pooling = 0;
    int out_w = 0, out_h = 0;

    // Padding of a w x h input; `tail_*` is the extra right/bottom padding of the full mode.
    void padding(int w, int h, int& left, int& right, int& top, int& bottom) const;

private:
    int forward_global(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const;
    int forward_adaptive(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const;
    int forward_reference(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const;
    void make_plan(DnnlPlan& plan, const Mat& bottom_blob, const Option& opt) const;
    std::unique_ptr<DnnlPlanCache> plans;
};

}  // namespace ncnn

#endif  // NCNN_RUNTIME_LAYER_POOLING_H
