// The compile-time round profile that tells the five programs apart.
//
// Every behaviour in which bitlex-r1 .. bitlex-r4f differ is decided by a
// `round_profile` given as a template argument: `round` (1..4) says which
// stage of the experiment series a program is, `prefix_tables` whether its
// matcher uses the sixteen-bit prefix tables. Fields that exist only from a
// given round on are declared with `round_field`, which is an empty type in
// the rounds that lack them, so each program's records hold exactly its own
// fields, in the same order everywhere.
#pragma once

#include <cstdint>
#include <type_traits>

namespace bitlex {

struct round_profile {
    std::uint8_t round;
    bool prefix_tables;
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

}  // namespace bitlex

// Explicit instantiation helper: X(profile) once for each of the five programs.
#define BITLEX_FOR_EACH_PROFILE(X) \
    X(::bitlex::profile_r1)        \
    X(::bitlex::profile_r2)        \
    X(::bitlex::profile_r3)        \
    X(::bitlex::profile_r4)        \
    X(::bitlex::profile_r4f)
