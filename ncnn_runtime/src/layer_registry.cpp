/*
 * Binds each built-in layer's name to its type index in the binary param format and to its
 * creator, in one constant table that can be searched by either key. The creators are defined
 * beside each layer by DEFINE_LAYER_CREATOR and only declared here, so the table needs none of the
 * layer classes.
 */
#include "layer_registry.h"

namespace ncnn {

// The declared signature must match the one DEFINE_LAYER_CREATOR defines, a Layer pointer from a
// void pointer, or the reference fails to link.
#define DECLARE_LAYER_CREATOR(name) ::ncnn::Layer* name##_layer_creator(void*);
DECLARE_LAYER_CREATOR(BatchNorm)
DECLARE_LAYER_CREATOR(Concat)
DECLARE_LAYER_CREATOR(Convolution)
DECLARE_LAYER_CREATOR(Crop)
DECLARE_LAYER_CREATOR(Deconvolution)
DECLARE_LAYER_CREATOR(Dropout)
DECLARE_LAYER_CREATOR(Eltwise)
DECLARE_LAYER_CREATOR(Input)
DECLARE_LAYER_CREATOR(Pooling)
DECLARE_LAYER_CREATOR(ReLU)
DECLARE_LAYER_CREATOR(Reshape)
DECLARE_LAYER_CREATOR(Sigmoid)
DECLARE_LAYER_CREATOR(Split)
DECLARE_LAYER_CREATOR(BinaryOp)
DECLARE_LAYER_CREATOR(ConvolutionDepthWise)
DECLARE_LAYER_CREATOR(Padding)
DECLARE_LAYER_CREATOR(Interp)
DECLARE_LAYER_CREATOR(DeconvolutionDepthWise)
DECLARE_LAYER_CREATOR(Clip)
DECLARE_LAYER_CREATOR(HardSigmoid)
DECLARE_LAYER_CREATOR(HardSwish)
DECLARE_LAYER_CREATOR(Swish)

// Indexes are those of the binary param format.
const LayerRegistryEntry layer_registry[] = {
    {"BatchNorm", 2, BatchNorm_layer_creator},
    {"Concat", 5, Concat_layer_creator},
    {"Convolution", 6, Convolution_layer_creator},
    {"Crop", 7, Crop_layer_creator},
    {"Deconvolution", 8, Deconvolution_layer_creator},
    {"Dropout", 9, Dropout_layer_creator},
    {"Eltwise", 10, Eltwise_layer_creator},
    {"Input", 16, Input_layer_creator},
    {"Pooling", 21, Pooling_layer_creator},
    {"ReLU", 26, ReLU_layer_creator},
    {"Reshape", 27, Reshape_layer_creator},
    {"Sigmoid", 30, Sigmoid_layer_creator},
    {"Split", 33, Split_layer_creator},
    {"BinaryOp", 40, BinaryOp_layer_creator},
    {"ConvolutionDepthWise", 42, ConvolutionDepthWise_layer_creator},
    {"Padding", 43, Padding_layer_creator},
    {"Interp", 50, Interp_layer_creator},
    {"DeconvolutionDepthWise", 51, DeconvolutionDepthWise_layer_creator},
    {"Clip", 54, Clip_layer_creator},
    {"HardSigmoid", 65, HardSigmoid_layer_creator},
    {"HardSwish", 67, HardSwish_layer_creator},
    {"Swish", 73, Swish_layer_creator},
};

// Derived from the array's size, so adding a row updates it; this works only here, where the
// array's full type is visible.
const int layer_registry_count = sizeof(layer_registry) / sizeof(layer_registry[0]);

}  // namespace ncnn
