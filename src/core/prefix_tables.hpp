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
