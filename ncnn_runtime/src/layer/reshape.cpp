// Reshape (27): the same values in CHW order under a new shape (0 = keep that size, -1 = infer).
#include "../layer_registry.h"

namespace ncnn {

class Reshape : public Layer {
public:
    Reshape() { one_blob_only = true; }
    int load_param(const ParamDict& pd) override {
        w = pd.get(0, -233);
        h = pd.get(1, -233);
        d = pd.get(11, -233);
        c = pd.get(2, -233);
        if (!pd.get(6, std::string()).empty()) return -1;
        // Rank counts the given sizes in the order w, h, c, d and stops at the first absent one: w
        // and h alone give 2, and d counts only once c is also given.
        rank = w == -233 ? 0 : (h == -233 ? 1 : (c == -233 ? 2 : (d == -233 ? 3 : 4)));
        if (rank == 0) return -1;
        int sizes[4] = {w, h, d, c};
        int infer = 0;
        // Only -1 asks for inference, and at most one size may use it; any lower value fails
        // loading.
        for (int i = 0; i < 4; i++) {
            if (sizes[i] == -233) continue;
            if (sizes[i] == -1) infer++;
            if (sizes[i] < -1) return -1;
        }
        return infer <= 1 ? 0 : -1;
    }
    using Layer::forward;
    int forward(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const override {
        long long total = (long long)bottom_blob.w * bottom_blob.h * bottom_blob.d * bottom_blob.c;
        int in_sizes[4] = {bottom_blob.w, bottom_blob.h, bottom_blob.d, bottom_blob.c};
        // Sizes unused at this rank are fixed at 1, so the product check below spans only the
        // given ones.
        int s[4] = {w, h, rank == 4 ? d : 1, c};
        if (rank < 3) s[3] = 1;
        if (rank < 2) s[1] = 1;
        int infer = -1;
        long long known = 1;
        for (int i = 0; i < 4; i++) {
            // 0 copies the input's size at the same position, so h = 0 keeps bottom_blob.h.
            if (s[i] == 0) s[i] = in_sizes[i];
            if (s[i] == -1)
                infer = i;
            else
                known *= s[i];
        }
        if (known <= 0) return -100;
        if (infer >= 0) {
            // With 24 input values, w = -1 and h = 6 give known 6 and an inferred w of 4; 25
            // values would fail here.
            if (total % known) return -100;
            s[infer] = (int)(total / known);
        }
        if ((long long)s[0] * s[1] * s[2] * s[3] != total) return -100;
        if (rank == 1)
            top_blob = bottom_blob.reshape(s[0], opt.blob_allocator);
        else if (rank == 2)
            top_blob = bottom_blob.reshape(s[0], s[1], opt.blob_allocator);
        else if (rank == 3)
            top_blob = bottom_blob.reshape(s[0], s[1], s[3], opt.blob_allocator);
        else
            top_blob = bottom_blob.reshape(s[0], s[1], s[2], s[3], opt.blob_allocator);
        // Mat::reshape returns an empty Mat on a count mismatch or a failed allocation.
        return top_blob.empty() ? -100 : 0;
    }

    int w = -233, h = -233, d = -233, c = -233, rank = 0;
};

DEFINE_LAYER_CREATOR(Reshape)

}  // namespace ncnn
