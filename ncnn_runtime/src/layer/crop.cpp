// Crop (7): a window of the input, by offsets and sizes, by numpy-style slices, or to a second blob's shape.
#include <algorithm>

#include "../layer_registry.h"
#include "axis_view.h"

namespace ncnn {

class Crop : public Layer {
public:
    Crop() {}
    int load_param(const ParamDict& pd) override {
        woffset = pd.get(0, 0);
        hoffset = pd.get(1, 0);
        doffset = pd.get(13, 0);
        coffset = pd.get(2, 0);
        outw = pd.get(3, 0);
        outh = pd.get(4, 0);
        outd = pd.get(14, 0);
        outc = pd.get(5, 0);
        woffset2 = pd.get(6, 0);
        hoffset2 = pd.get(7, 0);
        doffset2 = pd.get(15, 0);
        coffset2 = pd.get(8, 0);
        starts = pd.get_int_array(9);
        ends = pd.get_int_array(10);
        axes = pd.get_int_array(11);
        // A non-empty string under id 19 or 20 makes loading fail.
        if (!pd.get(19, std::string()).empty() || !pd.get(20, std::string()).empty()) return -1;
        // Slicing needs both starts and ends; with only one of them given, the offset fields are
        // used instead.
        slice_mode = !starts.empty() && !ends.empty();
        // Without axes, entry k applies to axis k, so axes, when given, needs exactly one entry
        // per slice.
        if (slice_mode && (starts.size() != ends.size() || (!axes.empty() && axes.size() != starts.size())))
            return -1;
        if (woffset < 0 || hoffset < 0 || doffset < 0 || coffset < 0 || woffset2 < 0 || hoffset2 < 0 ||
            doffset2 < 0 || coffset2 < 0)
            return -1;
        // Reference mode holds when there is no slice, no size limit and no far-end cut. The layer
        // then takes two inputs, so one_blob_only is cleared.
        reference_mode = !slice_mode && outw == 0 && outh == 0 && outd == 0 && outc == 0 && woffset2 == 0 &&
                         hoffset2 == 0 && doffset2 == 0 && coffset2 == 0;
        one_blob_only = !reference_mode;
        return 0;
    }
    using Layer::forward;
    int forward(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const override {
        AxisView v = AxisView::of(bottom_blob);
        int start[4] = {0, 0, 0, 0}, size[4];
        for (int i = 0; i < 4; i++) size[i] = v.size[i];
        if (slice_mode) {
            for (size_t k = 0; k < starts.size(); k++) {
                int ax = axes.empty() ? (int)k : axes[k];
                // Negative axes count back from the rank: -1 at rank 3 is axis 2.
                if (ax < 0) ax += v.rank;
                if (ax < 0 || ax >= v.rank) return -100;
                int n = v.size[ax];
                // -233 marks an open start or end, and an end of 0 also means the whole axis.
                // Negative values count from the end, then both are clamped to the axis. Example:
                // n 10, start -3, end 0 gives s 7, e 10 and size 3; an end before the start gives
                // a size that crop rejects.
                int s = starts[k] == -233 ? 0 : starts[k];
                int e = ends[k] == -233 || ends[k] == 0 ? n : ends[k];
                if (s < 0) s += n;
                if (e < 0) e += n;
                s = std::min(std::max(s, 0), n);
                e = std::min(std::max(e, 0), n);
                start[ax] = s;
                size[ax] = e - s;
            }
        } else {
            // Per axis of the rank, outermost first: offset, far-end cut and the size limit.
            int offs[4], offs2[4], lims[4];
            int all_off[4] = {coffset, doffset, hoffset, woffset};
            int all_off2[4] = {coffset2, doffset2, hoffset2, woffset2};
            int all_lim[4] = {outc, outd, outh, outw};
            // For each rank, maps the view's axes to indexes into the c, d, h, w arrays: rank 1
            // uses w, rank 2 uses h and w, rank 3 uses c, h and w, and rank 4 uses all four.
            static const int axis_of[5][4] = {{0}, {3}, {2, 3}, {0, 2, 3}, {0, 1, 2, 3}};
            for (int i = 0; i < v.rank; i++) {
                int a = axis_of[v.rank][i];
                offs[i] = all_off[a];
                offs2[i] = all_off2[a];
                lims[i] = all_lim[a];
            }
            for (int i = 0; i < v.rank; i++) {
                // The size is what is left after both cuts, capped by the limit unless the limit
                // is -233. Example: width 10, woffset 2, woffset2 1, outw 5 gives min(7, 5) = 5
                // starting at 2. A limit of 0 caps the size to 0, which crop rejects.
                int n = v.size[i] - offs[i] - offs2[i];
                if (lims[i] != -233) n = std::min(n, lims[i]);
                start[i] = offs[i];
                size[i] = n;
            }
        }
        return crop(bottom_blob, v, start, size, top_blob, opt);
    }

    int forward(const std::vector<Mat>& bottom_blobs, std::vector<Mat>& top_blobs,
                const Option& opt) const override {
        if (!reference_mode) return Layer::forward(bottom_blobs, top_blobs, opt);
        if (bottom_blobs.size() != 2 || top_blobs.size() != 1) return -100;
        const Mat& in = bottom_blobs[0];
        AxisView v = AxisView::of(in), r = AxisView::of(bottom_blobs[1]);
        // Start offsets come from woffset, hoffset, doffset and coffset, and sizes from the second
        // blob; far-end cuts play no part here.
        if (r.rank != v.rank) return -100;
        int start[4] = {0, 0, 0, 0}, size[4] = {1, 1, 1, 1};
        int all_off[4] = {coffset, doffset, hoffset, woffset};
        static const int axis_of[5][4] = {{0}, {3}, {2, 3}, {0, 2, 3}, {0, 1, 2, 3}};
        for (int i = 0; i < v.rank; i++) {
            start[i] = all_off[axis_of[v.rank][i]];
            size[i] = r.size[i];
        }
        return crop(in, v, start, size, top_blobs[0], opt);
    }

    int woffset = 0, hoffset = 0, doffset = 0, coffset = 0;
    int outw = 0, outh = 0, outd = 0, outc = 0;
    int woffset2 = 0, hoffset2 = 0, doffset2 = 0, coffset2 = 0;
    std::vector<int> starts, ends, axes;
    bool slice_mode = false, reference_mode = false;

private:
    static int crop(const Mat& in, const AxisView& v, const int* start, const int* size, Mat& out,
                    const Option& opt) {
        // Each axis of the rank must give a non-empty window inside the input: start 2 with size 9
        // fails on an axis of 10, since 2 + 9 > 10.
        for (int i = 0; i < v.rank; i++)
            if (size[i] <= 0 || start[i] < 0 || start[i] + size[i] > v.size[i]) return -100;
        create_by_axes(out, v.rank, size, opt.blob_allocator);
        if (out.empty()) return -100;
        AxisView o = AxisView::of(out);
        const float* base = (const float*)in.data;
        // Strides count floats, so this moves the source pointer straight to the first element of
        // the window.
        for (int i = 0; i < v.rank; i++) base += start[i] * v.stride[i];
        float* dst = out;
        // Copies element by element through each view's strides, so the input and output may be
        // laid out differently.
        for (int i0 = 0; i0 < o.size[0]; i0++)
            for (int i1 = 0; i1 < o.size[1]; i1++)
                for (int i2 = 0; i2 < o.size[2]; i2++) {
                    const float* s = base + i0 * v.stride[0] + i1 * v.stride[1] + i2 * v.stride[2];
                    float* d = dst + i0 * o.stride[0] + i1 * o.stride[1] + i2 * o.stride[2];
                    for (int i3 = 0; i3 < o.size[3]; i3++) d[i3 * o.stride[3]] = s[i3 * v.stride[3]];
                }
        return 0;
    }
};

DEFINE_LAYER_CREATOR(Crop)

}  // namespace ncnn
