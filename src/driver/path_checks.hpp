// The paths of one run kept apart: a trace file or a token file never
// replaces the input or the output of the same run.
#pragma once

#include "driver/cli.hpp"

namespace bitlex {

// Ends the run with status 1, before anything is written, when two of the
// run's paths (the input, the output, the trace file, the token file) name
// the same file: the same path, a symbolic or hard link, "-" and a name of
// the same standard stream. The message names both paths. Only the input
// and the output of -c and -d may be one file: they are coded in place.
void check_paths(const run_options& o);

}  // namespace bitlex
