// Fatal exits of the programs: runtime failures (status 1) and usage errors
// (status 2).
#pragma once

#include <cstdio>
#include <string>

#include "bitlex/round_profile.hpp"

namespace bitlex {

// Clears the progress line, writes "bitlex: <message>" on standard error and
// exits with status 1.
[[noreturn]] void die(const char* message);

// Flushes standard output, which carries the reports; when a write to it or
// the flush failed (a full disk, a closed pipe), dies with "short write".
void flush_stdout();

// Writes "bitlex: <reason>" (what was wrong with the command line), then the
// program's usage text on standard error, and exits with status 2.
template <round_profile P>
[[noreturn]] void usage(const std::string& reason);

// Writes the usage text of the round to `out` (--help prints it too).
template <round_profile P>
void write_usage_text(std::FILE* out);

}  // namespace bitlex
