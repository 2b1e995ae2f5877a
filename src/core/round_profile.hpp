// The compile-time round profile that tells the five programs apart.
//
// Every behaviour in which bitlex-r1 .. bitlex-r4f differ is decided by a
// `round_profile` given as a template argument: `round` (1..4) says which
// stage of the experiment series a program is, `prefix_tables` whether its
// matcher uses the sixteen-bit prefix tables. Fields that exist only from a
// given round on are declared with `round_field`, which is an empty type in
// the rounds that lack them, so each program's records hold exactly its own
// fields, in the same order everywhere.
//
// A caller that chooses the round at run time (the tests, the tools, a
// library) reaches the compile-time profile through with_profile.
#pragma once

#include <cassert>
#include <cstdint>
#include <type_traits>

namespace bitlex {

struct round_profile {
    std::uint8_t round;
    bool prefix_tables;

    friend constexpr bool operator==(const round_profile&, const round_profile&) = default;
};

inline constexpr round_profile profile_r1{1, false};
inline constexpr round_profile profile_r2{2, false};
inline constexpr round_profile profile_r3{3, false};
inline constexpr round_profile profile_r4{4, false};
inline constexpr round_profile profile_r4f{4, true};

// Stand-in for a field that the current round does not have. It accepts any
// initial value so that shared default initialisers compile, and it offers
// nothing to read, so code that uses a missing field fails to compile.
struct absent_field {
    constexpr absent_field() = default;
    template <class T>
    constexpr absent_field(const T&) {}
};

template <bool present, class T>
using round_field = std::conditional_t<present, T, absent_field>;

// The profiles of the five programs, bitlex-r1 to bitlex-r4f.
inline constexpr round_profile program_profiles[] = {profile_r1, profile_r2, profile_r3, profile_r4,
                                                     profile_r4f};

constexpr bool is_program_profile(round_profile r) {
    for (const round_profile& p : program_profiles)
        if (p == r) return true;
    return false;
}

// Calls f.template operator()<P>() with P the program profile equal to r,
// chosen at run time, and returns what it returns. r must be one of the
// five (is_program_profile).
template <class F>
decltype(auto) with_profile(round_profile r, F&& f) {
    assert(is_program_profile(r));
    if (r.prefix_tables) return f.template operator()<profile_r4f>();
    switch (r.round) {
        case 1:
            return f.template operator()<profile_r1>();
        case 2:
            return f.template operator()<profile_r2>();
        case 3:
            return f.template operator()<profile_r3>();
        default:
            return f.template operator()<profile_r4>();
    }
}

}  // namespace bitlex

// Explicit instantiation helper: X(profile) once for each of the five programs.
#define BITLEX_FOR_EACH_PROFILE(X) \
    X(::bitlex::profile_r1)        \
    X(::bitlex::profile_r2)        \
    X(::bitlex::profile_r3)        \
    X(::bitlex::profile_r4)        \
    X(::bitlex::profile_r4f)
