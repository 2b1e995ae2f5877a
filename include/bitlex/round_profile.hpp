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
#include <cstdlib>
#include <type_traits>
#include <utility>

// The program list: X(profile) once for each of the five programs, in
// program order (the explicit instantiations of every coder use it too).
#define BITLEX_FOR_EACH_PROFILE(X) \
    X(::bitlex::profile_r1)        \
    X(::bitlex::profile_r2)        \
    X(::bitlex::profile_r3)        \
    X(::bitlex::profile_r4)        \
    X(::bitlex::profile_r4f)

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

// The program list: the profiles of the five programs, bitlex-r1 to
// bitlex-r4f, in program order (BITLEX_FOR_EACH_PROFILE, at the end of this
// file, is the list itself). Everything that goes by program follows from it:
// the dispatch below, the programs' names, the rounds there are, the sets of
// programs that messages and --info name, and the explicit instantiations.
inline constexpr round_profile program_profiles[] = {
#define BITLEX_PROFILE_ITEM(P) P,
    BITLEX_FOR_EACH_PROFILE(BITLEX_PROFILE_ITEM)
#undef BITLEX_PROFILE_ITEM
};

inline constexpr int program_count =
    static_cast<int>(sizeof program_profiles / sizeof(round_profile));

constexpr bool is_program_profile(round_profile r) {
    for (const round_profile& p : program_profiles)
        if (p == r) return true;
    return false;
}

// The rounds there are: first_round..last_round, each with a program
// without prefix tables, the one a reader of that round's containers runs.
constexpr int round_bound(bool last) {
    int bound = program_profiles[0].round;
    for (const round_profile& p : program_profiles)
        if (last ? p.round > bound : p.round < bound) bound = p.round;
    return bound;
}
inline constexpr int first_round = round_bound(false);
inline constexpr int last_round = round_bound(true);

constexpr bool every_round_has_a_program() {
    for (int r = first_round; r <= last_round; ++r)
        if (!is_program_profile({static_cast<std::uint8_t>(r), false})) return false;
    return true;
}
static_assert(every_round_has_a_program());

// A program's name: "bitlex-r" and its round, "f" for prefix tables.
struct program_name_text {
    char text[16];
};

constexpr program_name_text program_name_for(round_profile p) {
    program_name_text n{};
    const char stem[] = "bitlex-r";
    int at = 0;
    for (const char c : stem)
        if (c) n.text[at++] = c;
    char digits[4];
    int k = 0;
    for (int r = p.round; r > 0 || k == 0; r /= 10) digits[k++] = static_cast<char>('0' + r % 10);
    while (k > 0) n.text[at++] = digits[--k];
    if (p.prefix_tables) n.text[at++] = 'f';
    return n;
}

inline constexpr program_name_text program_name_texts[] = {
#define BITLEX_PROFILE_NAME(P) program_name_for(P),
    BITLEX_FOR_EACH_PROFILE(BITLEX_PROFILE_NAME)
#undef BITLEX_PROFILE_NAME
};

// Calls f.template operator()<P>() with P the program profile equal to r,
// chosen at run time, and returns what it returns. r must be one of the
// programs' (is_program_profile): any other ends the process.
template <int I = 0, class F>
decltype(auto) with_profile(round_profile r, F&& f) {
    constexpr round_profile P = program_profiles[I];
    if constexpr (I + 1 == program_count) {
        assert(r == P);
        if (r != P) std::abort();
        return f.template operator()<P>();
    } else {
        if (r == P) return f.template operator()<P>();
        return with_profile<I + 1>(r, std::forward<F>(f));
    }
}

}  // namespace bitlex
