#include "base/large_block.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define KELMARA_BLOCK_ON_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELMARA_BLOCK_ON_HEAP 1
#endif
#endif

namespace {

#ifdef KELMARA_BLOCK_ON_HEAP
constexpr size_t kCacheLine = 64;
#else
// Below this a block stays in small pages: a large page would be mostly
// empty.
constexpr size_t kLargePage = size_t{2} << 20;

size_t RoundToPages(size_t bytes)
{
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return (std::max(bytes, size_t{1}) + page - 1) / page * page;
}

void AdviseLarge(void *p, size_t mapped)
{
    if (mapped < kLargePage)
        return;
    madvise(p, mapped, MADV_HUGEPAGE);  // advice only; failure changes nothing
#ifdef MADV_POPULATE_WRITE
    // Every page is written soon, and the kernel hands them out in one go far
    // faster than one fault at a time. An older kernel refuses the advice,
    // and the faults come as they used to.
    madvise(p, mapped, MADV_POPULATE_WRITE);
#endif
}
#endif

}  // namespace

void *AllocateLargeBlock(size_t bytes)
{
#ifdef KELMARA_BLOCK_ON_HEAP
    const size_t rounded = (std::max(bytes, size_t{1}) + kCacheLine - 1) / kCacheLine * kCacheLine;
    void *p = std::aligned_alloc(kCacheLine, rounded);
    if (!p)
        throw std::bad_alloc();
    std::memset(p, 0, rounded);
    return p;
#else
    const size_t mapped = RoundToPages(bytes);
    void *p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    AdviseLarge(p, mapped);
    return p;
#endif
}

void *ResizeLargeBlock(void *block, size_t oldBytes, size_t bytes)
{
    if (bytes == 0) {
        FreeLargeBlock(block, oldBytes);
        return nullptr;
    }
    if (!block)
        return AllocateLargeBlock(bytes);
#ifdef KELMARA_BLOCK_ON_HEAP
    void *p = std::realloc(block, bytes);
    if (!p)
        throw std::bad_alloc();
    if (bytes > oldBytes)
        std::memset(static_cast<char *>(p) + oldBytes, 0, bytes - oldBytes);
    return p;
#else
    const size_t mapped = RoundToPages(bytes);
    const size_t oldMapped = RoundToPages(oldBytes);
    void *p = mapped == oldMapped ? block : mremap(block, oldMapped, mapped, MREMAP_MAYMOVE);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    // What an earlier shrink left in the last page.
    if (bytes > oldBytes)
        std::memset(static_cast<char *>(p) + oldBytes, 0, std::min(bytes, oldMapped) - oldBytes);
    if (mapped != oldMapped)
        AdviseLarge(p, mapped);
    return p;
#endif
}

void FreeLargeBlock(void *block, size_t bytes) noexcept
{
    if (!block)
        return;
#ifdef KELMARA_BLOCK_ON_HEAP
    (void)bytes;
    std::free(block);
#else
    munmap(block, RoundToPages(bytes));
#endif
}
