// The options record: every option of every round in one profile-agnostic
// record, its check against a round profile, and the round's codec_params.
//
// Whoever sets options fills a coding_options (the command line's scan, a
// container's header, the tests, the fuzz targets, the benchmarks, the
// tools); check_options<P> then judges it for the program of profile P and
// yields the codec_params<P> that the coders of that program take. The
// fields are those of the command line in its order, then the entropy stage,
// --check and the rows of --trace (which no coder reads); defaults and
// ranges come from the option table.
#pragma once

#include <cstdint>
#include <type_traits>

#include "core/codec_params.hpp"
#include "core/option_table.hpp"
#include "core/round_profile.hpp"

namespace bitlex {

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

// A field's value from a number as the command line reads one, a signed
// 32-bit number: an unsigned field takes it widened with its sign, a bool
// any non-zero value as set.
template <class T>
constexpr T option_value(std::int32_t v) {
    if constexpr (std::is_same_v<T, bool>)
        return v != 0;
    else if constexpr (std::is_unsigned_v<T>)
        return static_cast<T>(static_cast<std::int64_t>(v));
    else
        return static_cast<T>(v);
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

constexpr void option_set(coding_options& o, option_field f, std::int32_t v) {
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
};

struct option_check {
    option_fault fault = option_fault::none;
    option_field field = option_field::width;
    std::int64_t value = 0;

    constexpr bool ok() const { return fault == option_fault::none; }
};

// The staleness rule: the staleness options work only in the token coder
// with literal escapes. From round 4, a non-zero stale, stalemrun or
// stalemingap needs a non-zero stale; in round 3 only stale asks. The field
// named is the first non-zero one that asks.
template <round_profile P>
constexpr option_check staleness_rule(const coding_options& o) {
    if constexpr (P.round < 3) {
        (void)o;
        return {};
    } else {
        option_field asks = option_field::stale;
        if (o.stale == 0) {
            if constexpr (P.round < 4) return {};
            if (o.stalemrun != 0)
                asks = option_field::stalemrun;
            else if (o.stalemingap != 0)
                asks = option_field::stalemingap;
            else
                return {};
        }
        const std::int64_t v = option_get(o, asks);
        if (o.stale == 0) return {option_fault::stale_needs_stale, asks, v};
        if (o.ent == entropy_stage::legacy) return {option_fault::stale_needs_entropy, asks, v};
        if (o.lit == 0) return {option_fault::stale_needs_lit, asks, v};
        return {};
    }
}

// Judges a record for the program of profile P as the command line does
// before it touches a file: every field the round has within its range, the
// fields it lacks at their defaults, then the staleness rule.
template <round_profile P>
constexpr option_check check_fields(const coding_options& o) {
    for (int i = 0; i < option_field_count; ++i) {
        const auto f = static_cast<option_field>(i);
        const option_row& row = option_row_of(f);
        const std::int64_t v = option_get(o, f);
        if (row.round > P.round) {
            if (v != row.fallback) return {option_fault::not_in_round, f, v};
        } else if (!option_in_range(f, v)) {
            return {option_fault::out_of_range, f, v};
        }
    }
    return staleness_rule<P>(o);
}

// The round's fields of a record, as they stand (no check): for callers
// that have checked it, and for tests that go past the command line's
// ranges on purpose.
template <round_profile P>
constexpr codec_params<P> codec_params_of(const coding_options& o) {
    codec_params<P> p;
#define BITLEX_PARAMS_COPY(member, type, from, checked, lo, hi, fallback, holder, ...) \
    if constexpr (BITLEX_HOLDER_##holder && P.round >= from) p.member = o.member;
    BITLEX_OPTION_FIELDS(BITLEX_PARAMS_COPY)
#undef BITLEX_PARAMS_COPY
    return p;
}

// The record of a round's parameters: its fields as they stand, every
// other field at its default.
template <round_profile P>
constexpr coding_options options_of(const codec_params<P>& p) {
    coding_options o;
#define BITLEX_PARAMS_BACK(member, type, from, checked, lo, hi, fallback, holder, ...) \
    if constexpr (BITLEX_HOLDER_##holder && P.round >= from) o.member = p.member;
    BITLEX_OPTION_FIELDS(BITLEX_PARAMS_BACK)
#undef BITLEX_PARAMS_BACK
    return o;
}

template <round_profile P>
struct checked_options {
    option_check check;      // ok: params holds the record's fields for the round
    codec_params<P> params;  // defaults when the check failed
};

// The record checked against the round and, when it passes, the round's
// codec_params: `auto [check, params] = check_options<P>(o);`.
template <round_profile P>
constexpr checked_options<P> check_options(const coding_options& o) {
    const option_check c = check_fields<P>(o);
    if (!c.ok()) return {c, codec_params<P>{}};
    return {c, codec_params_of<P>(o)};
}

}  // namespace bitlex
