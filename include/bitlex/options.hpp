// The options record and the option list, as every face of bitlex takes
// options: the programs' command line, the library and its bindings.
//
// BITLEX_OPTION_FIELDS is the list of fields, one X(...) row each, in the
// record's order:
//
//   X(member, type, round, checked, lo, hi, fallback, holder, name, noun)
//
// `member` is the field's name in the records and in option_field, `type`
// its type in them, `round` the first round that has it, lo..hi the values
// it allows (`checked` off: every 32-bit value passes), `fallback` its
// default, `holder` `coder` for a field that the coders read (it is a member
// of the coders' codec_params<P> from its round on) or `run` for one that
// only the run around them reads, `name` the field's name in the library and
// its bindings, `noun` what it is in a usage error ("-w 17: the code width
// must be 1..16"). From the list follow option_field, option_fields (the
// facts by field), the members of coding_options, option_get and option_set
// here, and the coders' records inside the library. A field that a
// container header stores has its place in that layout's field list, which
// checks that the range fits the place; the command line's words for the
// fields are the library's option table.
#pragma once

#include <cstdint>
#include <limits>
#include <type_traits>

#include "bitlex/limits.hpp"
#include "bitlex/parse_mode.hpp"

namespace bitlex {

// The entropy stage (the `ent` field): --legacy, --huff, --ans. The benchmark
// report prints its number.
enum class entropy_stage : std::int32_t { legacy = 0, huff = 1, ans = 2 };

constexpr std::int32_t stage_number(entropy_stage s) {
    return static_cast<std::int32_t>(s);
}

// clang-format off
#define BITLEX_OPTION_FIELDS(X)                                                                   \
    X(width, std::int32_t, 1, true, min_code_width, max_code_width, 16, coder, "width",            \
      "the code width")                                                                           \
    X(lmax, std::int32_t, 1, true, 1, max_entry_bits, 128, coder, "lmax", "the longest entry")    \
    X(comp, std::int32_t, 1, true, 0, 1, 1, coder, "comp", "the composite setting")               \
    X(var, std::int32_t, 1, true, 0, 1, 1, coder, "var", "the variable-width setting")            \
    X(reset, std::int32_t, 1, true, 0, 1, 0, coder, "reset", "the reset setting")                 \
    X(lit, std::int32_t, 1, true, 0, max_entry_bits, 0, coder, "lit", "the literal-run threshold") \
    X(minrun, std::int32_t, 1, false, INT32_MIN, INT32_MAX, 0, coder, "minrun",                   \
      "the shortest literal run")                                                                 \
    X(learn, std::int32_t, 2, true, 0, 1, 0, coder, "learn", "the learning setting")              \
    X(learnlen, std::int32_t, 2, true, 0, 15, 8, coder, "learnlen", "the shortest virtual token") \
    X(litmax, std::int32_t, 2, true, 1, literal_max_run, 255, coder, "litmax",                    \
      "the longest literal run")                                                                  \
    X(stale, std::int32_t, 3, true, 0, 255, 0, coder, "stale", "the staleness threshold")         \
    X(stalewin, std::int32_t, 3, true, 1, stalewin_max, 256, coder, "stalewin",                   \
      "the staleness window")                                                                     \
    X(stalemrun, std::int32_t, 4, true, 0, 255, 0, coder, "stalemrun",                            \
      "the stale observations in a row")                                                          \
    X(stalemingap, std::uint64_t, 4, true, 0, 65535, 0, coder, "stalemingap",                     \
      "the least gap between resets")                                                             \
    X(parse, parse_mode, 1, true, 0, 2, 0, coder, "parse", "the parse")                           \
    X(tune, bool, 1, true, 0, 1, 0, run, "tune", "the tune setting")                              \
    X(ent, entropy_stage, 1, true, 0, 2, stage_number(entropy_stage::huff), run, "entropy",       \
      "the entropy stage")                                                                        \
    X(check, bool, 1, true, 0, 1, 0, run, "check", "the check setting")                           \
    X(trace_block, std::int32_t, 1, true, 1, max_trace_block, 65536, run, "trace_block",          \
      "the trace block size")                                                                     \
    X(threads, std::int32_t, 1, true, 0, max_threads, 1, run, "threads", "the thread count")    \
    X(max_output, std::uint64_t, 1, true, 0, INT64_MAX, 0, run, "max_output", "the output limit")
// clang-format on

// The fields of the options record, in its order.
enum class option_field : std::uint8_t {
#define BITLEX_FIELD_ENUM(member, ...) member,
    BITLEX_OPTION_FIELDS(BITLEX_FIELD_ENUM)
#undef BITLEX_FIELD_ENUM
};

#define BITLEX_FIELD_ONE(...) +1
inline constexpr int option_field_count = 0 BITLEX_OPTION_FIELDS(BITLEX_FIELD_ONE);
#undef BITLEX_FIELD_ONE

// What is known of a field, from its row of the list.
struct option_facts {
    const char* name;  // in the library and its bindings
    const char* noun;  // in a usage error
    std::uint8_t round;
    bool checked;
    std::int64_t lo, hi;
    std::int64_t fallback;
    bool coder;  // a member of codec_params<P> from its round on
};

inline constexpr bool coder_holder = true;
inline constexpr bool run_holder = false;
#define BITLEX_HOLDER_coder ::bitlex::coder_holder
#define BITLEX_HOLDER_run ::bitlex::run_holder

inline constexpr option_facts option_fields[option_field_count] = {
#define BITLEX_FIELD_FACTS(member, type, from, checked, lo, hi, fallback, holder, name, noun) \
    {name, noun, from, checked, lo, hi, fallback, BITLEX_HOLDER_##holder},
    BITLEX_OPTION_FIELDS(BITLEX_FIELD_FACTS)
#undef BITLEX_FIELD_FACTS
};

constexpr const option_facts& facts_of(option_field f) {
    return option_fields[static_cast<int>(f)];
}

// Each field's name, as the library and its bindings take options by name.
inline constexpr const char* option_field_names[option_field_count] = {
#define BITLEX_FIELD_NAME(member, type, from, checked, lo, hi, fallback, holder, name, noun) name,
    BITLEX_OPTION_FIELDS(BITLEX_FIELD_NAME)
#undef BITLEX_FIELD_NAME
};

constexpr std::int64_t option_default(option_field f) {
    return facts_of(f).fallback;
}

// The default of a field as a record's member type.
template <class T>
constexpr T default_of(option_field f) {
    return static_cast<T>(option_default(f));
}

constexpr bool option_in_range(option_field f, std::int64_t v) {
    const option_facts& facts = facts_of(f);
    return !facts.checked || (v >= facts.lo && v <= facts.hi);
}

// A value taken into its field's range: a coder given a value from a
// container header that lies past it (a staleness window no writer stores)
// works with the range's end.
template <class T>
constexpr T clamp_to_range(option_field f, T v) {
    const option_facts& facts = facts_of(f);
    const std::int64_t x = static_cast<std::int64_t>(v);
    return static_cast<T>(x < facts.lo ? facts.lo : (x > facts.hi ? facts.hi : x));
}

struct coding_options {
#define BITLEX_OPTIONS_MEMBER(member, type, ...) \
    type member = default_of<type>(option_field::member);
    BITLEX_OPTION_FIELDS(BITLEX_OPTIONS_MEMBER)
#undef BITLEX_OPTIONS_MEMBER

    bool operator==(const coding_options&) const = default;
};

// A field's value as a number, as the list's ranges read it: an unsigned
// field (stalemingap) as the signed number of its 64 bits (a value read from
// a negative number lies below its range), the entropy stage as its number,
// a bool as 0 or 1.
template <class T>
constexpr std::int64_t option_number(T v) {
    if constexpr (std::is_same_v<T, entropy_stage>)
        return stage_number(v);
    else
        return static_cast<std::int64_t>(v);
}

// A field's value from a number as the command line reads one: a bool
// takes any non-zero value as set, an unsigned field the number's 64 bits
// (a negative number lies below its range), a 32-bit field the number held
// to its type's range (a number past it lies past every range of such a
// field, which a check then finds).
template <class T>
constexpr T option_value(std::int64_t v) {
    if constexpr (std::is_same_v<T, bool>) {
        return v != 0;
    } else if constexpr (std::is_unsigned_v<T>) {
        return static_cast<T>(v);
    } else if constexpr (std::is_enum_v<T>) {
        return static_cast<T>(v);
    } else {
        using limits = std::numeric_limits<T>;
        return static_cast<T>(v < limits::min() ? limits::min()
                                                : (v > limits::max() ? limits::max() : v));
    }
}

constexpr std::int64_t option_get(const coding_options& o, option_field f) {
    switch (f) {
#define BITLEX_OPTIONS_GET(member, ...) \
    case option_field::member:          \
        return option_number(o.member);
        BITLEX_OPTION_FIELDS(BITLEX_OPTIONS_GET)
#undef BITLEX_OPTIONS_GET
    }
    return 0;
}

constexpr void option_set(coding_options& o, option_field f, std::int64_t v) {
    switch (f) {
#define BITLEX_OPTIONS_SET(member, type, ...) \
    case option_field::member:                \
        o.member = option_value<type>(v);     \
        break;
        BITLEX_OPTION_FIELDS(BITLEX_OPTIONS_SET)
#undef BITLEX_OPTIONS_SET
    }
}

// What a check found wrong with a record, if anything: the first fault in
// the order of the fields, then the staleness rule.
enum class option_fault : std::uint8_t {
    none,
    out_of_range,         // `field` holds `value`, outside its range
    not_in_round,         // `field` holds `value`, not its default, in a round without it
    stale_needs_stale,    // `field` (a staleness field) is non-zero with stale 0
    stale_needs_entropy,  // `field` is non-zero with the legacy stage (no token stream)
    stale_needs_lit,      // `field` is non-zero with lit 0 (no literal escapes)
    parse_needs_entropy,  // a parse other than greedy with the legacy stage
};

struct option_check {
    option_fault fault = option_fault::none;
    option_field field = option_field::width;
    std::int64_t value = 0;

    constexpr bool ok() const { return fault == option_fault::none; }
};

}  // namespace bitlex
