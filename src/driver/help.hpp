// --help and --version: the texts that a program prints on standard output
// before exiting with status 0.
#pragma once

#include "bitlex/round_profile.hpp"

namespace bitlex {

// "bitlex-r1" .. "bitlex-r4f".
template <round_profile P>
const char* program_name();

// The usage text of the round, then one line for every option the program
// accepts with its range and default, then the rules that join options.
template <round_profile P>
[[noreturn]] void print_help();

// "<program> <version> (round N[, prefix tables])".
template <round_profile P>
[[noreturn]] void print_version();

}  // namespace bitlex
