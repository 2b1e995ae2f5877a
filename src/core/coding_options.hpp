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

#include "core/codec_params.hpp"
#include "core/option_table.hpp"
#include "core/round_profile.hpp"

namespace bitlex {

struct coding_options {
    std::int32_t width = default_of<std::int32_t>(option_field::width);
    std::int32_t lmax = default_of<std::int32_t>(option_field::lmax);
    std::int32_t comp = default_of<std::int32_t>(option_field::comp);
    std::int32_t var = default_of<std::int32_t>(option_field::var);
    std::int32_t reset = default_of<std::int32_t>(option_field::reset);
    std::int32_t lit = default_of<std::int32_t>(option_field::lit);
    std::int32_t minrun = default_of<std::int32_t>(option_field::minrun);
    std::int32_t learn = default_of<std::int32_t>(option_field::learn);
    std::int32_t learnlen = default_of<std::int32_t>(option_field::learnlen);
    std::int32_t litmax = default_of<std::int32_t>(option_field::litmax);
    std::int32_t stale = default_of<std::int32_t>(option_field::stale);
    std::int32_t stalewin = default_of<std::int32_t>(option_field::stalewin);
    std::int32_t stalemrun = default_of<std::int32_t>(option_field::stalemrun);
    std::uint64_t stalemingap = default_of<std::uint64_t>(option_field::stalemingap);
    entropy_stage ent = default_of<entropy_stage>(option_field::ent);
    bool check = default_of<bool>(option_field::check);
    std::int32_t trace_block = default_of<std::int32_t>(option_field::trace_block);

    bool operator==(const coding_options&) const = default;
};

// A field's value as the table's ranges read it: stalemingap as the signed
// number of its 64 bits (a value read from a negative number lies below its
// range), the entropy stage as its number.
constexpr std::int64_t option_get(const coding_options& o, option_field f) {
    switch (f) {
        case option_field::width:
            return o.width;
        case option_field::lmax:
            return o.lmax;
        case option_field::comp:
            return o.comp;
        case option_field::var:
            return o.var;
        case option_field::reset:
            return o.reset;
        case option_field::lit:
            return o.lit;
        case option_field::minrun:
            return o.minrun;
        case option_field::learn:
            return o.learn;
        case option_field::learnlen:
            return o.learnlen;
        case option_field::litmax:
            return o.litmax;
        case option_field::stale:
            return o.stale;
        case option_field::stalewin:
            return o.stalewin;
        case option_field::stalemrun:
            return o.stalemrun;
        case option_field::stalemingap:
            return static_cast<std::int64_t>(o.stalemingap);
        case option_field::ent:
            return stage_number(o.ent);
        case option_field::check:
            return o.check;
        case option_field::trace_block:
            return o.trace_block;
    }
    return 0;
}

// Sets a field to a value as the command line reads one, a signed 32-bit
// number: stalemingap takes it widened with its sign, check any non-zero
// value as set.
constexpr void option_set(coding_options& o, option_field f, std::int32_t v) {
    switch (f) {
        case option_field::width:
            o.width = v;
            break;
        case option_field::lmax:
            o.lmax = v;
            break;
        case option_field::comp:
            o.comp = v;
            break;
        case option_field::var:
            o.var = v;
            break;
        case option_field::reset:
            o.reset = v;
            break;
        case option_field::lit:
            o.lit = v;
            break;
        case option_field::minrun:
            o.minrun = v;
            break;
        case option_field::learn:
            o.learn = v;
            break;
        case option_field::learnlen:
            o.learnlen = v;
            break;
        case option_field::litmax:
            o.litmax = v;
            break;
        case option_field::stale:
            o.stale = v;
            break;
        case option_field::stalewin:
            o.stalewin = v;
            break;
        case option_field::stalemrun:
            o.stalemrun = v;
            break;
        case option_field::stalemingap:
            o.stalemingap = static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
            break;
        case option_field::ent:
            o.ent = static_cast<entropy_stage>(v);
            break;
        case option_field::check:
            o.check = v != 0;
            break;
        case option_field::trace_block:
            o.trace_block = v;
            break;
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
    p.width = o.width;
    p.lmax = o.lmax;
    p.comp = o.comp;
    p.var = o.var;
    p.reset = o.reset;
    p.lit = o.lit;
    p.minrun = o.minrun;
    if constexpr (P.round >= 2) {
        p.learn = o.learn;
        p.learnlen = o.learnlen;
        p.litmax = o.litmax;
    }
    if constexpr (P.round >= 3) {
        p.stale = o.stale;
        p.stalewin = o.stalewin;
    }
    if constexpr (P.round >= 4) {
        p.stalemrun = o.stalemrun;
        p.stalemingap = o.stalemingap;
    }
    return p;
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
