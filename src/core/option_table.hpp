// The option table: one row per option word as typed, in the order --help
// lists them: the word, its value's placeholder (`value_name` set: it reads
// a number into its field, or one of the names `value_words` for the index
// of the name) or the value a flag gives its field (`sets`), and
// its --help line; each row carries its field's facts, copied from the
// option list (bitlex/options.hpp). What reads it: the argument scan (which
// words a round takes and what they set), the checks of an options record
// against a round (ranges and the fields a round lacks), --help
// (placeholder, range, default, meaning) and the tests' range cases. A new
// option is one field row in the list, one word row here, and the code where
// it acts.
#pragma once

#include <cstdint>
#include <string_view>

#include "bitlex/options.hpp"

namespace bitlex {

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
    // A value named by a word (--parse greedy): the words, the value being
    // each one's index; nullptr for a number.
    const char* const* value_words = nullptr;
    std::int32_t value_word_count = 0;
    // A size: a number of bytes, or of 1024^n bytes with the suffix K, M, G
    // or T (n = 1..4).
    bool size = false;
};

// A word that reads a value into its field, and a flag.
constexpr option_row value_word(const char* name, const char* value_name, option_field f,
                                const char* meaning) {
    const option_facts& x = facts_of(f);
    return {name, value_name, f, 0, x.round, x.checked, x.lo, x.hi, x.fallback, meaning};
}

// A word whose value is one of `count` names, each standing for its index.
constexpr option_row named_word(const char* name, const char* value_name, option_field f,
                                const char* const* names, std::int32_t count, const char* meaning) {
    option_row row = value_word(name, value_name, f, meaning);
    row.value_words = names;
    row.value_word_count = count;
    return row;
}

// A word that reads a size into its field.
constexpr option_row size_word(const char* name, const char* value_name, option_field f,
                               const char* meaning) {
    option_row row = value_word(name, value_name, f, meaning);
    row.size = true;
    return row;
}

constexpr option_row flag_word(const char* name, option_field f, std::int32_t sets,
                               const char* meaning) {
    const option_facts& x = facts_of(f);
    return {name, nullptr, f, sets, x.round, x.checked, x.lo, x.hi, x.fallback, meaning};
}

// clang-format off
inline constexpr option_row option_table[] = {
    value_word("-w", "W", option_field::width, "code width in bits: at most 2^W codes"),
    value_word("-L", "LMAX", option_field::lmax, "longest dictionary entry in bits"),
    flag_word("--comp", option_field::comp, 1, "new entries join two codes"),
    flag_word("--no-comp", option_field::comp, 0, "new entries extend a code by one bit"),
    flag_word("--var", option_field::var, 1, "variable code width in the legacy container"),
    flag_word("--no-var", option_field::var, 0, "fixed code width in the legacy container"),
    flag_word("--reset", option_field::reset, 1, "reset the dictionary when it is full"),
    flag_word("--no-reset", option_field::reset, 0, "keep a full dictionary as it is"),
    flag_word("--legacy", option_field::ent, stage_number(entropy_stage::legacy),
              "no entropy stage: the codes as they are"),
    flag_word("--huff", option_field::ent, stage_number(entropy_stage::huff),
              "canonical Huffman entropy stage"),
    flag_word("--ans", option_field::ent, stage_number(entropy_stage::ans), "rANS entropy stage"),
    value_word("--lit", "N", option_field::lit, "literal-run threshold in bits, 0 = off"),
    value_word("--minrun", "N", option_field::minrun, "shortest literal run in bytes"),
    value_word("--learn", "N", option_field::learn, "learn inside literal runs, 1 = on"),
    value_word("--learnlen", "N", option_field::learnlen, "shortest virtual token to add, in bits"),
    value_word("--litmax", "N", option_field::litmax, "longest literal run in bytes"),
    value_word("--stale", "N", option_field::stale, "staleness threshold in bits, 0 = off"),
    value_word("--stalewin", "N", option_field::stalewin, "staleness window in observations"),
    value_word("--stalemrun", "N", option_field::stalemrun, "stale observations in a row to reset"),
    value_word("--stalemingap", "N", option_field::stalemingap,
               "least observations between two resets"),
    flag_word("--check", option_field::check, 1,
              "-c writes a checksummed container; -d always verifies one"),
    value_word("--trace-block", "N", option_field::trace_block, "input bytes per row of --trace"),
    value_word("-T", "N", option_field::threads, "threads of -c, -d and --bench, 0 = every core"),
    value_word("--threads", "N", option_field::threads, "the same as -T"),
    named_word("--parse", "NAME", option_field::parse, parse_mode_names, parse_mode_count,
               "how codes are chosen: greedy, flexible or optimal"),
    size_word("--max-output", "SIZE", option_field::max_output,
              "with -d or --info --verify: refuse more output than SIZE"),
    flag_word("--tune", option_field::tune, 1,
              "with -c: try a bounded set of settings on a sample, keep the smallest"),
};
// clang-format on

// The first row of a field.
constexpr const option_row& option_row_of(option_field f) {
    for (const option_row& row : option_table)
        if (row.field == f) return row;
    return option_table[0];  // never: every field has rows (checked below)
}

// The row of an option word that a program of round `round` takes; nullptr
// for any other word.
constexpr const option_row* option_word(std::string_view word, int round) {
    for (const option_row& row : option_table)
        if (row.round <= round && word == row.name) return &row;
    return nullptr;
}

// Every field has a word, and its value words (a short word and its long
// alias, the first of them the one a usage error quotes) share their
// placeholder; a flag sets a value the field allows, and a default lies in
// the range.
constexpr bool option_table_consistent() {
    for (int f = 0; f < option_field_count; ++f) {
        const auto field = static_cast<option_field>(f);
        const option_facts& facts = facts_of(field);
        if (option_row_of(field).field != field) return false;
        const char* placeholder = nullptr;
        for (const option_row& row : option_table) {
            if (row.field != field) continue;
            if (row.value_name) {
                if (placeholder && std::string_view(placeholder) != row.value_name) return false;
                placeholder = row.value_name;
            }
            if (!row.value_name && (row.sets < facts.lo || row.sets > facts.hi)) return false;
        }
        if (facts.fallback < facts.lo || facts.fallback > facts.hi) return false;
    }
    return true;
}
static_assert(option_table_consistent());

}  // namespace bitlex
