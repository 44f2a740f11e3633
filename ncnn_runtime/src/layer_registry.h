// The built-in layer types: name, type index of the binary format, creator.
#ifndef NCNN_RUNTIME_LAYER_REGISTRY_H
#define NCNN_RUNTIME_LAYER_REGISTRY_H

#include <string>

#include "ncnn/layer.h"

namespace ncnn {

struct LayerRegistryEntry {
    const char* name;
    int index;
    layer_creator_func creator;
};

extern const LayerRegistryEntry layer_registry[];
extern const int layer_registry_count;

// Why the last load_param/load_model of this thread failed, for the Net's one-line message.
void set_load_error(const char* reason);
// Returns and clears the reason ("" if none was given).
std::string take_load_error();

#define DEFINE_LAYER_CREATOR(name) \
    ::ncnn::Layer* name##_layer_creator(void*) { return new name; }

}  // namespace ncnn

#endif  // NCNN_RUNTIME_LAYER_REGISTRY_H
