/*
 * Bridges runtime blobs to oneDNN primitives. blob_desc maps channels, size and elempack to a
 * memory descriptor, packing_of inverts it, and same_layout treats 16-channel nChw16c and nhwc as
 * equal. DnnlPlan::finish records the primitive's layouts and builds reorders where they differ
 * from blob layouts; run reorders in, executes main with the stored args and reorders out.
 * DnnlPlanCache builds each plan once per key and flags it for the reference path when oneDNN
 * throws.
 */
#include "dnnl_util.h"

#include <stdio.h>

#include <string>

namespace ncnn {

dnnl::engine& dnnl_engine() {
    // One CPU engine shared by every plan, built on the first call.
    static dnnl::engine engine(dnnl::engine::kind::cpu, 0);
    return engine;
}

dnnl::memory::desc blob_desc(int c, int h, int w, int elempack) {
    using tag = dnnl::memory::format_tag;
    dnnl::memory::dims dims = {1, c, h, w};
    switch (elempack) {
        case 16:
            return dnnl::memory::desc(dims, dnnl::memory::data_type::f32, tag::nChw16c);
        case 8:
            return dnnl::memory::desc(dims, dnnl::memory::data_type::f32, tag::nChw8c);
        case 4:
            return dnnl::memory::desc(dims, dnnl::memory::data_type::f32, tag::nChw4c);
        default: {
            // All channels interleaved: the pixel-major layout (nhwc).
            if (elempack == c && c > 1)
                return dnnl::memory::desc(dims, dnnl::memory::data_type::f32, tag::nhwc);
            // Each unpacked channel starts on a 16-byte boundary: w=5, h=3 gives 60 bytes, aligned
            // to 64, so cstep is 16 floats and the strides are {c*16, 16, 5, 1}.
            dnnl::memory::dim cstep = (dnnl::memory::dim)(alignSize((size_t)w * h * 4, 16) / 4);
            return dnnl::memory::desc(dims, dnnl::memory::data_type::f32,
                                      dnnl::memory::dims{c * cstep, cstep, w, 1});
        }
    }
}

int packing_of(const dnnl::memory::desc& md, int c, int h, int w) {
    // Largest packing first; c itself covers nhwc, and 0 means the descriptor matches no blob
    // layout.
    const int packs[] = {16, 8, 4, c, 1};
    for (int p : packs)
        if (c % p == 0 && md == blob_desc(c, h, w, p)) return p;
    return 0;
}

int preferred_packing(int c, const Option& opt) {
    // All channels of a pixel together (nhwc): oneDNN's fastest kernels on AVX-512 machines read and write
    // this layout for every convolution shape, so blobs pass from layer to layer without reorders.
    return opt.use_packing_layout ? c : 1;
}

bool same_layout(const dnnl::memory::desc& a, const dnnl::memory::desc& b) {
    if (a == b) return true;
    // nChw16c with exactly 16 channels is nhwc: same bytes, different descriptors.
    dnnl::memory::dims dims = a.dims();
    if (dims.size() != 4 || dims != b.dims() || dims[1] != 16) return false;
    using tag = dnnl::memory::format_tag;
    dnnl::memory::desc blocked(dims, dnnl::memory::data_type::f32, tag::nChw16c);
    dnnl::memory::desc nhwc(dims, dnnl::memory::data_type::f32, tag::nhwc);
    return (a == blocked || a == nhwc) && (b == blocked || b == nhwc);
}

bool is_fast_implementation(const char* name) {
    std::string impl(name);
    return impl.compare(0, 3, "ref") != 0 && impl.find("gemm") == std::string::npos;
}

void DnnlPlan::finish(const dnnl::memory::desc& input_md, const dnnl::memory::desc& prim_src,
                      const dnnl::memory::desc& prim_dst, int c, int h, int w, const Option& opt) {
    dnnl::engine& eng = dnnl_engine();
    src_md = prim_src;
    dst_md = prim_dst;
    out_c = c;
    out_h = h;
    out_w = w;
    // A 16-channel nhwc blob feeds an nChw16c primitive directly, since same_layout treats them as
    // one layout.
    reorder_src = !same_layout(input_md, prim_src);
    if (reorder_src) src_reorder = dnnl::reorder(dnnl::reorder::primitive_desc(eng, input_md, eng, prim_src));
    int p = packing_of(prim_dst, c, h, w);
    // packing_of compares descriptors exactly, and blob_desc with 16 channels and packing 16 gives
    // nChw16c, so a 16-channel nhwc output is only recognised here.
    if (p == 0 && c == 16 && same_layout(prim_dst, blob_desc(16, h, w, 16))) p = 16;
    // An output in no blob layout, or packed while packing is off, is reordered into the preferred
    // packing: all channels with packing on, 1 otherwise.
    if (p == 0 || (p != 1 && !opt.use_packing_layout)) {
        out_pack = preferred_packing(c, opt);
        reorder_dst = true;
        dst_reorder =
            dnnl::reorder(dnnl::reorder::primitive_desc(eng, prim_dst, eng, blob_desc(c, h, w, out_pack)));
    } else {
        out_pack = p;
    }
}

int DnnlPlan::run(const Mat& bottom, Mat& top, const Option& opt) const {
    dnnl::engine& eng = dnnl_engine();
    dnnl::stream stream(eng);
    int in_c = bottom.c * bottom.elempack;
    // Without a reorder the primitive reads the blob through its own (equivalent) descriptor.
    dnnl::memory src_user(reorder_src ? blob_desc(in_c, bottom.h, bottom.w, bottom.elempack) : src_md, eng,
                          bottom.data);
    dnnl::memory src = src_user;
    // Temporaries for reordered layouts come from the blob allocator too (a pool: no fresh pages per run).
    Mat src_buffer, dst_buffer;
    if (reorder_src) {
        src_buffer.create((int)((src_md.get_size() + 3) / 4), (size_t)4u, opt.blob_allocator);
        if (src_buffer.empty()) return -100;
        src = dnnl::memory(src_md, eng, src_buffer.data);
        src_reorder.execute(stream, src_user, src);
    }
    // Stored as out_c / out_pack packed channels; with out_pack == out_c that is a single channel
    // holding out_c floats per pixel.
    top.create(out_w, out_h, out_c / out_pack, (size_t)4u * out_pack, out_pack, opt.blob_allocator);
    if (top.empty()) return -100;
    dnnl::memory dst_user(reorder_dst ? blob_desc(out_c, out_h, out_w, out_pack) : dst_md, eng, top.data);
    dnnl::memory dst = dst_user;
    if (reorder_dst) {
        dst_buffer.create((int)((dst_md.get_size() + 3) / 4), (size_t)4u, opt.blob_allocator);
        if (dst_buffer.empty()) return -100;
        dst = dnnl::memory(dst_md, eng, dst_buffer.data);
    }
    // Copied per call, so the const plan keeps no per-run src or dst memory.
    std::unordered_map<int, dnnl::memory> exec_args(args);
    exec_args[DNNL_ARG_SRC] = src;
    exec_args[DNNL_ARG_DST] = dst;
    main.execute(stream, exec_args);
    if (reorder_dst) dst_reorder.execute(stream, dst, dst_user);
    stream.wait();
    return 0;
}

int DnnlPlanCache::run(const Key& key, const std::function<void(DnnlPlan&)>& make, const Mat& bottom,
                       Mat& top, const Option& opt, bool& use_reference) {
    // The lock also covers execution, so calls through one cache run one at a time.
    std::lock_guard<std::mutex> lock(mutex);
    // operator[] inserts an empty slot for a new key, so the first caller builds the plan and
    // later callers reuse it.
    std::unique_ptr<DnnlPlan>& plan = plans[key];
    if (!plan) {
        plan.reset(new DnnlPlan);
        // A failed build still stores the plan, flagged, so it is not retried for that key.
        try {
            make(*plan);
        } catch (const dnnl::error& e) {
            // No implementation for this shape: fall back to the reference loops.
            plan->use_reference = true;
        }
    }
    use_reference = plan->use_reference;
    // The reference path returns 0 with top untouched; use_reference tells the caller to compute
    // the result itself.
    if (use_reference) return 0;
    try {
        return plan->run(bottom, top, opt);
    } catch (const dnnl::error& e) {
        fprintf(stderr, "ncnn: oneDNN failed: %s\n", e.what());
        return -100;
    } catch (const std::bad_alloc&) {
        return -100;
    }
}

}  // namespace ncnn
