// ModelBin over a DataReader.
#ifndef NCNN_RUNTIME_MODELBIN_READER_H
#define NCNN_RUNTIME_MODELBIN_READER_H

#include <vector>

#include "data_reader.h"
#include "ncnn/modelbin.h"

namespace ncnn {

class ModelBinFromReader : public ModelBin {
public:
    explicit ModelBinFromReader(DataReader& dr);
    using ModelBin::load;
    Mat load(int w, int type) const override;

private:
    bool read_exact(void* buf, size_t size) const;
    Mat read_floats(size_t n) const;
    // Reads n bytes plus their padding to a multiple of 4.
    bool read_bytes_padded(size_t n, std::vector<unsigned char>& bytes) const;
    DataReader& dr;
};

}  // namespace ncnn

#endif  // NCNN_RUNTIME_MODELBIN_READER_H
