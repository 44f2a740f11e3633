// A named edge of the network graph.
#ifndef NCNN_BLOB_H
#define NCNN_BLOB_H

#include <string>

#include "mat.h"
#include "platform.h"

namespace ncnn {

class NCNN_EXPORT Blob {
public:
    Blob();

    std::string name;
    // Index of the layer that writes it, -1 if none.
    int producer;
    // Index of the last layer that reads it, -1 if none.
    int consumer;
    Mat shape;
};

}  // namespace ncnn

#endif  // NCNN_BLOB_H
