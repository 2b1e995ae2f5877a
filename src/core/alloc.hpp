// Checked allocation of plain arrays.
//
// Every allocation of the coders goes through these helpers. A size that
// overflows `size_t` or a request that the system refuses throws
// std::bad_alloc; the programs turn that into their "out of memory" exit.
// Arrays are released with `release`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

namespace bitlex {

// Bytes for `count` elements of `size` bytes, or throws when that overflows.
inline std::size_t array_bytes(std::uint64_t count, std::size_t size) {
    if (size != 0 && count > SIZE_MAX / size) throw std::bad_alloc();
    return static_cast<std::size_t>(count) * size;
}

// Uninitialised array of `count` elements (at least one byte is requested).
template <class T>
T* alloc_array(std::uint64_t count) {
    std::size_t bytes = array_bytes(count, sizeof(T));
    void* p = std::malloc(bytes ? bytes : 1);
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
}

// Zero-filled array of `count` elements (at least one byte is requested).
template <class T>
T* alloc_zeroed(std::uint64_t count) {
    std::size_t bytes = array_bytes(count, sizeof(T));
    void* p = std::calloc(bytes ? bytes : 1, 1);
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
}

// Resizes an array to `count` elements, keeping its contents.
template <class T>
T* grow_array(T* old, std::uint64_t count) {
    std::size_t bytes = array_bytes(count, sizeof(T));
    void* p = std::realloc(old, bytes ? bytes : 1);
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
}

inline void release(void* p) {
    std::free(p);
}

struct free_deleter {
    void operator()(void* p) const noexcept { std::free(p); }
};

// Holds an array from alloc_array / alloc_zeroed until it is handed on
// (release()), so that an early return or an exception frees it.
template <class T>
using owned_array = std::unique_ptr<T, free_deleter>;

}  // namespace bitlex
