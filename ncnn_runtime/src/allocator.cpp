#include "ncnn/allocator.h"

#include "pool_arena.h"

#include <stdio.h>

#include <list>
#include <mutex>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace ncnn {

void* fastMallocLarge(size_t size) {
    // Large blobs are backed by transparent huge pages where the system offers them on request:
    // the first touch of a fresh block then costs one fault per 2 MiB instead of one per 4 KiB,
    // which is most of a one-shot forward pass's time on machines where faults are expensive.
    const size_t huge_page = (size_t)2 << 20;
    size_t bytes = alignSize(size + NCNN_MALLOC_OVERREAD, (int)huge_page);
    void* ptr = 0;
    if (posix_memalign(&ptr, huge_page, bytes)) return 0;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    madvise(ptr, bytes, MADV_HUGEPAGE);
#endif
    return ptr;
}

Allocator::~Allocator() {}

class PoolAllocatorPrivate {
public:
    std::mutex mutex;
    // Blocks come from the arena; the lists below hold blocks of the system allocator, used only
    // where the arena has no room or no address range could be reserved.
    PoolArena arena;
    float size_compare_ratio = 0.75f;
    std::list<std::pair<size_t, void*> > free_blocks;
    std::list<std::pair<size_t, void*> > used_blocks;
};

PoolAllocator::PoolAllocator() : d(new PoolAllocatorPrivate) {}

PoolAllocator::~PoolAllocator() {
    clear();
    // Blocks still handed out belong to Mats that outlive the pool; they are released here anyway.
    for (auto& block : d->used_blocks) ncnn::fastFree(block.second);
    delete d;
}

void PoolAllocator::set_size_compare_ratio(float scr) {
    std::lock_guard<std::mutex> lock(d->mutex);
    if (scr >= 0.f && scr <= 1.f) d->size_compare_ratio = scr;
}

void PoolAllocator::clear() {
    std::lock_guard<std::mutex> lock(d->mutex);
    d->arena.release_free();
    for (auto& block : d->free_blocks) ncnn::fastFree(block.second);
    d->free_blocks.clear();
}

void* PoolAllocator::fastMalloc(size_t size) {
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        void* block = d->arena.allocate(size + NCNN_MALLOC_OVERREAD);
        if (block) return block;
        for (auto it = d->free_blocks.begin(); it != d->free_blocks.end(); ++it) {
            if (it->first >= size && size >= it->first * d->size_compare_ratio) {
                d->used_blocks.push_back(*it);
                void* ptr = it->second;
                d->free_blocks.erase(it);
                return ptr;
            }
        }
    }
    void* ptr = ncnn::fastMalloc(size);
    if (!ptr) return 0;
    std::lock_guard<std::mutex> lock(d->mutex);
    d->used_blocks.push_back(std::make_pair(size, ptr));
    return ptr;
}

void PoolAllocator::fastFree(void* ptr) {
    std::lock_guard<std::mutex> lock(d->mutex);
    if (d->arena.owns(ptr)) {
        d->arena.deallocate(ptr);
        return;
    }
    for (auto it = d->used_blocks.begin(); it != d->used_blocks.end(); ++it) {
        if (it->second == ptr) {
            d->free_blocks.push_back(*it);
            d->used_blocks.erase(it);
            return;
        }
    }
    // Not from this pool: give it back to the system.
    ncnn::fastFree(ptr);
}

}  // namespace ncnn
