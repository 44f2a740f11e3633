/*
 * Builds a network from a text description of layers and named blobs, fills the layers' weights
 * from one binary stream, and runs it on demand through Extractor. load_param creates and checks
 * the layers in file order, requires every blob a layer reads to come from an earlier layer, and
 * records the input blobs (made by Input layers) and output blobs (read by no layer). load_model
 * must come next: it reads each layer's weights in that same order and then prepares the
 * pipelines. Any load failure prints a message and clears the whole net. An Extractor keeps its
 * own blob Mats and options, and each extract runs only the layers that the requested blob still
 * depends on.
 */
#include "ncnn/net.h"

#include <stdio.h>
#include <string.h>
#include <xmmintrin.h>

#include <algorithm>
#include <string>

#include "cpu.h"
#include "data_reader.h"
#include "layer_registry.h"
#include "modelbin_reader.h"
#include "param_parser.h"

namespace ncnn {

// Param files are a few kilobytes; anything near this is not one.
static const size_t kMaxParamBytes = 64u << 20;

Blob::Blob() : producer(-1), consumer(-1) {}

// The net owns the Layer objects here and deletes them in clear. The blob indices in layer bottoms
// and tops, and the producer/consumer fields of Blob, all index these vectors.
class NetPrivate {
public:
    std::vector<Blob> blobs;
    std::vector<Layer*> layers;
    // For each blob, the layers that read it.
    std::vector<std::vector<int> > blob_consumers;
    std::vector<std::string> input_name_storage;
    std::vector<std::string> output_name_storage;
    std::vector<const char*> input_names;
    std::vector<const char*> output_names;
    // Set only after every layer's weights and pipeline have succeeded; extract refuses to run
    // without it.
    bool weights_loaded = false;
    // Intermediate blobs of all extractors: reused across forward passes.
    PoolAllocator blob_pool;
};

Net::Net() : d(new NetPrivate) {}

Net::~Net() {
    clear();
    delete d;
}

// Destroys each pipeline with the net's current opt before deleting the layer, and resets every
// table, so the net can be loaded again from scratch.
void Net::clear() {
    for (Layer* layer : d->layers) {
        layer->destroy_pipeline(opt);
        delete layer;
    }
    d->layers.clear();
    d->blobs.clear();
    d->blob_consumers.clear();
    d->input_name_storage.clear();
    d->output_name_storage.clear();
    d->input_names.clear();
    d->output_names.clear();
    d->weights_loaded = false;
}

// Clearing on any load error leaves no half-built graph that extract could run. It always returns
// -1, which the callers pass on.
static int fail(Net& net, const std::string& message) {
    fprintf(stderr, "ncnn: %s\n", message.c_str());
    net.clear();
    return -1;
}

int Net::load_param_mem(const char* mem) {
    // Starts from an empty net, so loading a new param replaces the old graph and discards any
    // weights.
    clear();
    if (!mem) return fail(*this, "load_param: no text given");
    ParamFile file;
    std::string error;
    if (!parse_param_text(mem, strlen(mem), file, error)) return fail(*this, "load_param: " + error);

    for (size_t li = 0; li < file.layers.size(); li++) {
        const LayerRecord& rec = file.layers[li];
        Layer* layer = create_layer(rec.type.c_str());
        if (!layer)
            return fail(*this, "load_param: unknown layer type '" + rec.type + "' (layer " + rec.name + ")");
        d->layers.push_back(layer);
        layer->name = rec.name;
        for (const std::string& in : rec.inputs) {
            // Only blobs created so far can be found, so a layer may read only outputs of earlier
            // layers. This keeps the file order a valid run order for extract.
            int index = find_blob_index_by_name(in.c_str());
            if (index < 0)
                return fail(*this, "load_param: layer " + rec.name + " reads blob '" + in +
                                       "' that no earlier layer produces");
            // consumer keeps only the last reader, which is enough to tell outputs (no reader)
            // apart; blob_consumers keeps every reader.
            d->blobs[index].consumer = (int)li;
            d->blob_consumers[index].push_back((int)li);
            layer->bottoms.push_back(index);
        }
        for (const std::string& out : rec.outputs) {
            // A blob produced twice is rejected, so each name maps to exactly one index and
            // find_blob_index_by_name needs no tie-break.
            if (find_blob_index_by_name(out.c_str()) >= 0)
                return fail(*this,
                            "load_param: blob '" + out + "' is produced twice (layer " + rec.name + ")");
            // Producing more blobs than the header declared fails, while producing fewer is
            // accepted.
            if ((int)d->blobs.size() >= file.blob_count)
                return fail(*this, "load_param: more blobs than the declared blob count " +
                                       std::to_string(file.blob_count));
            Blob blob;
            blob.name = out;
            blob.producer = (int)li;
            d->blobs.push_back(blob);
            d->blob_consumers.push_back(std::vector<int>());
            layer->tops.push_back((int)d->blobs.size() - 1);
        }
        // Parameters are applied before the blob-number checks below, so a layer type's own
        // rejection is the error that gets reported.
        if (layer->load_param(rec.pd) != 0)
            return fail(*this,
                        "load_param: layer " + rec.name + " (" + rec.type + ") rejects its parameters");
        bool is_input = rec.type == "Input";
        // Input layers must read nothing and make exactly one blob, and every other layer must
        // read at least one. Every layer must make at least one blob, and one_blob_only layers
        // need exactly one input and one output.
        if ((is_input && (!rec.inputs.empty() || rec.outputs.size() != 1)) ||
            (!is_input && rec.inputs.empty()) || rec.outputs.empty() ||
            (!is_input && layer->one_blob_only && (rec.inputs.size() != 1 || rec.outputs.size() != 1)))
            return fail(*this,
                        "load_param: layer " + rec.name + " (" + rec.type + ") has a wrong number of blobs");
    }

    // A blob is an input if an Input layer made it, and an output if no layer reads it; an Input
    // blob that nothing reads is both.
    for (size_t i = 0; i < d->blobs.size(); i++) {
        const Blob& blob = d->blobs[i];
        if (d->layers[blob.producer]->type == "Input") d->input_name_storage.push_back(blob.name);
        if (blob.consumer < 0) d->output_name_storage.push_back(blob.name);
    }
    // The pointers are taken only after the storage vectors are complete, because growing a vector
    // of strings can move them and invalidate earlier c_str pointers.
    for (const std::string& s : d->input_name_storage) d->input_names.push_back(s.c_str());
    for (const std::string& s : d->output_name_storage) d->output_names.push_back(s.c_str());
    return 0;
}

int Net::load_param(FILE* fp) {
    std::string text;
    if (!fp) return fail(*this, "load_param: no file");
    if (!read_all_text(fp, kMaxParamBytes, text))
        return fail(*this, "load_param: param file unreadable or too large");
    return load_param_mem(text.c_str());
}

int Net::load_param(const char* protopath) {
    FILE* fp = fopen(protopath, "rb");
    if (!fp) return fail(*this, std::string("load_param: cannot open ") + protopath);
    int ret = load_param(fp);
    fclose(fp);
    return ret;
}

// Weights are read layer by layer from one stream, so their order in the stream must match the
// layer order of the param file. Pipelines are created only after all weights have loaded.
static int load_weights(Net& net, NetPrivate* d, DataReader& dr) {
    if (d->layers.empty()) return fail(net, "load_model: no param loaded");
    ModelBinFromReader mb(dr);
    for (Layer* layer : d->layers) {
        // Clears any message left by an earlier layer, so the reason reported belongs to this
        // layer.
        take_load_error();
        if (layer->load_model(mb) != 0) {
            std::string reason = take_load_error();
            return fail(net, "load_model: weights of layer " + layer->name + " (" + layer->type + ") " +
                                 (reason.empty() ? "are missing or truncated" : "unusable: " + reason));
        }
    }
    for (Layer* layer : d->layers) {
        if (layer->create_pipeline(net.opt) != 0)
            return fail(net, "load_model: layer " + layer->name + " could not be prepared");
    }
    d->weights_loaded = true;
    return 0;
}

int Net::load_model(FILE* fp) {
    if (!fp) return fail(*this, "load_model: no file");
    FileReader dr(fp);
    return load_weights(*this, d, dr);
}

int Net::load_model(const char* modelpath) {
    FILE* fp = fopen(modelpath, "rb");
    if (!fp) return fail(*this, std::string("load_model: cannot open ") + modelpath);
    int ret = load_model(fp);
    fclose(fp);
    return ret;
}

// Returns how far the reader advanced, measured as the drop in remaining() from its starting
// bound, or 0 on failure.
size_t Net::load_model(const unsigned char* mem) {
    // Without a length the reader cannot bound the data; the caller promises it holds all weights.
    MemoryReader dr(mem, SIZE_MAX / 2);
    if (!mem || load_weights(*this, d, dr) != 0) return 0;
    return SIZE_MAX / 2 - dr.remaining();
}

const std::vector<Blob>& Net::blobs() const { return d->blobs; }
const std::vector<Layer*>& Net::layers() const { return d->layers; }
const std::vector<const char*>& Net::input_names() const { return d->input_names; }
const std::vector<const char*>& Net::output_names() const { return d->output_names; }

int Net::find_blob_index_by_name(const char* name) const {
    if (!name) return -1;
    for (size_t i = 0; i < d->blobs.size(); i++)
        if (d->blobs[i].name == name) return (int)i;
    return -1;
}

// The extractor's blob table is sized from the blobs that exist now, so it should be created after
// load_param.
Extractor Net::create_extractor() const { return Extractor(this, d->blobs.size()); }

// ---------------------------------------------------------------------------------------------

class ExtractorPrivate {
public:
    // blob_mats has one Mat per blob index; an empty Mat means the blob has not yet been computed
    // or given.
    const Net* net;
    const NetPrivate* netd;
    Option opt;
    std::vector<Mat> blob_mats;
    // Blobs given through input(): never released in light mode, so later extracts can recompute.
    std::vector<bool> fed;
};

Extractor::Extractor(const Net* net, size_t blob_count) : d(new ExtractorPrivate) {
    d->net = net;
    d->netd = net->d;
    d->opt = net->opt;
    // Without an explicit blob allocator, every extractor of the net shares the net's pool. The
    // const_cast is needed because the net is reached through a const pointer.
    if (!d->opt.blob_allocator && d->opt.use_local_pool_allocator)
        d->opt.blob_allocator = const_cast<PoolAllocator*>(&net->d->blob_pool);
    d->blob_mats.resize(blob_count);
    d->fed.resize(blob_count, false);
}

Extractor::~Extractor() { delete d; }

// Copies the whole private state, including the options, blob Mats and fed flags, so the copy
// starts with the same blobs present.
Extractor::Extractor(const Extractor& rhs) : d(new ExtractorPrivate(*rhs.d)) {}

Extractor& Extractor::operator=(const Extractor& rhs) {
    if (this != &rhs) *d = *rhs.d;
    return *this;
}

// After clear, every blob must be computed again and every input given again before the next
// extract.
void Extractor::clear() {
    for (Mat& m : d->blob_mats) m.release();
    std::fill(d->fed.begin(), d->fed.end(), false);
}

// These setters change only this extractor's copy of the options.
void Extractor::set_light_mode(bool enable) { d->opt.lightmode = enable; }
void Extractor::set_num_threads(int num_threads) { d->opt.num_threads = num_threads; }
void Extractor::set_blob_allocator(Allocator* allocator) { d->opt.blob_allocator = allocator; }
void Extractor::set_workspace_allocator(Allocator* allocator) { d->opt.workspace_allocator = allocator; }

int Extractor::input(const char* blob_name, const Mat& in) {
    int index = d->net->find_blob_index_by_name(blob_name);
    if (index < 0) {
        fprintf(stderr, "ncnn: input: no blob named '%s'\n", blob_name ? blob_name : "(null)");
        return -1;
    }
    return input(index, in);
}

// Any blob may be given, not only Input ones. A given intermediate blob stops the dependency walk
// in extract, so its producer and everything before it are skipped.
int Extractor::input(int blob_index, const Mat& in) {
    if (blob_index < 0 || blob_index >= (int)d->blob_mats.size()) return -1;
    d->blob_mats[blob_index] = in;
    d->fed[blob_index] = true;
    return 0;
}

int Extractor::extract(const char* blob_name, Mat& feat, int type) {
    int index = d->net->find_blob_index_by_name(blob_name);
    if (index < 0) {
        fprintf(stderr, "ncnn: extract: no blob named '%s'\n", blob_name ? blob_name : "(null)");
        return -1;
    }
    return extract(index, feat, type);
}

// Sets DAZ and FTZ while the network runs: denormal tails are slow and carry no information.
class DenormalFlushScope {
public:
    // Saves the whole MXCSR and restores it on destruction, so every return from extract leaves
    // the caller's floating-point mode as it was.
    explicit DenormalFlushScope(bool enable) : saved(_mm_getcsr()) {
        if (enable) _mm_setcsr(saved | 0x8040);
    }
    ~DenormalFlushScope() { _mm_setcsr(saved); }

private:
    unsigned int saved;
};

int run_layer(const Layer* layer, std::vector<Mat>& blob_mats, const Option& opt);

int Extractor::extract(int blob_index, Mat& feat, int type) {
    const NetPrivate* nd = d->netd;
    if (blob_index < 0 || blob_index >= (int)d->blob_mats.size()) return -1;
    if (!nd->weights_loaded) {
        fprintf(stderr, "ncnn: extract: the network has no weights loaded\n");
        return -1;
    }

    // Layers needed: walk back from the wanted blob through producers of blobs not yet present.
    std::vector<char> needed(nd->layers.size(), 0);
    std::vector<int> stack(1, blob_index);
    while (!stack.empty()) {
        int b = stack.back();
        stack.pop_back();
        if (!d->blob_mats[b].empty()) continue;
        int producer = nd->blobs[b].producer;
        // A layer already marked has already queued its inputs, so skipping it keeps a blob read
        // by several layers from being walked twice.
        if (needed[producer]) continue;
        const Layer* layer = nd->layers[producer];
        // An empty Input blob means the caller never fed it, and no layer can compute it.
        if (layer->type == "Input") {
            fprintf(stderr, "ncnn: extract: input blob '%s' was not given\n", nd->blobs[b].name.c_str());
            return -1;
        }
        needed[producer] = 1;
        for (int in : layer->bottoms) stack.push_back(in);
    }

    // How many of the needed layers still have to read each blob (for light mode).
    std::vector<int> pending(d->blob_mats.size(), 0);
    // Only needed layers are counted, so blobs read by skipped layers are not kept alive for them.
    for (size_t li = 0; li < nd->layers.size(); li++)
        if (needed[li])
            for (int in : nd->layers[li]->bottoms) pending[in]++;

    ThreadCountScope threads(d->opt.num_threads);
    DenormalFlushScope denormals(d->opt.flush_denormals != 0);
    // File order is a valid run order because load_param lets a layer read only blobs of earlier
    // layers.
    for (size_t li = 0; li < nd->layers.size(); li++) {
        if (!needed[li]) continue;
        const Layer* layer = nd->layers[li];
        int ret = run_layer(layer, d->blob_mats, d->opt);
        if (ret != 0) {
            fprintf(stderr, "ncnn: extract: layer %s (%s) failed with %d\n", layer->name.c_str(),
                    layer->type.c_str(), ret);
            // Releases the failing layer's outputs, so a partly written blob is not taken as
            // computed by a later extract.
            for (int out : layer->tops) d->blob_mats[out].release();
            return ret;
        }
        if (!d->opt.lightmode) continue;
        // In light mode a blob is dropped after its last needed reader, except the requested blob
        // and blobs given through input(). A later extract then recomputes whatever it needs.
        for (int in : layer->bottoms)
            if (--pending[in] == 0 && in != blob_index && !d->fed[in]) d->blob_mats[in].release();
    }

    const Mat& result = d->blob_mats[blob_index];
    // The caller's copy leaves the net's pool, so that it stays valid after the net is gone.
    Option out_opt = d->opt;
    bool pooled = result.allocator == &d->netd->blob_pool;
    out_opt.blob_allocator = 0;
    // Type 0 asks for an unpacked result. convert_packing then writes with blob_allocator set to
    // 0, never into the pool.
    if (type == 0 && result.elempack != 1) {
        convert_packing(result, feat, 1, out_opt);
        return feat.empty() ? -100 : 0;
    }
    // Mats from any other allocator are handed over as they are.
    feat = pooled ? result.clone() : result;
    return feat.empty() ? -100 : 0;
}

}  // namespace ncnn
