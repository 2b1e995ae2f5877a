// The option table: every command-line option that sets a field of the
// options record (coding_options.hpp), once, with all that is known of it.
//
// A row is one option word as typed. A value option (`value_name` set) reads
// a number into its field; a flag gives its field the row's `sets`. Each row
// also carries its field's facts: the first round that has the field, the
// values it allows (`checked` off: every 32-bit value passes) and its
// default, so the rows of one field (--comp and --no-comp) carry the same
// facts, and a flag whose `sets` is the default is the default setting.
// Rows stand in the order --help lists them.
//
// What reads it: the argument scan (which words a round takes and what they
// set), the checks of an options record against a round (ranges and the
// fields a round lacks), the defaults of the records, --help (placeholder,
// range, default, meaning) and the tests' range cases. A new option is one
// row here, its field in the records, and the code where it acts.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/limits.hpp"

namespace bitlex {

// The fields of the options record, in its order.
enum class option_field : std::uint8_t {
    width,
    lmax,
    comp,
    var,
    reset,
    lit,
    minrun,
    learn,
    learnlen,
    litmax,
    stale,
    stalewin,
    stalemrun,
    stalemingap,
    ent,
    check,
    trace_block,
};
inline constexpr int option_field_count = 17;

// Each field's name, as the library and its bindings take options by name.
inline constexpr const char* option_field_names[option_field_count] = {
    "width",     "lmax",        "comp",     "var",    "reset",      "lit",
    "minrun",    "learn",       "learnlen", "litmax", "stale",      "stalewin",
    "stalemrun", "stalemingap", "entropy",  "check",  "trace_block"};

// The entropy stage (the `ent` field): --legacy, --huff, --ans. The benchmark
// report prints its number.
enum class entropy_stage : std::int32_t { legacy = 0, huff = 1, ans = 2 };

constexpr std::int32_t stage_number(entropy_stage s) {
    return static_cast<std::int32_t>(s);
}

struct option_row {
    const char* name;        // the option word
    const char* value_name;  // placeholder of its value in --help; nullptr for a flag
    option_field field;      // the field it sets
    std::int32_t sets;       // a flag: the value it gives its field
    std::uint8_t round;      // the first round that has the field
    bool checked;            // the field's values are checked against lo..hi
    std::int64_t lo, hi;     // the values the field allows
    std::int64_t fallback;   // the field's default
    const char* meaning;     // its line in --help
};

// clang-format off
inline constexpr option_row option_table[] = {
    // name, value, field, sets, round, checked, lo, hi, default, meaning
    {"-w", "W", option_field::width, 0, 1, true, min_code_width, max_code_width, 16,
     "code width in bits: at most 2^W codes"},
    {"-L", "LMAX", option_field::lmax, 0, 1, true, 1, max_entry_bits, 128,
     "longest dictionary entry in bits"},
    {"--comp", nullptr, option_field::comp, 1, 1, true, 0, 1, 1,
     "new entries join two codes"},
    {"--no-comp", nullptr, option_field::comp, 0, 1, true, 0, 1, 1,
     "new entries extend a code by one bit"},
    {"--var", nullptr, option_field::var, 1, 1, true, 0, 1, 1,
     "variable code width in the legacy container"},
    {"--no-var", nullptr, option_field::var, 0, 1, true, 0, 1, 1,
     "fixed code width in the legacy container"},
    {"--reset", nullptr, option_field::reset, 1, 1, true, 0, 1, 0,
     "reset the dictionary when it is full"},
    {"--no-reset", nullptr, option_field::reset, 0, 1, true, 0, 1, 0,
     "keep a full dictionary as it is"},
    {"--legacy", nullptr, option_field::ent, stage_number(entropy_stage::legacy), 1, true, 0, 2,
     stage_number(entropy_stage::huff),
     "no entropy stage: the codes as they are"},
    {"--huff", nullptr, option_field::ent, stage_number(entropy_stage::huff), 1, true, 0, 2,
     stage_number(entropy_stage::huff),
     "canonical Huffman entropy stage"},
    {"--ans", nullptr, option_field::ent, stage_number(entropy_stage::ans), 1, true, 0, 2,
     stage_number(entropy_stage::huff),
     "rANS entropy stage"},
    {"--lit", "N", option_field::lit, 0, 1, true, 0, max_entry_bits, 0,
     "literal-run threshold in bits, 0 = off"},
    {"--minrun", "N", option_field::minrun, 0, 1, false, INT32_MIN, INT32_MAX, 0,
     "shortest literal run in bytes"},
    {"--learn", "N", option_field::learn, 0, 2, true, 0, 1, 0,
     "learn inside literal runs, 1 = on"},
    {"--learnlen", "N", option_field::learnlen, 0, 2, true, 0, 15, 8,
     "shortest virtual token to add, in bits"},
    {"--litmax", "N", option_field::litmax, 0, 2, true, 1, literal_max_run, 255,
     "longest literal run in bytes"},
    {"--stale", "N", option_field::stale, 0, 3, true, 0, 255, 0,
     "staleness threshold in bits, 0 = off"},
    {"--stalewin", "N", option_field::stalewin, 0, 3, true, 1, stalewin_max, 256,
     "staleness window in observations"},
    {"--stalemrun", "N", option_field::stalemrun, 0, 4, true, 0, 255, 0,
     "stale observations in a row to reset"},
    {"--stalemingap", "N", option_field::stalemingap, 0, 4, true, 0, 65535, 0,
     "least observations between two resets"},
    {"--check", nullptr, option_field::check, 1, 1, true, 0, 1, 0,
     "-c writes a checksummed container; -d always verifies one"},
    {"--trace-block", "N", option_field::trace_block, 0, 1, true, 1, max_trace_block, 65536,
     "input bytes per row of --trace"},
};
// clang-format on

// The first row of a field: its round, range and default.
constexpr const option_row& option_row_of(option_field f) {
    for (const option_row& row : option_table)
        if (row.field == f) return row;
    return option_table[0];  // never: every field has rows (checked below)
}

constexpr std::int64_t option_default(option_field f) {
    return option_row_of(f).fallback;
}

// The default of a field as a record's member type.
template <class T>
constexpr T default_of(option_field f) {
    return static_cast<T>(option_default(f));
}

constexpr bool option_in_range(option_field f, std::int64_t v) {
    const option_row& row = option_row_of(f);
    return !row.checked || (v >= row.lo && v <= row.hi);
}

// The row of an option word that a program of round `round` takes; nullptr
// for any other word.
constexpr const option_row* option_word(std::string_view word, int round) {
    for (const option_row& row : option_table)
        if (row.round <= round && word == row.name) return &row;
    return nullptr;
}

// Every field has rows, and its rows agree on the field's facts; a flag sets
// a value the field allows, and a default lies in the range.
constexpr bool option_table_consistent() {
    for (int f = 0; f < option_field_count; ++f) {
        const option_row& first = option_row_of(static_cast<option_field>(f));
        if (first.field != static_cast<option_field>(f)) return false;
        for (const option_row& row : option_table) {
            if (row.field != first.field) continue;
            if (row.round != first.round || row.checked != first.checked || row.lo != first.lo ||
                row.hi != first.hi || row.fallback != first.fallback)
                return false;
            if (!row.value_name && (row.sets < row.lo || row.sets > row.hi)) return false;
        }
        if (first.fallback < first.lo || first.fallback > first.hi) return false;
    }
    return true;
}
static_assert(option_table_consistent());

}  // namespace bitlex
