// The options record's check against a round profile, and the round's
// codec_params.
//
// Whoever sets options fills a coding_options (bitlex/options.hpp: the
// command line's scan, a container's header, the library, the tests, the
// fuzz targets, the benchmarks, the tools); check_options<P> then judges it
// for the program of profile P and yields the codec_params<P> that the
// coders of that program take; codec_params_of<P> and options_of convert
// between the two records without a check.
#pragma once

#include <cstdint>

#include "bitlex/options.hpp"
#include "bitlex/round_profile.hpp"
#include "core/codec_params.hpp"
#include "core/option_table.hpp"

namespace bitlex {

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

// The parse rule: a parse other than greedy chooses between the codes of a
// token stream, by what they cost an entropy stage, and is held against the
// greedy parse by the size of its container: the legacy stage has neither.
constexpr option_check parse_rule(const coding_options& o) {
    if (o.parse != parse_mode::greedy && o.ent == entropy_stage::legacy)
        return {option_fault::parse_needs_entropy, option_field::parse,
                option_get(o, option_field::parse)};
    return {};
}

// Judges a record for the program of profile P as the command line does
// before it touches a file: every field the round has within its range, the
// fields it lacks at their defaults, then the staleness rule and the parse
// rule.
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
    if (const option_check c = staleness_rule<P>(o); !c.ok()) return c;
    return parse_rule(o);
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
