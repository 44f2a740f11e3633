// Sequential reader of the weight arrays in a .bin file.
#ifndef NCNN_MODELBIN_H
#define NCNN_MODELBIN_H

#include "mat.h"

namespace ncnn {

class NCNN_EXPORT ModelBin {
public:
    ModelBin();
    virtual ~ModelBin();
    // type 0: tagged array (fp32, fp16, int8 or 8-bit table); type 1: raw fp32.
    // Returns an empty Mat when the data ends early or is malformed.
    virtual Mat load(int w, int type) const = 0;
    virtual Mat load(int w, int h, int type) const;
    virtual Mat load(int w, int h, int c, int type) const;
};

}  // namespace ncnn

#endif  // NCNN_MODELBIN_H
