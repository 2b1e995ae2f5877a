// How the token encoder chooses its codes (--parse). Every choice writes a
// container that every reader decodes: the decoder rebuilds the dictionary
// from whatever codes it is given, so nothing of the parse is stored.
//
//   greedy    the longest match at every step
//   flexible  one step of lookahead: the entry on the input's trie path
//             whose length and the longest match after it reach farthest,
//             ties to the cheaper pair of codes (core/flexible_pick.hpp)
//   optimal   flexible while the dictionary grows; once it is full and can
//             no longer change, the least-cost parse of the rest
//             (core/least_cost_parse.hpp)
#pragma once

#include <cstdint>
#include <string_view>

namespace bitlex {

enum class parse_mode : std::int32_t { greedy = 0, flexible = 1, optimal = 2 };

inline constexpr std::int32_t parse_mode_count = 3;
inline constexpr const char* parse_mode_names[parse_mode_count] = {"greedy", "flexible", "optimal"};

constexpr const char* parse_mode_name(parse_mode m) {
    return parse_mode_names[static_cast<int>(m)];
}

// The mode of a name, or false for none.
constexpr bool parse_mode_of(std::string_view name, parse_mode& m) {
    for (int i = 0; i < parse_mode_count; ++i)
        if (name == parse_mode_names[i]) {
            m = static_cast<parse_mode>(i);
            return true;
        }
    return false;
}

}  // namespace bitlex
