// The five programs by name, and sets of them: which programs take an option
// or read a container, as the messages and --info name them.
//
// A program_set is a bit mask over the program list (program_profiles in
// core/round_profile.hpp): bit i stands for the program of profile
// program_profiles[i], whose name is program_name_texts[i].
#pragma once

#include <cstdint>
#include <string>

#include "bitlex/round_profile.hpp"

namespace bitlex {

using program_set = std::uint8_t;
static_assert(program_count <= 8 * static_cast<int>(sizeof(program_set)));

constexpr int program_index(round_profile p) {
    for (int i = 0; i < program_count; ++i)
        if (program_profiles[i] == p) return i;
    return 0;  // never: callers pass one of the five (is_program_profile)
}

constexpr const char* program_name_of(round_profile p) {
    return program_name_texts[program_index(p)].text;
}

// The programs of rounds lo..hi.
constexpr program_set programs_of_rounds(int lo, int hi) {
    program_set s = 0;
    for (int i = 0; i < program_count; ++i)
        if (program_profiles[i].round >= lo && program_profiles[i].round <= hi)
            s = static_cast<program_set>(s | (1u << i));
    return s;
}

constexpr bool program_set_has(program_set s, round_profile p) {
    return (s >> program_index(p)) & 1u;
}

// The names of the set in program order, `separator` between two.
inline std::string program_list(program_set s, const char* separator) {
    std::string out;
    for (int i = 0; i < program_count; ++i) {
        if (!((s >> i) & 1u)) continue;
        if (!out.empty()) out += separator;
        out += program_name_texts[i].text;
    }
    return out;
}

}  // namespace bitlex
