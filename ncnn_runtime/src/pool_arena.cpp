#include "pool_arena.h"

#include <stdint.h>

#include "ncnn/allocator.h"

#if defined(__unix__)
#include <stdio.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

// Under AddressSanitizer the free space and a guard zone after each block are marked as
// unaddressable, so a layer that writes past its blob or into a freed one is still reported.
#if defined(__SANITIZE_ADDRESS__)
#define NCNN_ARENA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NCNN_ARENA_ASAN 1
#endif
#endif
#if defined(NCNN_ARENA_ASAN)
#include <sanitizer/asan_interface.h>
#define NCNN_ARENA_GUARD 64
#else
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define NCNN_ARENA_GUARD 0
#endif

namespace ncnn {

namespace {

const size_t kHugePage = (size_t)2 << 20;
const size_t kBlockAlign = 64;

#if defined(__unix__)
// Address space only: pages are backed when first touched. A quarter of the machine's memory, at
// most 8 GiB, holds any blob set a detection network needs; a block that does not fit is taken
// from the system instead. The range must not crowd out the rest of the process, so it stays
// within a quarter of an address-space limit, and it is not made at all where the system counts
// reserved address space as committed memory (strict overcommit), since it would use up the limit.
size_t reservation_size() {
    FILE* f = fopen("/proc/sys/vm/overcommit_memory", "r");
    if (f) {
        int mode = 0;
        bool strict = fscanf(f, "%d", &mode) == 1 && mode == 2;
        fclose(f);
        if (strict) return 0;
    }
    long pages = sysconf(_SC_PHYS_PAGES), page_size = sysconf(_SC_PAGESIZE);
    size_t physical = pages > 0 && page_size > 0 ? (size_t)pages * (size_t)page_size : 0;
    size_t size = physical / 4;
    const size_t low = (size_t)256 << 20, high = (size_t)8 << 30;
    size = size < low ? low : (size > high ? high : size);
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && size > limit.rlim_cur / 4)
        size = (size_t)(limit.rlim_cur / 4);
    return size / kHugePage * kHugePage;
}
#endif

unsigned char* reserve(size_t& capacity, void*& mapping, size_t& mapping_size) {
    capacity = 0;
    mapping = 0;
    mapping_size = 0;
#if defined(__unix__)
    size_t size = reservation_size();
    if (size == 0) return 0;
    // One huge page more, so that the range can start on a huge-page boundary.
    void* p =
        mmap(0, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return 0;
    mapping = p;
    mapping_size = size + kHugePage;
    unsigned char* base = (unsigned char*)alignSize((size_t)(uintptr_t)p, (int)kHugePage);
#if defined(MADV_HUGEPAGE)
    madvise(base, size, MADV_HUGEPAGE);
#endif
    capacity = size;
    return base;
#else
    return 0;
#endif
}

}  // namespace

PoolArena::PoolArena()
    : base_(0), capacity_(0), top_(0), touched_(0), mapping_(0), mapping_size_(0), reserved_(false) {}

PoolArena::~PoolArena() {
#if defined(__unix__)
    if (base_) ASAN_UNPOISON_MEMORY_REGION(base_, touched_);
    if (mapping_) munmap(mapping_, mapping_size_);
#endif
}

void* PoolArena::allocate(size_t size) {
    if (!reserved_) {
        reserved_ = true;
        base_ = reserve(capacity_, mapping_, mapping_size_);
    }
    if (!base_ || size == 0 || size > capacity_ - NCNN_ARENA_GUARD) return 0;
    size_t n = alignSize(size + NCNN_ARENA_GUARD, (int)kBlockAlign);

    // The smallest free range that fits, so that large ranges stay whole for large blobs.
    std::map<size_t, size_t>::iterator best = free_.end();
    for (std::map<size_t, size_t>::iterator it = free_.begin(); it != free_.end(); ++it)
        if (it->second >= n && (best == free_.end() || it->second < best->second)) best = it;
    if (best != free_.end()) {
        size_t offset = best->first, rest = best->second - n;
        free_.erase(best);
        if (rest) free_[offset + n] = rest;
        return hand_out(offset, n, size);
    }

    if (n > capacity_ - top_) return 0;
    size_t offset = top_;
    top_ += n;
    if (top_ > touched_) touched_ = top_;
    return hand_out(offset, n, size);
}

void* PoolArena::hand_out(size_t offset, size_t n, size_t size) {
    used_[offset] = n;
    ASAN_UNPOISON_MEMORY_REGION(base_ + offset, size);
    ASAN_POISON_MEMORY_REGION(base_ + offset + size, n - size);
    return base_ + offset;
}

bool PoolArena::owns(const void* ptr) const {
    const unsigned char* p = (const unsigned char*)ptr;
    return base_ && p >= base_ && p < base_ + capacity_;
}

bool PoolArena::deallocate(void* ptr) {
    if (!owns(ptr)) return false;
    size_t offset = (size_t)((unsigned char*)ptr - base_);
    std::map<size_t, size_t>::iterator it = used_.find(offset);
    if (it == used_.end()) return false;
    size_t n = it->second;
    used_.erase(it);
    ASAN_POISON_MEMORY_REGION(base_ + offset, n);

    // Merge with the free ranges on either side.
    std::map<size_t, size_t>::iterator next = free_.lower_bound(offset);
    if (next != free_.end() && offset + n == next->first) {
        n += next->second;
        next = free_.erase(next);
    }
    if (next != free_.begin()) {
        std::map<size_t, size_t>::iterator prev = next;
        --prev;
        if (prev->first + prev->second == offset) {
            offset = prev->first;
            n += prev->second;
            free_.erase(prev);
        }
    }
    if (offset + n == top_)
        top_ = offset;
    else
        free_[offset] = n;
    return true;
}

void PoolArena::release_free() {
#if defined(__unix__) && defined(MADV_DONTNEED)
    const size_t page = (size_t)sysconf(_SC_PAGESIZE);
    for (std::map<size_t, size_t>::const_iterator it = free_.begin(); it != free_.end(); ++it) {
        size_t begin = alignSize(it->first, (int)page), end = (it->first + it->second) / page * page;
        if (end > begin) madvise(base_ + begin, end - begin, MADV_DONTNEED);
    }
    size_t begin = alignSize(top_, (int)page);
    if (touched_ > begin) madvise(base_ + begin, touched_ - begin, MADV_DONTNEED);
#endif
    touched_ = top_;
}

}  // namespace ncnn
