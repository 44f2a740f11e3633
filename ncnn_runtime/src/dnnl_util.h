// Glue between blobs and oneDNN: the CPU engine, memory descriptors of Mats, and a per-shape plan that
// runs one primitive with the reorders its preferred layouts need.
#ifndef NCNN_RUNTIME_DNNL_UTIL_H
#define NCNN_RUNTIME_DNNL_UTIL_H

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <oneapi/dnnl/dnnl.hpp>
#include <tuple>
#include <unordered_map>

#include "ncnn/mat.h"

namespace ncnn {

dnnl::engine& dnnl_engine();

// Descriptor of a 3-D fp32 blob of c channels (h x w) stored with the given packing (1, 4, 8, 16 or c),
// in the runtime's own layout: packed channels are oneDNN's nChw<p>c, a packing of c is nhwc, unpacked
// blobs keep the aligned cstep.
dnnl::memory::desc blob_desc(int c, int h, int w, int elempack);

// The packing whose layout equals md, or 0 if md is none of the runtime's layouts.
int packing_of(const dnnl::memory::desc& md, int c, int h, int w);

// Whether two descriptors lay the data out identically.
bool same_layout(const dnnl::memory::desc& a, const dnnl::memory::desc& b);

// False for reference and gemm-based implementations, which the runtime avoids when a direct kernel exists.
bool is_fast_implementation(const char* name);

// Packing the runtime prefers for c channels.
int preferred_packing(int c, const Option& opt);

// One primitive planned for one input shape: how to bring the input into its source layout, where the
// output goes and how it comes back into a blob.
struct DnnlPlan {
    dnnl::primitive main;
    dnnl::memory::desc src_md;  // the layout the primitive reads
    dnnl::memory::desc dst_md;  // the layout the primitive writes
    bool reorder_src = false;
    bool reorder_dst = false;
    dnnl::reorder src_reorder;
    dnnl::reorder dst_reorder;
    int out_c = 0, out_h = 0, out_w = 0, out_pack = 1;
    // Extra arguments such as weights and bias.
    std::unordered_map<int, dnnl::memory> args;
    // Set when oneDNN offers nothing for this shape; the layer then uses its reference loops.
    bool use_reference = false;

    // Completes the plan once main's primitive_desc is known.
    void finish(const dnnl::memory::desc& input_md, const dnnl::memory::desc& prim_src,
                const dnnl::memory::desc& prim_dst, int c, int h, int w, const Option& opt);
    // Runs the plan on bottom (3-D, any packing) into a new top blob.
    int run(const Mat& bottom, Mat& top, const Option& opt) const;
};

// Plans keyed by input shape, built once per shape and shared by all extractors of a net.
class DnnlPlanCache {
public:
    typedef std::tuple<int, int, int, int, int> Key;
    // Runs the plan for key, building it with make() the first time.
    int run(const Key& key, const std::function<void(DnnlPlan&)>& make, const Mat& bottom, Mat& top,
            const Option& opt, bool& use_reference);

private:
    std::mutex mutex;
    std::map<Key, std::unique_ptr<DnnlPlan> > plans;
};

}  // namespace ncnn

#endif  // NCNN_RUNTIME_DNNL_UTIL_H
