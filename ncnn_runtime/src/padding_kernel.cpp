/*
 * Pads or crops blobs with one value per element. pad_blob computes each output row on its own: it
 * maps the row's channel, depth and y position back to a source row through source_index. It then
 * copies the source row into the middle and fills the left and right borders by the same mapping,
 * or writes the border constant when the whole row lies in a border. copy_make_border builds a
 * PaddingSpec for width and height only and yields an empty Mat on any error. copy_cut_border
 * copies the inner rectangle for any element size.
 */
#include "padding_kernel.h"

#include <string.h>

namespace ncnn {

// Source index for output position i of an axis padded by `before`, or -1 for the constant border.
static int source_index(int i, int before, int n, int type) {
    // Example with n=4 and before=2: i=0 gives s=-2, which replicate maps to 0 and reflect to 2.
    // i=6 gives s=4, which replicate maps to 3 and reflect to 2*3-4=2.
    int s = i - before;
    if (s >= 0 && s < n) return s;
    if (type == 0) return -1;
    if (type == 1) return s < 0 ? 0 : n - 1;
    return s < 0 ? -s : 2 * (n - 1) - s;  // reflect; pads < n are checked up front
}

int pad_blob(const Mat& src, Mat& dst, const PaddingSpec& sp, const Option& opt) {
    // All checks run before dst is created, so on error dst keeps its old content.
    if (sp.top < 0 || sp.bottom < 0 || sp.left < 0 || sp.right < 0 || sp.front < 0 || sp.behind < 0)
        return -100;
    if (src.empty() || src.elempack != 1 || src.elemsize != 4) return -100;
    int dims = src.dims;
    // Pads along axes the blob lacks are ignored: a 1-D blob uses only left and right, and a 2-D
    // blob adds top and bottom.
    int top = dims >= 2 ? sp.top : 0, bottom = dims >= 2 ? sp.bottom : 0;
    int front = dims >= 3 ? sp.front : 0, behind = dims >= 3 ? sp.behind : 0;
    int outer = dims == 4 ? src.d : (dims == 3 ? src.c : 1);  // the axis front/behind pad
    // Reflect reaches as many positions past the edge as the pad is wide, so each pad must be
    // smaller than its axis for source_index to stay inside the source.
    if (sp.type == 2 && (sp.left >= src.w || sp.right >= src.w || top >= src.h || bottom >= src.h ||
                         front >= outer || behind >= outer))
        return -100;
    if (sp.type < 0 || sp.type > 2) return -100;

    int outw = src.w + sp.left + sp.right;
    int outh = src.h + top + bottom;
    if (dims == 1)
        dst.create(outw, 4u, opt.blob_allocator);
    else if (dims == 2)
        dst.create(outw, outh, 4u, opt.blob_allocator);
    else if (dims == 3)
        dst.create(outw, outh, src.c + front + behind, 4u, opt.blob_allocator);
    else
        dst.create(outw, outh, src.d + front + behind, src.c, 4u, opt.blob_allocator);
    if (dst.empty()) return -100;

    // One task per output row, so that all threads share the work (and the first touch of the fresh
    // output) whatever the channel count.
    const int depth = dims == 4 ? dst.d : 1;
    // Row r splits into channel q, depth z and row y. With depth 1 and outh 5, r=12 is channel 2,
    // row 2.
    const long long rows = (long long)dst.c * depth * outh;
#pragma omp parallel for num_threads(opt.num_threads)
    for (long long r = 0; r < rows; r++) {
        const int q = (int)(r / ((long long)depth * outh));
        const int z = (int)(r / outh % depth);
        const int y = (int)(r % outh);
        float* orow = (float*)dst.data + dst.cstep * q + ((size_t)z * outh + y) * outw;
        // per_channel is indexed by output channel, so it must hold dst.c values.
        const float border = sp.per_channel ? sp.per_channel[q] : sp.value;
        // The source row of this output row, or none when it lies in a border.
        const int sq = dims == 3 ? source_index(q, front, src.c, sp.type) : q;
        const int sz = dims == 4 ? source_index(z, front, src.d, sp.type) : 0;
        const int sy = source_index(y, top, src.h, sp.type);
        if (sq < 0 || sz < 0 || sy < 0) {
            for (int x = 0; x < outw; x++) orow[x] = border;
            continue;
        }
        const float* srow = (const float*)src.data + src.cstep * sq + ((size_t)src.h * sz + sy) * src.w;
        for (int x = 0; x < sp.left; x++) {
            const int sx = source_index(x, sp.left, src.w, sp.type);
            orow[x] = sx < 0 ? border : srow[sx];
        }
        // The middle always comes straight from the source row, whatever the padding type.
        memcpy(orow + sp.left, srow, (size_t)src.w * sizeof(float));
        for (int x = sp.left + src.w; x < outw; x++) {
            const int sx = source_index(x, sp.left, src.w, sp.type);
            orow[x] = sx < 0 ? border : srow[sx];
        }
    }
    return 0;
}

void copy_make_border(const Mat& src, Mat& dst, int top, int bottom, int left, int right, int type, float v,
                      const Option& opt) {
    PaddingSpec spec;
    spec.top = top;
    spec.bottom = bottom;
    spec.left = left;
    spec.right = right;
    spec.type = type;
    spec.value = v;
    Mat out;
    // A failed pad leaves dst empty rather than holding a partial result.
    if (pad_blob(src, out, spec, opt) != 0) out.release();
    dst = out;
}

void copy_cut_border(const Mat& src, Mat& dst, int top, int bottom, int left, int right, const Option& opt) {
    Mat out;
    // A cut is taken from each side. A remaining width that is not positive, or a remaining height
    // for 2-D and larger blobs, yields an empty dst.
    int w = src.w - left - right, h = src.h - top - bottom;
    if (src.empty() || src.elempack != 1 || top < 0 || bottom < 0 || left < 0 || right < 0 || w <= 0 ||
        (src.dims >= 2 && h <= 0)) {
        dst = out;
        return;
    }
    if (src.dims == 1)
        out.create(w, src.elemsize, opt.blob_allocator);
    else if (src.dims == 2)
        out.create(w, h, src.elemsize, opt.blob_allocator);
    else if (src.dims == 3)
        out.create(w, h, src.c, src.elemsize, opt.blob_allocator);
    else
        out.create(w, h, src.d, src.c, src.elemsize, opt.blob_allocator);
    // 1-D blobs have no rows to skip, so top must not shift the source offset.
    if (src.dims == 1) top = 0;
    if (!out.empty()) {
        // Each output row maps to a depth z and a row y, and its source row is y shifted by top
        // within the same depth slice.
        int rows_per_channel = (src.dims >= 2 ? h : 1) * src.d;
        int src_rows = src.dims >= 2 ? src.h : 1;
        for (int q = 0; q < out.c; q++)
            for (int r = 0; r < rows_per_channel; r++) {
                int z = r / (src.dims >= 2 ? h : 1), y = r % (src.dims >= 2 ? h : 1);
                const unsigned char* s =
                    (const unsigned char*)src.data +
                    (src.cstep * q + ((size_t)z * src_rows + y + top) * src.w + left) * src.elemsize;
                unsigned char* o = (unsigned char*)out.data + (out.cstep * q + (size_t)r * w) * out.elemsize;
                memcpy(o, s, (size_t)w * src.elemsize);
            }
    }
    dst = out;
}

}  // namespace ncnn
