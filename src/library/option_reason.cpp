// Reason texts of option_check faults, in the words of the command line:
// the option word of the field (its value option, else its first flag, from
// the option table), the value, what the field is (its noun in the option
// list) and the list's range or first round.
#include "library/option_reason.hpp"

#include <cstdint>
#include <string_view>

#include "bitlex/program_set.hpp"

namespace bitlex {

namespace {

// The word that sets a field: its value option, else its first flag.
const char* field_word(option_field f) {
    for (const option_row& row : option_table)
        if (row.field == f && row.value_name) return row.name;
    return option_row_of(f).name;
}

}  // namespace

std::string value_word_list(const option_row& row) {
    std::string out;
    for (std::int32_t i = 0; i < row.value_word_count; ++i) {
        if (i > 0) out += i + 1 == row.value_word_count ? " or " : ", ";
        out += row.value_words[i];
    }
    return out;
}

std::string later_round_reason(const char* word, int round) {
    return std::string(word) + " needs round " + std::to_string(round) + " or later (" +
           program_list(programs_of_rounds(round, last_round), ", ") + ")";
}

std::string range_reason(const char* word, const char* text, option_field f) {
    const option_facts& facts = facts_of(f);
    return std::string(word) + " " + text + ": " + facts.noun + " must be " +
           std::to_string(facts.lo) + ".." + std::to_string(facts.hi);
}

std::string option_fault_reason(const option_check& c) {
    const char* word = field_word(c.field);
    const option_row& row = option_row_of(c.field);
    switch (c.fault) {
        case option_fault::out_of_range:
            if (row.value_words)
                return std::string(word) + " " + std::to_string(c.value) + ": " +
                       facts_of(c.field).noun + " must be " + value_word_list(row);
            return range_reason(word, std::to_string(c.value).c_str(), c.field);
        case option_fault::not_in_round:
            return later_round_reason(word, row.round);
        case option_fault::stale_needs_stale:
            return std::string(word) + " needs --stale";
        case option_fault::stale_needs_entropy:
        case option_fault::parse_needs_entropy:
            return std::string(word) + " needs --huff or --ans";
        case option_fault::stale_needs_lit:
            return std::string(word) + " needs --lit";
        case option_fault::none:
            break;
    }
    return "";
}

}  // namespace bitlex
