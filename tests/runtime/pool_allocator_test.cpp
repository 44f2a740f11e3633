// The blob pool: freed memory is reused, neighbouring free blocks merge, blocks never overlap.
#include <gtest/gtest.h>
#include <ncnn/allocator.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

// Exercises PoolAllocator through fastMalloc, fastFree and clear. The tests cover reuse of merged
// neighbours, best-fit choice among free blocks, and survival of live blocks across clear. They
// also run four threads that allocate and free at random while checking their fill bytes, and pass
// a foreign pointer to fastFree. The first two tests are skipped when the kernel uses strict
// overcommit.
const size_t MiB = (size_t)1 << 20;

// Under strict overcommit the pool reserves no address range and keeps whole blocks only.
bool poolMergesBlocks() {
    FILE* f = std::fopen("/proc/sys/vm/overcommit_memory", "r");
    int mode = 0;
    if (f) {
        if (std::fscanf(f, "%d", &mode) != 1) mode = 0;
        std::fclose(f);
    }
    // A missing or unreadable setting counts as mode 0, so merging is assumed.
    return mode != 2;
}

TEST(PoolAllocatorTest, NeighboursFreedSeparatelyServeOneLargerBlock) {
    if (!poolMergesBlocks()) GTEST_SKIP() << "strict overcommit: no reserved range";
    ncnn::PoolAllocator pool;
    char* a = (char*)pool.fastMalloc(3 * MiB);
    char* b = (char*)pool.fastMalloc(3 * MiB);
    char* c = (char*)pool.fastMalloc(1 * MiB);  // keeps a and b away from the end of the pool
    ASSERT_TRUE(a && b && c);
    pool.fastFree(a);
    pool.fastFree(b);
    // 5 MiB fit neither freed block alone, but both together.
    char* big = (char*)pool.fastMalloc(5 * MiB);
    EXPECT_TRUE(big == a || big == b) << "the merged free space was not reused";
    // Writing all 5 MiB touches the part that lies beyond the first freed block.
    std::memset(big, 7, 5 * MiB);
    pool.fastFree(big);
    pool.fastFree(c);
}

TEST(PoolAllocatorTest, TheSmallestFittingFreeBlockIsTaken) {
    if (!poolMergesBlocks()) GTEST_SKIP() << "strict overcommit: no reserved range";
    ncnn::PoolAllocator pool;
    void* large = pool.fastMalloc(8 * MiB);
    // The 64-byte blocks separate large and small so that the two free blocks cannot merge.
    void* keep1 = pool.fastMalloc(64);
    void* small = pool.fastMalloc(2 * MiB);
    void* keep2 = pool.fastMalloc(64);
    pool.fastFree(large);
    pool.fastFree(small);
    // Best fit: the 2 MiB request takes the 2 MiB block even though the 8 MiB block also fits,
    // then the 6 MiB request takes the 8 MiB block.
    EXPECT_EQ(pool.fastMalloc(2 * MiB), small);
    EXPECT_EQ(pool.fastMalloc(6 * MiB), large);
    pool.fastFree(keep1);
    pool.fastFree(keep2);
}

TEST(PoolAllocatorTest, ClearKeepsBlocksInUseIntactAndFreedMemoryUsable) {
    ncnn::PoolAllocator pool;
    unsigned char* kept = (unsigned char*)pool.fastMalloc(3 * MiB);
    void* freed = pool.fastMalloc(5 * MiB);
    std::memset(kept, 0xAB, 3 * MiB);
    pool.fastFree(freed);
    pool.clear();
    // clear must not touch memory that is still handed out; this stride samples across the whole 3
    // MiB.
    for (size_t i = 0; i < 3 * MiB; i += 4099) ASSERT_EQ(kept[i], 0xAB);
    unsigned char* again = (unsigned char*)pool.fastMalloc(5 * MiB);
    ASSERT_NE(again, nullptr);
    std::memset(again, 1, 5 * MiB);
    pool.fastFree(again);
    pool.fastFree(kept);
}

TEST(PoolAllocatorTest, BlocksOfConcurrentUsersNeverOverlap) {
    struct Block {
        unsigned char* data;
        size_t size;
        unsigned char fill;
    };
    ncnn::PoolAllocator pool;
    // One flag per thread, each written only by its own thread.
    std::vector<char> corrupted(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([&pool, &corrupted, t] {
            std::mt19937 random(1234 + t);
            std::vector<Block> held;
            for (int step = 0; step < 400; step++) {
                if (held.size() < 6 && random() % 3 != 0) {
                    const size_t size = 64 + random() % (3 * MiB);
                    unsigned char* data = (unsigned char*)pool.fastMalloc(size);
                    if (!data) continue;
                    // Fill bytes are 1-60 for thread 0, 61-120 for thread 1 and so on up to 240,
                    // so an overlap with another thread's block changes the bytes seen.
                    const unsigned char fill = (unsigned char)(1 + t * 60 + step % 60);
                    std::memset(data, fill, size);
                    held.push_back(Block{data, size, fill});
                } else if (!held.empty()) {
                    const size_t k = random() % held.size();
                    const Block& block = held[k];
                    // Sampling every 997th byte plus the last one keeps the check cheap while
                    // still covering the whole block.
                    for (size_t i = 0; i < block.size; i += 997)
                        if (block.data[i] != block.fill) corrupted[t] = 1;
                    if (block.data[block.size - 1] != block.fill) corrupted[t] = 1;
                    pool.fastFree(block.data);
                    held.erase(held.begin() + k);
                }
            }
            for (const Block& block : held) pool.fastFree(block.data);
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < 4; t++) EXPECT_FALSE(corrupted[t]) << "a block of thread " << t << " was overwritten";
}

TEST(PoolAllocatorTest, APointerFromElsewhereGoesBackToTheSystem) {
    ncnn::PoolAllocator pool;
    void* foreign = ncnn::fastMalloc(1000);
    pool.fastFree(foreign);  // must neither crash nor keep it (the sanitizers would report a leak)
    void* mine = pool.fastMalloc(1000);
    EXPECT_NE(mine, nullptr);
    pool.fastFree(mine);
}

}  // namespace
