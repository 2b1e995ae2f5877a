// A growing array of tokens, as the token encoder's parse fills it: `count`
// tokens in an array of `cap`, doubled in place (alloc.hpp) when a step
// needs more room.
#pragma once

#include <cstdint>
#include <new>

#include "bitlex/alloc.hpp"
#include "bitlex/token.hpp"

namespace bitlex {

struct token_buffer {
    owned_array<token> data;
    std::uint64_t cap = 0;
    std::uint64_t count = 0;
};

inline token_buffer token_buffer_of(std::uint64_t cap) {
    token_buffer b;
    b.data.reset(alloc_array<token>(cap > 0 ? cap : 1));
    b.cap = cap > 0 ? cap : 1;
    return b;
}

// Makes room for `more` tokens, doubling as often as needed.
inline void reserve_tokens(token_buffer& b, std::uint64_t more) {
    if (b.cap - b.count >= more) return;
    std::uint64_t cap = b.cap;
    while (cap - b.count < more) {
        if (cap > UINT64_MAX / 2) throw std::bad_alloc();
        cap *= 2;
    }
    token* grown = grow_array(b.data.get(), cap);
    (void)b.data.release();  // moved by the reallocation
    b.data.reset(grown);
    b.cap = cap;
}

inline void put_token(token_buffer& b, std::uint32_t t) {
    b.data.get()[b.count++] = static_cast<token>(t);
}

}  // namespace bitlex
