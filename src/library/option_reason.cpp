// Reason texts of option_check faults: the option word of the field (its
// first row in the option table), the value, and what the field is.
#include "library/option_reason.hpp"

#include <cstdint>

namespace bitlex {

namespace {

// What each field is, in the order of option_field.
constexpr const char* field_nouns[option_field_count] = {
    "the code width",
    "the longest entry",
    "comp",
    "var",
    "reset",
    "the literal-run threshold",
    "the shortest literal run",
    "learn",
    "the learning length",
    "the longest literal run",
    "the staleness threshold",
    "the staleness window",
    "the stale run",
    "the least gap between resets",
    "the entropy stage",
    "check",
    "the trace block",
};

}  // namespace

std::string option_fault_reason(const option_check& c) {
    const option_row& row = option_row_of(c.field);
    const std::string word = row.name;
    switch (c.fault) {
        case option_fault::none:
            return "";
        case option_fault::out_of_range:
            return word + " " + std::to_string(c.value) + ": " +
                   field_nouns[static_cast<int>(c.field)] + " must be " + std::to_string(row.lo) +
                   ".." + std::to_string(row.hi);
        case option_fault::not_in_round:
            return "unknown option " + word;
        case option_fault::stale_needs_stale:
            return word + " needs --stale";
        case option_fault::stale_needs_entropy:
            return word + " needs --huff or --ans";
        case option_fault::stale_needs_lit:
            return word + " needs --lit";
    }
    return "";
}

}  // namespace bitlex
