// The two reports as field lists: what --bench and --info print, key by key,
// and what the library and the Python module hand out under the same keys.
//
// A report is a list of rows, each a key and the function that takes its
// value from the report's record: bench_report over bench_result (the
// figures of --bench), info_report over container_info (what a container
// is, read from its header and table). The programs print `key: value`
// lines in the list's order (report_text gives the value as they print it:
// numbers in decimal, figures with their digits, "-" for a value the
// container does not hold); the Python module makes its dicts from the same
// rows, each value in its Python type. A row of bench_report has the first
// round whose programs report it. The programs' reports add only the line
// `file:` before the rows (and --info --verify its verdict after them).
//
// bench_result's members are the list BITLEX_BENCH_FIELDS, one X(...) row
// each: X(key, type, round, digits, when), digits the places after the
// point of a figure (0 for a count), `when` `always`, or `parsed` for the
// rows of a parse other than greedy. Of --info's keys, two are kept for one release
// beside the key that replaced them (`was` in the row: original_bytes for
// input_bytes, container_bytes for output_bytes, the names of --bench).
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>

#include "bitlex/decode_status.hpp"
#include "bitlex/options.hpp"
#include "bitlex/parse_mode.hpp"
#include "bitlex/program_set.hpp"

namespace bitlex {

enum class report_kind : std::uint8_t {
    none,       // the record does not hold it: "-", None
    signed_,    // a signed number
    unsigned_,  // an unsigned number
    real,       // a figure with `digits` places
    text,       // words
    yes_no,     // "yes" or "no"
    hash,       // a 64-bit hash, 16 hexadecimal digits
    programs,   // a set of programs, by name
};

struct report_value {
    report_kind kind = report_kind::none;
    std::int64_t i = 0;   // signed_
    std::uint64_t u = 0;  // unsigned_, hash, programs (the set)
    double real = 0;
    int digits = 0;
    const char* text = "";  // text
    bool yes = false;       // yes_no
};

constexpr report_value report_of(std::int32_t v) {
    return {.kind = report_kind::signed_, .i = v};
}
constexpr report_value report_of(std::uint32_t v) {
    return {.kind = report_kind::unsigned_, .u = v};
}
constexpr report_value report_of(std::uint64_t v) {
    return {.kind = report_kind::unsigned_, .u = v};
}
constexpr report_value report_of(double v, int digits) {
    return {.kind = report_kind::real, .real = v, .digits = digits};
}
template <class T>
constexpr report_value report_of(T v, int) {
    return report_of(v);
}
constexpr report_value report_text_value(const char* t) {
    return {.kind = report_kind::text, .text = t};
}

// A value as the programs print it.
inline std::string report_text(const report_value& v) {
    char buf[32];
    switch (v.kind) {
        case report_kind::none:
            return "-";
        case report_kind::signed_:
            return std::to_string(v.i);
        case report_kind::unsigned_:
            return std::to_string(v.u);
        case report_kind::real:
            std::snprintf(buf, sizeof buf, "%.*f", v.digits, v.real);
            return buf;
        case report_kind::text:
            return v.text;
        case report_kind::yes_no:
            return v.yes ? "yes" : "no";
        case report_kind::hash:
            std::snprintf(buf, sizeof buf, "%016" PRIx64, v.u);
            return buf;
        case report_kind::programs:
            return program_list(static_cast<program_set>(v.u), " ");
    }
    return "";
}

template <class R>
struct report_row {
    const char* key;
    report_value (*value)(const R&);
    std::uint8_t round = 1;             // the first round that reports it
    const char* was = nullptr;          // an old key kept for one release: the key it gave way to
    bool (*shown)(const R&) = nullptr;  // when it is reported; always without
};

// Whether the report of a run of round `round` has the row.
template <class R>
constexpr bool report_has(const report_row<R>& row, const R& record, int round) {
    return row.round <= round && (!row.shown || row.shown(record));
}

// --bench: the figures of verified round trips, under the report's keys.
// Fields a round lacks are 0.
// clang-format off
#define BITLEX_BENCH_FIELDS(X)                                                          \
    X(width, std::int32_t, 1, 0, always)                                                \
    X(lmax, std::int32_t, 1, 0, always)                                                 \
    X(comp, std::int32_t, 1, 0, always)                                                 \
    X(var, std::int32_t, 1, 0, always)                                                  \
    X(reset, std::int32_t, 1, 0, always)                                                \
    X(ent, std::int32_t, 1, 0, always)                /* the entropy stage's number */  \
    X(lit_thresh, std::int32_t, 1, 0, always)                                           \
    X(input_bytes, std::uint64_t, 1, 0, always)                                         \
    X(output_bytes, std::uint64_t, 1, 0, always)                                        \
    X(ratio, double, 1, 4, always)                                                      \
    X(encode_MBps, double, 1, 2, always)                                                \
    X(decode_MBps, double, 1, 2, always)                                                \
    X(roundtrip, report_verdict, 1, 0, always)        /* every pass matched: PASS */    \
    X(tokens, std::uint64_t, 1, 0, always)                                              \
    X(dict_entries, std::uint32_t, 1, 0, always)                                        \
    X(dict_cap, std::uint32_t, 1, 0, always)                                            \
    X(max_entry_len, std::uint32_t, 1, 0, always)                                       \
    X(avg_match_bits, double, 1, 2, always)                                             \
    X(dup_adds, std::uint64_t, 1, 0, always)                                            \
    X(resets, std::uint64_t, 1, 0, always)                                              \
    X(table_bytes, std::uint64_t, 1, 0, always)                                         \
    X(distinct_tokens, std::int32_t, 1, 0, always)                                      \
    X(entropy_bits_per_token, double, 1, 4, always)                                     \
    X(lit_runs, std::uint64_t, 1, 0, always)                                            \
    X(lit_bytes, std::uint64_t, 1, 0, always)                                           \
    X(learn, std::int32_t, 2, 0, always)                                                \
    X(learn_len, std::int32_t, 2, 0, always)                                            \
    X(litmax, std::int32_t, 2, 0, always)                                               \
    X(virt_adds, std::uint64_t, 2, 0, always)                                           \
    X(virt_steps, std::uint64_t, 2, 0, always)                                          \
    X(stale_thresh, std::int32_t, 3, 0, always)                                         \
    X(stale_win, std::int32_t, 3, 0, always)                                            \
    X(stale_mrun, std::int32_t, 4, 0, always)                                           \
    X(stale_mingap, std::uint64_t, 4, 0, always)                                        \
    X(stale_fills, std::uint64_t, 3, 0, always)                                         \
    X(stale_skips, std::uint64_t, 3, 0, always)                                         \
    X(stale_hyst_skips, std::uint64_t, 4, 0, always)                                    \
    X(parse, parse_mode, 1, 0, parsed)                                                  \
    X(shorter_picks, std::uint64_t, 1, 0, parsed) /* steps not the longest match */
// clang-format on

// The round trips' verdict: a result exists only when every pass gave the
// input back, so it is always PASS.
struct report_verdict {};

constexpr report_value report_of(report_verdict) {
    return report_text_value("PASS");
}

constexpr report_value report_of(parse_mode m) {
    return report_text_value(parse_mode_name(m));
}

struct bench_result {
#define BITLEX_BENCH_MEMBER(key, type, round, digits, when) type key{};
    BITLEX_BENCH_FIELDS(BITLEX_BENCH_MEMBER)
#undef BITLEX_BENCH_MEMBER
};

#define BITLEX_BENCH_WHEN_always nullptr
#define BITLEX_BENCH_WHEN_parsed [](const bench_result& b) { return b.parse != parse_mode::greedy; }
inline constexpr report_row<bench_result> bench_report[] = {
#define BITLEX_BENCH_ROW(key, type, from, places, when)                                   \
    {#key, [](const bench_result& b) { return report_of(b.key, places); }, from, nullptr, \
     BITLEX_BENCH_WHEN_##when},
    BITLEX_BENCH_FIELDS(BITLEX_BENCH_ROW)
#undef BITLEX_BENCH_ROW
};
#undef BITLEX_BENCH_WHEN_always
#undef BITLEX_BENCH_WHEN_parsed

// What a container is, read from its header and table without decoding it.
enum class container_type : std::uint8_t { legacy, huffman, rans };

inline constexpr const char* container_type_names[] = {"legacy", "huffman", "rans"};

struct container_info {
    // ok: a container whose header and table read back; bad_magic: no
    // container at all; any other: one whose header or table is damaged.
    decode_status status = decode_status::bad_magic;
    container_type type = container_type::legacy;
    char layout[2] = "D";            // the magic's third letter: D, X, T, S or 4
    bool checked = false;            // in a checked frame
    std::uint64_t hash = 0;          // the checked frame's stored hash
    program_set readers = 0;         // the programs that take its magic and header
    coding_options options;          // as the header holds them, the rest at their defaults
    std::uint64_t input_bytes = 0;   // the original's
    std::uint64_t output_bytes = 0;  // the whole file, the checked frame included
    std::uint64_t header_bytes = 0;  // of the container, inside a checked frame
    bool counts_known = false;       // tokens and distinct: a legacy header holds neither
    std::uint64_t tokens = 0;
    std::uint32_t distinct_tokens = 0;  // used token values (the table's entries)
    std::uint64_t table_bytes = 0;
    std::uint64_t lit_bytes = 0;
};

namespace report_detail {

constexpr report_value option_value_of(const container_info& c, option_field f) {
    return report_of(static_cast<std::uint64_t>(option_get(c.options, f)));
}

constexpr report_value count_if_known(const container_info& c, std::uint64_t v) {
    return c.counts_known ? report_of(v) : report_value{};
}

}  // namespace report_detail

// clang-format off
inline constexpr report_row<container_info> info_report[] = {
    {"kind", [](const container_info& c) {
         return report_text_value(container_type_names[static_cast<int>(c.type)]); }},
    {"layout", [](const container_info& c) { return report_text_value(c.layout); }},
    {"checked", [](const container_info& c) {
         return report_value{.kind = report_kind::yes_no, .yes = c.checked}; }},
    {"hash", [](const container_info& c) {
         return c.checked ? report_value{.kind = report_kind::hash, .u = c.hash} : report_value{}; }},
    {"readers", [](const container_info& c) {
         return report_value{.kind = report_kind::programs, .u = c.readers}; }},
    {"width", [](const container_info& c) {
         return report_detail::option_value_of(c, option_field::width); }},
    {"lmax", [](const container_info& c) {
         return report_detail::option_value_of(c, option_field::lmax); }},
    {"comp", [](const container_info& c) {
         return report_detail::option_value_of(c, option_field::comp); }},
    {"var", [](const container_info& c) {
         return report_detail::option_value_of(c, option_field::var); }},
    {"reset", [](const container_info& c) {
         return report_detail::option_value_of(c, option_field::reset); }},
    {"lit_escapes", [](const container_info& c) {
         return report_detail::option_value_of(c, option_field::lit); }},
    {"learn", [](const container_info& c) {
         return report_detail::option_value_of(c, option_field::learn); }},
    {"learn_len", [](const container_info& c) {
         return report_detail::option_value_of(c, option_field::learnlen); }},
    {"stale_thresh", [](const container_info& c) {
         return report_detail::option_value_of(c, option_field::stale); }},
    {"stale_win", [](const container_info& c) {
         return report_detail::option_value_of(c, option_field::stalewin); }},
    {"stale_mrun", [](const container_info& c) {
         return report_detail::option_value_of(c, option_field::stalemrun); }},
    {"stale_mingap", [](const container_info& c) {
         return report_detail::option_value_of(c, option_field::stalemingap); }},
    {"input_bytes", [](const container_info& c) { return report_of(c.input_bytes); }},
    {"original_bytes", [](const container_info& c) { return report_of(c.input_bytes); }, 1,
     "input_bytes"},
    {"output_bytes", [](const container_info& c) { return report_of(c.output_bytes); }},
    {"container_bytes", [](const container_info& c) { return report_of(c.output_bytes); }, 1,
     "output_bytes"},
    {"ratio", [](const container_info& c) {
         return report_of(c.input_bytes == 0 ? 0.0
                                             : static_cast<double>(c.output_bytes) /
                                                   static_cast<double>(c.input_bytes), 4); }},
    {"tokens", [](const container_info& c) {
         return report_detail::count_if_known(c, c.tokens); }},
    {"distinct_tokens", [](const container_info& c) {
         return report_detail::count_if_known(c, c.distinct_tokens); }},
    {"header_bytes", [](const container_info& c) { return report_of(c.header_bytes); }},
    {"table_bytes", [](const container_info& c) { return report_of(c.table_bytes); }},
    {"lit_bytes", [](const container_info& c) { return report_of(c.lit_bytes); }},
};
// clang-format on

}  // namespace bitlex
