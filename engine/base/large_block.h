#pragma once
// Memory for the arrays that grow with the data: the genotype array, the
// distance matrix of the hierarchical start (N^2 / 2 doubles) and the EM's
// tables. Each is one block of a mapping of its own, which a block that must
// grow extends in place where the kernel can (mremap), and which from 2 MiB
// up asks for large pages and for all its pages at once: faulting in small
// pages one by one is what filling a large fresh array costs most, and large
// pages spare the TLB misses of scattered accesses.
//
// AddressSanitizer watches the heap, not mappings of our own: its builds
// keep the blocks on the heap, so that a read out of bounds is caught.

#include <cstddef>
#include <new>

// A block of `bytes`, zeroed, aligned at least to a cache line. Throws
// std::bad_alloc when there is no memory.
void *AllocateLargeBlock(size_t bytes);

// The block resized to `bytes`, its contents kept up to the smaller size and
// the rest zero; it may move. A null block is allocated, a size of 0 frees it
// (and gives null). Throws std::bad_alloc, leaving the block as it was.
void *ResizeLargeBlock(void *block, size_t oldBytes, size_t bytes);

// Frees a block of the given size (null: nothing).
void FreeLargeBlock(void *block, size_t bytes) noexcept;

// The same for std::vector. Elements that a plain resize or size makes are
// left uninitialised: such an array is written whole before it is read.
template <typename T>
struct LargeBlockAllocator {
    using value_type = T;
    LargeBlockAllocator() = default;
    template <typename U>
    LargeBlockAllocator(const LargeBlockAllocator<U> &) noexcept
    {
    }
    T *allocate(size_t n) { return static_cast<T *>(AllocateLargeBlock(n * sizeof(T))); }
    void deallocate(T *p, size_t n) noexcept { FreeLargeBlock(p, n * sizeof(T)); }
    template <typename U>
    void construct(U *p) noexcept
    {
        ::new (static_cast<void *>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U *p, Args &&...args)
    {
        ::new (static_cast<void *>(p)) U(static_cast<Args &&>(args)...);
    }
    friend bool operator==(const LargeBlockAllocator &, const LargeBlockAllocator &) { return true; }
};
