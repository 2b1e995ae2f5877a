// Checked allocation of plain arrays.
//
// Every allocation of the coders goes through these helpers. A size that
// overflows `size_t` or a request that the system refuses throws
// std::bad_alloc; the programs turn that into their "out of memory" exit.
// Arrays are released with `release` (or held by an `owned_array`).
//
// Large arrays and first-touch faults. A page of fresh memory costs a fault
// the first time it is written, about 10-15 us on the machines bitlex runs
// on, which made page faults a fifth of a run's time. Arrays of at least
// `huge_array_min` bytes therefore get a mapping of their own, aligned to
// 2 MiB and marked for transparent huge pages, so that one fault brings in
// 2 MiB. A huge page costs about as much as 10-15 small ones, so an array
// that a short run touches in a few places only loses by it: smaller arrays
// stay with malloc, and the coders size their arrays by what a run can use.
// Fresh mappings read as zero, so zeroed arrays cost nothing up front. Under
// AddressSanitizer every array comes from malloc, so that its bounds checks
// cover the large arrays too.
//
// Block layout. Every array is preceded by a 16-byte header {bytes mapped,
// bytes of the array}:
//
//   malloc'd block:   [header {0, n}][array of n bytes]
//   mapped block:     |4080 bytes unused|[header {len, n}][array of n bytes]...|
//                     ^ start of the mapping, len bytes long; the array 2 MiB
//                       aligned, its header at the end of a small page of its own
//
// so that an array starts 16-byte aligned (2 MiB aligned when mapped) and
// `release` and `grow_array` can tell the two kinds apart. The header's page
// lies before the array's huge pages, so that an array of a whole number of
// huge pages takes no more of them (one past the end would be cleared whole
// for the 16 bytes of a header in front).
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace bitlex {

#if defined(__SANITIZE_ADDRESS__)
#define BITLEX_PLAIN_MALLOC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BITLEX_PLAIN_MALLOC 1
#endif
#endif
#ifndef BITLEX_PLAIN_MALLOC
#define BITLEX_PLAIN_MALLOC 0
#endif

inline constexpr std::size_t huge_array_min = std::size_t{256} << 10;
inline constexpr std::size_t huge_page_bytes = std::size_t{2} << 20;

namespace alloc_detail {

struct block_header {
    std::uint64_t mapped;  // bytes of the block's own mapping, 0 for a malloc'd block
    std::uint64_t bytes;   // bytes of the array as last allocated or resized
};
inline constexpr std::size_t header_bytes = sizeof(block_header);
inline constexpr std::size_t mapped_offset = 4096;  // array start within a mapping

inline block_header* header_of(void* array) {
    return static_cast<block_header*>(array) - 1;
}

// Bytes of a mapping that holds `bytes` of array (the header's page and
// whole huge pages), or 0 when that overflows.
inline std::size_t mapping_bytes(std::size_t bytes) {
    if (bytes > SIZE_MAX - mapped_offset - huge_page_bytes) return 0;
    return ((bytes + huge_page_bytes - 1) & ~(huge_page_bytes - 1)) + mapped_offset;
}

// Marks a mapping for huge pages: a hint, without which it works all the
// same. The whole of it, so that it stays one area that mremap can move
// (the header's page gets a small page all the same: its 2 MiB lie mostly
// outside the mapping).
inline void advise_huge(std::uint8_t* m, std::size_t len) {
    madvise(m, len, MADV_HUGEPAGE);
}

// A fresh mapping of `len` bytes (mapping_bytes) whose array part starts 2
// MiB aligned and is marked for huge pages; null when the system refuses it.
inline std::uint8_t* map_aligned(std::size_t len) {
    if (len > SIZE_MAX - huge_page_bytes) return nullptr;
    const std::size_t span = len + huge_page_bytes;
    void* p = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    const std::uintptr_t raw = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t start =
        ((raw + mapped_offset + huge_page_bytes - 1) & ~(huge_page_bytes - 1)) - mapped_offset;
    // Give back the slack on both sides of the window.
    if (start > raw) munmap(p, start - raw);
    if (raw + span > start + len)
        munmap(reinterpret_cast<void*>(start + len), raw + span - (start + len));
    auto* m = reinterpret_cast<std::uint8_t*>(start);
    advise_huge(m, len);
    return m;
}

inline void* array_in_mapping(std::uint8_t* m, std::size_t len, std::size_t bytes) {
    auto* h = reinterpret_cast<block_header*>(m + mapped_offset - header_bytes);
    h->mapped = len;
    h->bytes = bytes;
    return m + mapped_offset;
}

inline void* array_in_malloc(void* p, std::size_t bytes) {
    auto* h = static_cast<block_header*>(p);
    h->mapped = 0;
    h->bytes = bytes;
    return h + 1;
}

inline bool use_mapping(std::size_t bytes) {
    return !BITLEX_PLAIN_MALLOC && bytes >= huge_array_min;
}

// Array of `bytes` bytes; zero-filled when `zeroed`.
inline void* allocate(std::size_t bytes, bool zeroed) {
    if (use_mapping(bytes)) {
        const std::size_t len = mapping_bytes(bytes);
        std::uint8_t* m = len ? map_aligned(len) : nullptr;
        if (!m) throw std::bad_alloc();
        return array_in_mapping(m, len, bytes);
    }
    if (bytes > SIZE_MAX - header_bytes) throw std::bad_alloc();
    // At least one byte past the header, so that the array's address lies
    // inside the block (leak checkers count only such addresses).
    const std::size_t block = header_bytes + (bytes ? bytes : 1);
    void* p = zeroed ? std::calloc(block, 1) : std::malloc(block);
    if (!p) throw std::bad_alloc();
    return array_in_malloc(p, bytes);
}

// Not inlined: where a caller's allocation and release are inlined side by
// side, GCC 12 takes the mapped array's header for a malloc'd block's and
// warns of a free at an offset that the header's test rules out.
[[gnu::noinline]] inline void deallocate(void* array) {
    if (!array) return;
    block_header* h = header_of(array);
    if (h->mapped)
        munmap(static_cast<std::uint8_t*>(array) - mapped_offset, h->mapped);
    else
        std::free(h);
}

// Resizes an array to `bytes` bytes, keeping its first `bytes` bytes (or all
// of it when it was smaller). A mapped array grows in place when the address
// space after it is free, else its pages move to a new aligned mapping.
inline void* reallocate(void* array, std::size_t bytes) {
    if (!array) return allocate(bytes, false);
    block_header* h = header_of(array);
    if (h->mapped) {
        const std::size_t len = h->mapped;
        if (bytes <= len - mapped_offset) {
            h->bytes = bytes;
            return array;
        }
        const std::size_t new_len = mapping_bytes(bytes);
        if (!new_len) throw std::bad_alloc();
        std::uint8_t* m = static_cast<std::uint8_t*>(array) - mapped_offset;
        if (mremap(m, len, new_len, 0) != MAP_FAILED) {
            advise_huge(m, new_len);
            h->mapped = new_len;
            h->bytes = bytes;
            return array;
        }
        std::uint8_t* target = map_aligned(new_len);
        if (!target) throw std::bad_alloc();
        void* moved = mremap(m, len, new_len, MREMAP_MAYMOVE | MREMAP_FIXED, target);
        if (moved == MAP_FAILED) {
            munmap(target, new_len);
            throw std::bad_alloc();
        }
        advise_huge(target, new_len);
        return array_in_mapping(target, new_len, bytes);
    }
    if (use_mapping(bytes)) {
        // Leaves malloc for a mapping of its own: the contents are copied once.
        const std::size_t len = mapping_bytes(bytes);
        std::uint8_t* m = len ? map_aligned(len) : nullptr;
        if (!m) throw std::bad_alloc();
        void* grown = array_in_mapping(m, len, bytes);
        std::memcpy(grown, array, std::min<std::size_t>(bytes, h->bytes));
        std::free(h);
        return grown;
    }
    if (bytes > SIZE_MAX - header_bytes) throw std::bad_alloc();
    void* p = std::realloc(h, header_bytes + (bytes ? bytes : 1));
    if (!p) throw std::bad_alloc();
    return array_in_malloc(p, bytes);
}

}  // namespace alloc_detail

// Bytes for `count` elements of `size` bytes, or throws when that overflows.
inline std::size_t array_bytes(std::uint64_t count, std::size_t size) {
    if (size != 0 && count > SIZE_MAX / size) throw std::bad_alloc();
    return static_cast<std::size_t>(count) * size;
}

// Uninitialised array of `count` elements.
template <class T>
T* alloc_array(std::uint64_t count) {
    return static_cast<T*>(alloc_detail::allocate(array_bytes(count, sizeof(T)), false));
}

// Zero-filled array of `count` elements.
template <class T>
T* alloc_zeroed(std::uint64_t count) {
    return static_cast<T*>(alloc_detail::allocate(array_bytes(count, sizeof(T)), true));
}

// Resizes an array to `count` elements, keeping its contents.
template <class T>
T* grow_array(T* old, std::uint64_t count) {
    return static_cast<T*>(alloc_detail::reallocate(old, array_bytes(count, sizeof(T))));
}

inline void release(void* p) {
    alloc_detail::deallocate(p);
}

// Gives back the pages that lie wholly inside bytes [from, to) of an array
// whose contents there are no longer needed: they read as zero afterwards,
// and cost nothing until written again. Only an array with a mapping of its
// own has pages to give back; for any other this does nothing.
inline void release_pages(void* array, std::uint64_t from, std::uint64_t to) {
    constexpr std::uint64_t page = 4096;
    if (!array || !alloc_detail::header_of(array)->mapped) return;
    const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(array);
    const std::uintptr_t first = (base + from + page - 1) & ~(page - 1);
    const std::uintptr_t last = (base + to) & ~(page - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

struct free_deleter {
    void operator()(void* p) const noexcept { release(p); }
};

// Holds an array from alloc_array / alloc_zeroed until it is handed on
// (release()), so that an early return or an exception frees it.
template <class T>
using owned_array = std::unique_ptr<T, free_deleter>;

}  // namespace bitlex
