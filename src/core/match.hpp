// What a longest match gives: the code of the longest entry that is a prefix
// of the bits [start, end) of a run's data (-1 if none) and its length in
// bits (0 if none). Every matcher (the trie walk, the prefix tables, the
// path-compressed trie) returns one and takes (start, end) in that order.
#pragma once

#include <cstdint>

namespace bitlex {

struct match {
    std::int32_t code = -1;
    std::int32_t len = 0;

    friend constexpr bool operator==(const match&, const match&) = default;
};

}  // namespace bitlex
