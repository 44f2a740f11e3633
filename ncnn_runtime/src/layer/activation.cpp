/*
 * Checks and applies the fused activations that layers run after their main work. The type number
 * picks the formula and how many floats it reads from p: 1 is max(x, 0), 2 scales negatives by
 * p[0], 3 clamps to [p[0], p[1]], 4 is sigmoid, 5 is x*tanh(log(1+e^x)), and 6 is
 * x*clamp(x*p[0]+p[1], 0, 1). Type 0 and unknown types leave m unchanged.
 */
#include <algorithm>

#include "elementwise.h"

namespace ncnn {

// Types 2, 3 and 6 read p without a bounds check, so this must pass first; for example, type 3
// with one parameter is refused.
bool activation_valid(int type, size_t param_count) {
    switch (type) {
        case 0:
        case 1:
        case 4:
        case 5:
            return true;
        case 2:
            return param_count >= 1;
        case 3:
        case 6:
            return param_count >= 2;
        default:
            return false;
    }
}

void apply_activation(Mat& m, int type, const float* p, const Option& opt) {
    switch (type) {
        case 1:
            for_each_scalar(m, opt, [](float x) { return std::max(x, 0.f); });
            break;
        case 2: {
            float slope = p[0];
            for_each_scalar(m, opt, [slope](float x) { return x > 0.f ? x : x * slope; });
            break;
        }
        case 3: {
            float lo = p[0], hi = p[1];
            for_each_scalar(m, opt, [lo, hi](float x) { return std::min(std::max(x, lo), hi); });
            break;
        }
        case 4:
            for_each_scalar(m, opt, [](float x) { return sigmoid(x); });
            break;
        case 5:
            for_each_scalar(m, opt, [](float x) { return x * tanhf(log1pf(expf(x))); });
            break;
        case 6: {
            float alpha = p[0], beta = p[1];
            for_each_scalar(m, opt, [alpha, beta](float x) {
                return x * std::min(std::max(x * alpha + beta, 0.f), 1.f);
            });
            break;
        }
        default:
            break;
    }
}

}  // namespace ncnn
