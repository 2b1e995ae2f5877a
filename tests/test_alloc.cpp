// The allocation helpers: malloc'd and mapped arrays alike keep their
// contents through growth, zeroed arrays read as zero, and sizes that cannot
// be had throw std::bad_alloc.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>

#include <sys/mman.h>

#include "bitlex/alloc.hpp"

namespace bitlex {
namespace {

// Fills n words with a pattern that tells every position apart.
void fill(std::uint64_t* a, std::uint64_t from, std::uint64_t n) {
    for (std::uint64_t i = from; i < n; ++i) a[i] = i * 0x9E3779B97F4A7C15u;
}

std::uint64_t first_mismatch(const std::uint64_t* a, std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i)
        if (a[i] != i * 0x9E3779B97F4A7C15u) return i;
    return n;
}

// Growth by doubling from a small array to one far above the mapping
// threshold, and growth by small steps inside and across mappings.
TEST(Alloc, GrowthKeepsContents) {
    const std::uint64_t word = sizeof(std::uint64_t);
    const std::uint64_t steps[][2] = {
        {16, 2},                           // doubling: malloc, then mappings
        {huge_array_min / word - 3, 1},    // one word at a time across the threshold
        {huge_page_bytes / word - 16, 1},  // across a 2 MiB mapping boundary
    };
    for (const auto& s : steps) {
        std::uint64_t n = s[0];
        std::uint64_t* a = alloc_array<std::uint64_t>(n);
        fill(a, 0, n);
        for (int k = 0; k < 12 && n < (std::uint64_t{24} << 20) / word; ++k) {
            const std::uint64_t m = s[1] == 2 ? n * 2 : n + 1;
            a = grow_array(a, m);
            ASSERT_EQ(first_mismatch(a, n), n) << "growing " << n << " to " << m << " words";
            fill(a, n, m);
            n = m;
        }
        release(a);
    }
}

// A mapped array whose neighbourhood is taken moves to a new mapping, its
// pages with it.
TEST(Alloc, MappedArrayMovesWhenItCannotGrowInPlace) {
    const std::uint64_t n = huge_page_bytes / sizeof(std::uint64_t);
    std::uint64_t* a = alloc_array<std::uint64_t>(n);
    const alloc_detail::block_header* h = alloc_detail::header_of(a);
    if (h->mapped == 0) GTEST_SKIP() << "arrays come from malloc in this build";
    fill(a, 0, n);
    std::uint8_t* end =
        reinterpret_cast<std::uint8_t*>(a) - alloc_detail::mapped_offset + h->mapped;
    void* blocker =
        mmap(end, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    ASSERT_EQ(blocker, static_cast<void*>(end));
    std::uint64_t* b = grow_array(a, 3 * n);
    EXPECT_NE(b, a);
    EXPECT_EQ(first_mismatch(b, n), n);
    fill(b, n, 3 * n);
    EXPECT_EQ(first_mismatch(b, 3 * n), 3 * n);
    release(b);
    munmap(blocker, 4096);
}

TEST(Alloc, ZeroedArraysReadAsZero) {
    for (std::uint64_t n :
         {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{4096}, std::uint64_t{huge_array_min},
          std::uint64_t{3 * huge_page_bytes + 5}}) {
        std::uint8_t* a = alloc_zeroed<std::uint8_t>(n);
        std::uint64_t nonzero = 0;
        for (std::uint64_t i = 0; i < n; ++i) nonzero += a[i] != 0;
        EXPECT_EQ(nonzero, 0u) << n << " bytes";
        release(a);
    }
}

TEST(Alloc, ImpossibleSizesThrow) {
    EXPECT_THROW(alloc_array<std::uint64_t>(UINT64_MAX / 4), std::bad_alloc);
    EXPECT_THROW(alloc_zeroed<std::uint8_t>(UINT64_MAX - 8), std::bad_alloc);
    std::uint8_t* a = alloc_array<std::uint8_t>(huge_array_min);
    EXPECT_THROW(a = grow_array(a, UINT64_MAX - 100), std::bad_alloc);
    release(a);  // a failed growth leaves the array as it was
    release(nullptr);
}

}  // namespace
}  // namespace bitlex
