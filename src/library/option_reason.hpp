// The reason a check of an options record failed, in the words the command
// line uses for it.
#pragma once

#include <string>

#include "core/coding_options.hpp"

namespace bitlex {

// "-w 17: the code width must be 1..16", "--stalemrun needs --stale",
// "--stale needs --huff or --ans", "--stale needs --lit", "unknown option
// --learn" (a field the round does not have); "" for a passed check.
std::string option_fault_reason(const option_check& c);

}  // namespace bitlex
