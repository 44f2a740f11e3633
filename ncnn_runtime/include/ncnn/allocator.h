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

// Blocks of several megabytes go to a separate path (see allocator.cpp).
#define NCNN_LARGE_BLOCK (4u << 20)
NCNN_EXPORT void* fastMallocLarge(size_t size);

static inline void* fastMalloc(size_t size) {
    if (size >= NCNN_LARGE_BLOCK) return fastMallocLarge(size);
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

class PoolAllocatorPrivate;

// Keeps freed memory for reuse, so that blobs are not mapped and faulted in again on every forward
// pass. Blocks are carved from one reserved address range and merge with free neighbours when freed,
// so a large blob can reuse what several smaller ones held. Thread-safe. Free memory goes back to
// the system on clear(), all of it on destruction.
class NCNN_EXPORT PoolAllocator : public Allocator {
public:
    PoolAllocator();
    ~PoolAllocator() override;
    // Where no address range could be reserved, a free block is reused when the request is at least
    // this fraction of its size (default 0.75).
    void set_size_compare_ratio(float scr);
    // Frees the blocks not in use.
    void clear();
    void* fastMalloc(size_t size) override;
    void fastFree(void* ptr) override;

private:
    PoolAllocator(const PoolAllocator&);
    PoolAllocator& operator=(const PoolAllocator&);
    PoolAllocatorPrivate* const d;
};

}  // namespace ncnn

#endif  // NCNN_ALLOCATOR_H
