#include "ncnn/allocator.h"

namespace ncnn {

Allocator::~Allocator() {}

}  // namespace ncnn
