// The reason a check of an options record failed, in the words the command
// line uses for it.
#pragma once

#include <string>

#include "core/coding_options.hpp"

namespace bitlex {

// "-w 17: the code width must be 1..16", "--stalemrun needs --stale",
// "--stale needs --huff or --ans", "--stale needs --lit", "--learn needs
// round 2 or later (bitlex-r2, bitlex-r3, bitlex-r4, bitlex-r4f)" (a field
// the round does not have); "" for a passed check.
std::string option_fault_reason(const option_check& c);

// The names a named value may take: "greedy, flexible or optimal".
std::string value_word_list(const option_row& row);

// "WORD TEXT: NOUN must be LO..HI": the range of a field, for a value given
// as TEXT after WORD.
std::string range_reason(const char* word, const char* text, option_field f);

// "WORD needs round N or later (the programs of those rounds)".
std::string later_round_reason(const char* word, int round);

}  // namespace bitlex
