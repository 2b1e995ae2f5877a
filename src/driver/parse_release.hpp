// A meter for a coder that parses a mapped input: the input the parse has
// passed is let go of as the parse goes, and every report the progress line
// asks for is passed on to it.
//
// A parse reads its input forwards: a match and a literal run look at most a
// few hundred bytes past the position the parse reports, and nothing behind
// it (a composite entry joins the strings of the last two steps, whose bits
// the dictionary holds). So the bytes more than parse_release_margin behind
// a reported position are let go of, in steps of input_release_step, and
// once the parse has ended (the entropy stage begins), all of them. Should a
// coder read a byte again after all, the mapping gives it back from the file.
#pragma once

#include <cstdint>

#include "core/progress_meter.hpp"
#include "driver/file_io.hpp"

namespace bitlex {

inline constexpr std::uint64_t parse_release_margin = std::uint64_t{64} << 10;

struct parse_release {
    progress_meter meter;            // the meter the coder gets
    progress_meter* line = nullptr;  // the progress line's, or null
    input_file* in = nullptr;
    std::uint64_t released = 0;  // input bytes let go of
};

// The meter to hand to the writer of a run over `in`: `line` itself when the
// input is not mapped, else r's meter over it.
progress_meter* parse_release_start(parse_release& r, input_file& in, progress_meter* line);

}  // namespace bitlex
