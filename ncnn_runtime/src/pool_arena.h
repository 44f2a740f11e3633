// One reserved address range from which a pool carves its blocks. Freed blocks merge with free
// neighbours, so a later, larger blob can reuse memory that several smaller ones held: a forward
// pass then touches about as much fresh memory as its largest live set, not the sum of its
// differently sized blobs. Memory stays mapped once touched until release_free() or destruction.
// Not thread-safe: the pool that owns it takes the lock.
#ifndef NCNN_RUNTIME_POOL_ARENA_H
#define NCNN_RUNTIME_POOL_ARENA_H

#include <stddef.h>

#include <map>

namespace ncnn {

class PoolArena {
public:
    PoolArena();
    ~PoolArena();

    // A block of at least size bytes, 64-byte aligned, or null when the range is full or could not
    // be reserved (the caller then falls back to its own allocation).
    void* allocate(size_t size);
    // Whether ptr lies in this arena's range.
    bool owns(const void* ptr) const;
    // Frees a block that allocate() returned and that is still in use; false if it is not one.
    bool deallocate(void* ptr);
    // Gives the pages of the free space back to the system; blocks in use are untouched.
    void release_free();

private:
    PoolArena(const PoolArena&);
    void* hand_out(size_t offset, size_t n, size_t size);
    PoolArena& operator=(const PoolArena&);

    unsigned char* base_;  // start of the range, on a huge-page boundary
    size_t capacity_;
    size_t top_;                     // everything from here up is free
    size_t touched_;                 // highest top so far: the pages below it have been handed out once
    std::map<size_t, size_t> free_;  // offset -> size, below top, never adjacent to each other
    std::map<size_t, size_t> used_;  // offset -> size
    void* mapping_;                  // what the system mapped, for unmapping
    size_t mapping_size_;
    bool reserved_;  // reserved on first use, so that a pool that never allocates maps nothing
};

}  // namespace ncnn

#endif  // NCNN_RUNTIME_POOL_ARENA_H
