// An unpacked blob seen as up to four axes, outermost first (c, d, h, w), with the element stride of each.
#ifndef NCNN_RUNTIME_LAYER_AXIS_VIEW_H
#define NCNN_RUNTIME_LAYER_AXIS_VIEW_H

#include <stddef.h>

#include "ncnn/mat.h"

namespace ncnn {

struct AxisView {
    int rank = 0;
    int size[4] = {1, 1, 1, 1};
    size_t stride[4] = {0, 0, 0, 0};

    // Axes of m in ncnn order: 1-D (w), 2-D (h, w), 3-D (c, h, w), 4-D (c, d, h, w).
    static AxisView of(const Mat& m) {
        AxisView v;
        v.rank = m.dims;
        size_t plane = (size_t)m.w * m.h;
        switch (m.dims) {
            case 1:
                v.set(0, m.w, 1);
                break;
            case 2:
                v.set(0, m.h, m.w);
                v.set(1, m.w, 1);
                break;
            case 3:
                v.set(0, m.c, m.cstep);
                v.set(1, m.h, m.w);
                v.set(2, m.w, 1);
                break;
            default:
                v.set(0, m.c, m.cstep);
                v.set(1, m.d, plane);
                v.set(2, m.h, m.w);
                v.set(3, m.w, 1);
                break;
        }
        return v;
    }
    void set(int axis, int n, size_t s) {
        size[axis] = n;
        stride[axis] = s;
    }
    size_t count() const { return (size_t)size[0] * size[1] * size[2] * size[3]; }
};

// Creates an unpacked fp32 Mat of the given rank and axis sizes (outermost first).
static inline void create_by_axes(Mat& m, int rank, const int* size, Allocator* allocator) {
    switch (rank) {
        case 1:
            m.create(size[0], 4u, allocator);
            break;
        case 2:
            m.create(size[1], size[0], 4u, allocator);
            break;
        case 3:
            m.create(size[2], size[1], size[0], 4u, allocator);
            break;
        default:
            m.create(size[3], size[2], size[1], size[0], 4u, allocator);
            break;
    }
}

}  // namespace ncnn

#endif  // NCNN_RUNTIME_LAYER_AXIS_VIEW_H
