// Conversion between the plain layout and the channel-interleaved (packed) layout.
#include "dnnl_util.h"
#include "ncnn/mat.h"

namespace ncnn {

// out_pack scalars of consecutive channels per element; in_pack likewise for the source.
static void repack_channels(const Mat& src, Mat& dst, int out_pack, const Option& opt) {
    int in_pack = src.elempack;
    int channels = src.c * in_pack;
    size_t plane = (size_t)src.w * src.h * src.d;
    dst.create(src.w, src.h, src.d, channels / out_pack, src.elemsize / in_pack * out_pack, out_pack,
               opt.blob_allocator);
    if (dst.empty()) return;
    if (src.dims == 3) dst.dims = 3;
    const float* s = (const float*)src.data;
    float* o = (float*)dst.data;
#pragma omp parallel for num_threads(opt.num_threads)
    for (int q = 0; q < channels; q++) {
        const float* sp = s + src.cstep * in_pack * (q / in_pack) + q % in_pack;
        float* op = o + dst.cstep * out_pack * (q / out_pack) + q % out_pack;
        for (size_t i = 0; i < plane; i++) op[i * out_pack] = sp[i * in_pack];
    }
}

// The packings that blob_desc can describe to oneDNN.
static bool describable_packing(int pack, int channels) {
    return pack == 1 || pack == 4 || pack == 8 || pack == 16 || pack == channels;
}

void convert_packing(const Mat& src, Mat& dst, int elempack, const Option& opt) {
    if (src.elempack == elempack || src.empty()) {
        dst = src;
        return;
    }
    if (src.dims < 3 || src.elemsize / src.elempack != 4 || (src.c * src.elempack) % elempack != 0) {
        // Only fp32 channel packing exists in this runtime; anything else stays as it is.
        dst = src;
        return;
    }
    const int channels = src.c * src.elempack;
    if (src.dims == 3 && describable_packing(src.elempack, channels) &&
        describable_packing(elempack, channels)) {
        // oneDNN's reorders are vectorised and threaded; the loop below is the fallback.
        try {
            dnnl::engine& eng = dnnl_engine();
            dnnl::memory from(blob_desc(channels, src.h, src.w, src.elempack), eng, src.data);
            Mat out(src.w, src.h, channels / elempack, (size_t)4u * elempack, elempack, opt.blob_allocator);
            if (out.empty()) {
                dst = out;
                return;
            }
            dnnl::memory to(blob_desc(channels, src.h, src.w, elempack), eng, out.data);
            dnnl::stream stream(eng);
            dnnl::reorder(from, to).execute(stream, from, to);
            stream.wait();
            dst = out;
            return;
        } catch (const dnnl::error&) {
        }
    }
    repack_channels(src, dst, elempack, opt);
}

}  // namespace ncnn
