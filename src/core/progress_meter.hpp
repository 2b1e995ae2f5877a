// How a coder tells whoever runs it how far its work has come.
//
// A coder that is given a meter announces each stage of its work with
// progress_begin (the stage, its length in the coder's own positions, and the
// bytes of original data it covers) and then reports its position whenever
// it reaches meter->next. The listener (the program's progress line) moves
// `next` on by about a mebibyte of data each time, so a coder reports a few
// hundred times a second at most, and a listener that wants no reports sets
// it to `progress_never`. A coder keeps `next` in a local: its loop pays one
// compare per step, `pos >= next`, and without a meter `next` is
// progress_never, which no position reaches. Coders know nothing of clocks or
// terminals; reports never change what a coder computes.
#pragma once

#include <cstdint>

namespace bitlex {

inline constexpr std::uint64_t progress_never = UINT64_MAX;

// The stages of a coder call. A writer parses (positions: input bits) and
// then, with an entropy stage, codes the tokens (announced, not reported
// within: it is short). A reader decodes (positions: tokens handed to the
// token decoder, or output bits in the legacy reader).
enum class progress_stage : std::uint8_t { parse, entropy_code, decode };

struct progress_meter {
    std::uint64_t next = progress_never;  // position at which the coder reports next
    // A stage begins: `total` positions covering `bytes` bytes of original
    // data. The listener sets `next`.
    void (*begin)(progress_meter& m, progress_stage stage, std::uint64_t total,
                  std::uint64_t bytes) = nullptr;
    // The coder has reached `pos` (>= next) in the current stage. The listener
    // sets `next` beyond `pos`.
    void (*report)(progress_meter& m, std::uint64_t pos) = nullptr;
    void* context = nullptr;  // the listener's own
};

// Announces a stage; returns the first position to report (progress_never
// without a meter). Not marked cold: every path of a coder passes through
// it, and the compiler would take the whole coder for cold code.
inline std::uint64_t progress_begin(progress_meter* m, progress_stage stage, std::uint64_t total,
                                    std::uint64_t bytes) {
    if (!m) return progress_never;
    if (m->begin) m->begin(*m, stage, total, bytes);
    return m->next;
}

// Reports position `pos` (only called with a meter, once pos >= next);
// returns the next position to report.
[[gnu::cold]] [[gnu::noinline]] inline std::uint64_t progress_report(progress_meter* m,
                                                                     std::uint64_t pos) {
    m->report(*m, pos);
    return m->next;
}

}  // namespace bitlex
