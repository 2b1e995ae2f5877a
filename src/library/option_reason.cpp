// Reason texts of option_check faults, in the words of the command line:
// the option word of the field (its value option, else its first flag, from
// the option table), the value, what the field is (field_nouns, in the
// order of option_field) and the table's range or first round.
#include "library/option_reason.hpp"

#include <cstdint>
#include <string_view>

#include "library/program_set.hpp"

namespace bitlex {

namespace {

// What each field of the options record is: "-w 17: the code width must be
// 1..16".
constexpr const char* field_nouns[option_field_count] = {
    "the code width",
    "the longest entry",
    "the composite setting",
    "the variable-width setting",
    "the reset setting",
    "the literal-run threshold",
    "the shortest literal run",
    "the learning setting",
    "the shortest virtual token",
    "the longest literal run",
    "the staleness threshold",
    "the staleness window",
    "the stale observations in a row",
    "the least gap between resets",
    "the entropy stage",
    "the check setting",
    "the trace block size",
};

constexpr bool every_field_named() {
    for (const char* noun : field_nouns)
        if (noun == nullptr) return false;
    return true;
}
static_assert(every_field_named(), "a field of the options record has no noun");

// The word that sets a field: its value option, else its first flag.
const char* field_word(option_field f) {
    for (const option_row& row : option_table)
        if (row.field == f && row.value_name) return row.name;
    return option_row_of(f).name;
}

}  // namespace

std::string later_round_reason(const char* word, int round) {
    return std::string(word) + " needs round " + std::to_string(round) + " or later (" +
           program_list(programs_of_rounds(round, 4), ", ") + ")";
}

std::string option_fault_reason(const option_check& c) {
    const char* word = field_word(c.field);
    const option_row& row = option_row_of(c.field);
    switch (c.fault) {
        case option_fault::out_of_range:
            return std::string(word) + " " + std::to_string(c.value) + ": " +
                   field_nouns[static_cast<int>(c.field)] + " must be " + std::to_string(row.lo) +
                   ".." + std::to_string(row.hi);
        case option_fault::not_in_round:
            return later_round_reason(word, row.round);
        case option_fault::stale_needs_stale:
            return std::string(word) + " needs --stale";
        case option_fault::stale_needs_entropy:
            return std::string(word) + " needs --huff or --ans";
        case option_fault::stale_needs_lit:
            return std::string(word) + " needs --lit";
        case option_fault::none:
            break;
    }
    return "";
}

}  // namespace bitlex
