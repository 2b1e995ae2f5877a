// The progress line of -c, -d and --bench on large inputs.
//
// While standard error is a terminal, a coder call over at least
// progress_min_bytes of original data (the input of a compression, the output
// that a container declares for a decompression) shows one line there:
//
//     bitlex: compress  37%   41.2 MB/s  0:42 left
//     bitlex: pass 2/4 decompress  80%  210.5 MB/s  0:03 left
//
// drawn when the coder first reports (after about a mebibyte), then redrawn
// in place with '\r' at most every 250 ms, and cleared (overwritten with
// blanks) before anything else is written: the note after -c, an error (die
// clears it), the benchmark report. Percent and speed are those of the call
// under way; the time left is the call's, and in --bench that of the whole
// run, estimated from the latest call of each kind. The line is drawn only
// while the program is in the terminal's foreground process group.
//
// When standard error is no terminal, the coders get no meter and nothing at
// all is written. One line exists per process (the program is single
// threaded); its state lives in progress_line.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/progress_meter.hpp"

namespace bitlex {

inline constexpr std::uint64_t progress_min_bytes = std::uint64_t{16} << 20;

enum class progress_action { compress, decompress };

// Starts a coder call (for a compression, `entropy_stage`: an entropy stage
// follows the parse), in pass `pass` of `passes` for --bench (0 of 0
// otherwise). Returns the meter to hand to the coder, or nullptr when
// standard error is no terminal.
progress_meter* progress_start(progress_action action, int pass, int passes, bool entropy_stage);

// Ends the coder call; in --bench its duration serves the estimates of the
// calls of its kind still to come. The line stays until progress_clear.
void progress_stop();

// Clears the line if one is drawn.
void progress_clear();

// What the line shows.
struct progress_figures {
    const char* action;
    int pass, passes;  // 0 of 0 outside --bench
    double fraction;   // of the call, 0..1
    double mbps;       // original data per second, 1e6 bytes
    double left;       // seconds; negative or not finite when unknown
};

// Writes the text of the line (without '\r') into buf, at most `columns` - 1
// characters so that it never wraps, and returns its length.
std::size_t progress_text(char* buf, std::size_t cap, const progress_figures& f, int columns);

}  // namespace bitlex
