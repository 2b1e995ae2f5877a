// The sort item of the entropy stage and its two orders: the Huffman length
// construction sorts used values by count, the rANS scaling by remainder and
// by frequency.
#pragma once

#include <cstdint>

namespace bitlex {

struct sort_item {
    std::uint32_t value;  // token value
    std::uint32_t key;    // a count, a remainder or a frequency
};

// By key ascending: 1 when a's key is larger, -1 when smaller, 0 when equal.
inline int cmp_u32_freq(const sort_item& a, const sort_item& b) {
    if (a.key > b.key) return 1;
    if (a.key < b.key) return -1;
    return 0;
}

// By key descending, then by value ascending.
inline int cmp_pair_desc(const sort_item& a, const sort_item& b) {
    if (a.key != b.key) return a.key > b.key ? -1 : 1;
    if (a.value > b.value) return 1;
    if (a.value < b.value) return -1;
    return 0;
}

}  // namespace bitlex
