// Blocks for the arrays that grow with the data: contents kept across a
// resize, and growth always zero, also where a shrink left bytes behind in
// the last page or the block moved.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "base/large_block.h"

namespace {

bool AllBytes(const void *p, size_t from, size_t to, unsigned char value)
{
    const auto *bytes = static_cast<const unsigned char *>(p);
    for (size_t i = from; i < to; ++i)
        if (bytes[i] != value)
            return false;
    return true;
}

TEST(LargeBlock, ResizingKeepsTheContentsAndZeroesTheGrowth)
{
    // Sizes around a page and across the size from which large pages are
    // asked for.
    const size_t sizes[][2] = {
        {100, 5000}, {5000, 100}, {4096, 4097}, {1000, size_t{3} << 20}, {size_t{3} << 20, size_t{5} << 20},
        {size_t{5} << 20, 1000},
    };
    for (const auto &[from, to] : sizes) {
        void *block = AllocateLargeBlock(from);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u);
        EXPECT_TRUE(AllBytes(block, 0, from, 0)) << from;
        std::memset(block, 0xA5, from);
        block = ResizeLargeBlock(block, from, to);
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(AllBytes(block, 0, std::min(from, to), 0xA5)) << from << " -> " << to;
        EXPECT_TRUE(AllBytes(block, std::min(from, to), to, 0)) << from << " -> " << to;
        FreeLargeBlock(block, to);
    }
}

// A shrink within the last page leaves the old bytes there; growing again
// must not show them.
TEST(LargeBlock, GrowingAfterAShrinkGivesZeros)
{
    void *block = AllocateLargeBlock(3000);
    std::memset(block, 0x5A, 3000);
    block = ResizeLargeBlock(block, 3000, 10);
    block = ResizeLargeBlock(block, 10, 3000);
    EXPECT_TRUE(AllBytes(block, 0, 10, 0x5A));
    EXPECT_TRUE(AllBytes(block, 10, 3000, 0));
    EXPECT_EQ(ResizeLargeBlock(block, 3000, 0), nullptr);
    void *fresh = ResizeLargeBlock(nullptr, 0, 64);
    EXPECT_TRUE(AllBytes(fresh, 0, 64, 0));
    FreeLargeBlock(fresh, 64);
    FreeLargeBlock(nullptr, 0);
}

TEST(LargeBlock, VectorsHoldWhatTheyAreGiven)
{
    std::vector<double, LargeBlockAllocator<double>> v;
    v.assign(size_t{1} << 19, 0.5);  // 4 MiB
    for (size_t i = 0; i < v.size(); i += 4099)
        ASSERT_EQ(v[i], 0.5);
    for (int i = 0; i < 1000; ++i)
        v.push_back(i);
    EXPECT_EQ(v.back(), 999.0);
    EXPECT_EQ(v[(size_t{1} << 19) - 1], 0.5);
}

}  // namespace
