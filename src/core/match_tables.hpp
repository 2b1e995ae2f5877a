// The matcher's tables of bitlex-r4f, as a dictionary state holds them: the
// sixteen-bit prefix tables (node16, best16 and in an encoder f16, one
// zero-filled array; their meaning and upkeep are in prefix_tables.hpp) and
// the path-compressed trie that an encoder without reset keeps instead of
// them and of the binary trie (radix_trie.hpp). A reset of the dictionary
// resets the prefix tables; releasing the state releases both.
#pragma once

#include <cstdint>
#include <cstring>

#include "bitlex/alloc.hpp"
#include "bitlex/token.hpp"
#include "core/radix_trie.hpp"

namespace bitlex {

inline constexpr std::uint32_t prefix_table_size = 65536;

struct match_tables {
    std::int32_t* node16 = nullptr;  // null without prefix tables; the start of their array
    std::int32_t* best16 = nullptr;
    std::uint16_t* f16 = nullptr;  // encoders only
    radix_trie radix{};            // an encoder's without reset (top set), else empty
};

// f16 of the initial entries: codes 0 and 1, and the empty escape entry.
inline void f16_roots(match_tables& t, bool lit_escape) {
    t.f16[0] = 0x0000;
    t.f16[1] = 0x8000;
    if (lit_escape) t.f16[escape_code] = 0;
}

// Back to the reset state, as part of a dictionary reset.
inline void match_tables_reset(match_tables& t, bool lit_escape) {
    if (t.f16) f16_roots(t, lit_escape);
    if (!t.node16) return;
    std::memset(t.node16, 0, sizeof(std::int32_t) * prefix_table_size);
    std::memset(t.best16, 0, sizeof(std::int32_t) * prefix_table_size);
}

// Releases the prefix tables alone.
inline void prefix_tables_release(match_tables& t) {
    release(t.node16);  // the start of the tables' one array
    t.node16 = nullptr;
    t.best16 = nullptr;
    t.f16 = nullptr;
}

inline void match_tables_release(match_tables& t) {
    prefix_tables_release(t);
    radix_release(t.radix);
}

}  // namespace bitlex
