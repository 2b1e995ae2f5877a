// The option list: every field of the options record (coding_options.hpp)
// once, with all that is known of it, and the option words that set them.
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
// of codec_params<P> from its round on) or `run` for one that only the run
// around them reads, `name` the field's name in the library and its
// bindings, `noun` what it is in a usage error ("-w 17: the code width must
// be 1..16"). From the list follow option_field, option_fields (the facts by
// field), the members of coding_options and of codec_params<P>, option_get,
// option_set and codec_params_of. A field that a container header stores
// has its place in that layout's field list (entropy/container_format.hpp),
// which checks that the range fits the place.
//
// option_table then has one row per option word as typed, in the order
// --help lists them: the word, its value's placeholder (`value_name` set: it
// reads a number into its field) or the value a flag gives its field
// (`sets`), and its --help line; each row carries its field's facts, copied
// from the list. What reads it: the argument scan (which words a round takes
// and what they set), the checks of an options record against a round
// (ranges and the fields a round lacks), --help (placeholder, range,
// default, meaning) and the tests' range cases. A new option is one field
// row and one word row here, and the code where it acts.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/limits.hpp"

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
    X(ent, entropy_stage, 1, true, 0, 2, stage_number(entropy_stage::huff), run, "entropy",       \
      "the entropy stage")                                                                        \
    X(check, bool, 1, true, 0, 1, 0, run, "check", "the check setting")                           \
    X(trace_block, std::int32_t, 1, true, 1, max_trace_block, 65536, run, "trace_block",          \
      "the trace block size")                                                                     \
    X(threads, std::int32_t, 1, true, 0, max_threads, 1, run, "threads", "the thread count")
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

// A word that reads a value into its field, and a flag.
constexpr option_row value_word(const char* name, const char* value_name, option_field f,
                                const char* meaning) {
    const option_facts& x = facts_of(f);
    return {name, value_name, f, 0, x.round, x.checked, x.lo, x.hi, x.fallback, meaning};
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
