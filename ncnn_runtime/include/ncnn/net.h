// A loaded network and the extractors that run it.
#ifndef NCNN_NET_H
#define NCNN_NET_H

#include <stdio.h>

#include <vector>

#include "blob.h"
#include "layer.h"
#include "mat.h"
#include "option.h"
#include "platform.h"

namespace ncnn {

class Extractor;
class NetPrivate;
class ExtractorPrivate;

class NCNN_EXPORT Net {
public:
    Net();
    virtual ~Net();

    // Set before loading: kernels and weight layouts are chosen at load time.
    Option opt;

    // Text .param; 0 on success, -1 with a message on stderr otherwise (the net is then empty).
    int load_param(FILE* fp);
    int load_param(const char* protopath);
    int load_param_mem(const char* mem);
    // Weights in .param order; 0 on success, -1 if no param is loaded or the data is short or malformed.
    int load_model(FILE* fp);
    int load_model(const char* modelpath);
    // Weights from memory; returns the bytes consumed, 0 on failure. The data is copied.
    size_t load_model(const unsigned char* mem);

    void clear();

    // The extractor keeps a pointer to this net: the net must outlive it.
    Extractor create_extractor() const;

    const std::vector<Blob>& blobs() const;
    const std::vector<Layer*>& layers() const;
    const std::vector<const char*>& input_names() const;
    const std::vector<const char*>& output_names() const;

protected:
    friend class Extractor;
    int find_blob_index_by_name(const char* name) const;

private:
    Net(const Net&);
    Net& operator=(const Net&);
    NetPrivate* const d;
};

class NCNN_EXPORT Extractor {
public:
    virtual ~Extractor();
    Extractor(const Extractor&);
    Extractor& operator=(const Extractor&);

    void clear();
    void set_light_mode(bool enable);
    void set_num_threads(int num_threads);
    void set_blob_allocator(Allocator* allocator);
    void set_workspace_allocator(Allocator* allocator);

    // Feeds a blob; the Mat is shared, not copied. -1 for an unknown name.
    int input(const char* blob_name, const Mat& in);
    int input(int blob_index, const Mat& in);
    // Runs the layers the blob needs. type 0: unpacked fp32; otherwise the internal form.
    // -1 for an unknown name or a blob that cannot be computed, a layer's error code otherwise.
    int extract(const char* blob_name, Mat& feat, int type = 0);
    int extract(int blob_index, Mat& feat, int type = 0);

protected:
    friend Extractor Net::create_extractor() const;
    Extractor(const Net* net, size_t blob_count);

private:
    ExtractorPrivate* const d;
};

}  // namespace ncnn

#endif  // NCNN_NET_H
