// Aligned memory for Mat data.
#ifndef NCNN_ALLOCATOR_H
#define NCNN_ALLOCATOR_H

#include <stddef.h>
#include <stdlib.h>

#include "platform.h"

namespace ncnn {

// Mat data is aligned for AVX-512 loads; kernels may read a little past the end.
#define NCNN_MALLOC_ALIGN 64
#define NCNN_MALLOC_OVERREAD 64

static inline size_t alignSize(size_t sz, int n) { return (sz + n - 1) & -n; }

static inline void* fastMalloc(size_t size) {
    void* ptr = 0;
    if (posix_memalign(&ptr, NCNN_MALLOC_ALIGN, size + NCNN_MALLOC_OVERREAD)) ptr = 0;
    return ptr;
}

static inline void fastFree(void* ptr) { free(ptr); }

static inline int NCNN_XADD(int* addr, int delta) {
    return __atomic_fetch_add(addr, delta, __ATOMIC_ACQ_REL);
}

class NCNN_EXPORT Allocator {
public:
    virtual ~Allocator();
    virtual void* fastMalloc(size_t size) = 0;
    virtual void fastFree(void* ptr) = 0;
};

}  // namespace ncnn

#endif  // NCNN_ALLOCATOR_H
