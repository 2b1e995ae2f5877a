// Sixteen-bit prefix tables of bitlex-r4f: reset and release.
//
// The tables are indexed by a 16-bit lookup value (the first 16 bits of a bit
// string, zero-padded):
//   node16[v]  trie node whose path is exactly the 16 bits of v, or -1
//   best16[v]  longest entry of at most 16 bits that v starts with
//   f16[c]     first 16 bits of the string of code c (encoder only)
// After a reset only the two root entries exist: best16 maps every value
// with a leading 0 bit to code 0 and every other value to code 1.
#pragma once

#include <cstdint>

#include "core/dict.hpp"

namespace bitlex {

template <round_profile P>
void prefix_tables_reset(dict_state<P>& d) {
    if (d.f16) {
        d.f16[0] = 0x0000;
        d.f16[1] = 0x8000;
        if (d.lit_escape) d.f16[escape_code] = 0;
    }
    if (d.node16) {
        for (std::uint32_t v = 0; v < 65536; ++v) d.node16[v] = -1;
        for (std::uint32_t v = 0; v < 32768; ++v) d.best16[v] = 0;
        for (std::uint32_t v = 32768; v < 65536; ++v) d.best16[v] = 1;
    }
}

template <round_profile P>
void prefix_tables_release(dict_state<P>& d) {
    if (!d.tables_static) {
        release(d.node16);
        release(d.best16);
        release(d.f16);
    }
    d.node16 = nullptr;
    d.best16 = nullptr;
    d.f16 = nullptr;
}

}  // namespace bitlex

namespace bitlex {

// Same contract as longest_match, through the tables when they are present
// and at least 24 bits lie ahead (so that the three bytes read for the lookup
// value lie inside the data).
template <round_profile P>
inline void longest_match_enc(const dict_state<P>& d, const std::uint8_t* data, std::uint64_t end,
                              std::uint64_t start, std::int32_t& code, std::int32_t& len) {
    if (!d.node16 || end - start < 24 || start >= end) {
        longest_match(d, data, end, start, code, len);
        return;
    }
    const std::uint8_t* p = data + (start >> 3);
    unsigned r = start & 7;
    std::uint32_t w = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    std::uint32_t v = (w >> (8 - r)) & 0xFFFF;
    std::int32_t best = d.best16[v];
    code = best;
    len = best >= 0 ? d.entries[best].length : 0;
    std::int32_t node = d.node16[v];
    if (node < 0) return;
    const trie_node* nodes = d.nodes;
    for (std::uint64_t i = start + 16; i < end; ++i) {
        node = bit_at(data, i) ? nodes[node].child1 : nodes[node].child0;
        if (node < 0) break;
        std::int32_t e = nodes[node].entry;
        if (e >= 0) {
            code = e;
            len = static_cast<std::int32_t>(i - start + 1);
        }
    }
}

}  // namespace bitlex
