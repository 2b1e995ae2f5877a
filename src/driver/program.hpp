// Entry point shared by the five programs: each main() calls program_main
// with its own round profile.
#pragma once

#include "bitlex/round_profile.hpp"

namespace bitlex {

template <round_profile P>
int program_main(int argc, char** argv);

}  // namespace bitlex
