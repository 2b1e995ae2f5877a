// The parse's meter that lets go of the input behind it.
#include "driver/parse_release.hpp"

namespace bitlex {

namespace {

// Meter positions count bits, eight to an input byte.
inline constexpr std::uint64_t step_bits = input_release_step * 8;

std::uint64_t line_next(const parse_release& r) {
    return r.line ? r.line->next : progress_never;
}

// Needs upto at or past r.released. Each range starts where the last ended, so the page input_done
// held back goes with the next one.
void release_to(parse_release& r, std::uint64_t upto) {
    input_done(*r.in, r.in->data + r.released, r.in->data + upto);
    r.released = upto;
}

void on_begin(progress_meter& m, progress_stage stage, std::uint64_t total, std::uint64_t bytes) {
    parse_release& r = *static_cast<parse_release*>(m.context);
    // The line goes first, since its begin may move the threshold that line_next reads below.
    if (r.line) r.line->begin(*r.line, stage, total, bytes);
    if (stage == progress_stage::parse) {
        m.next = line_next(r) < step_bits ? line_next(r) : step_bits;
        return;
    }
    release_to(r, r.in->len);  // the parse has ended
    m.next = line_next(r);
}

void on_report(progress_meter& m, std::uint64_t pos) {
    parse_release& r = *static_cast<parse_release*>(m.context);
    if (r.line && pos >= r.line->next) r.line->report(*r.line, pos);
    const std::uint64_t byte = pos / 8;
    // From released 0, nothing goes until byte 65536 + input_release_step; this bound also keeps
    // the subtraction from wrapping.
    if (byte >= r.released + parse_release_margin + input_release_step)
        release_to(r, byte - parse_release_margin);
    // Saturates at progress_never instead of running past it.
    const std::uint64_t mine = pos < progress_never - step_bits ? pos + step_bits : progress_never;
    m.next = line_next(r) < mine ? line_next(r) : mine;
}

}  // namespace

// The returned meter keeps pointers to r, in and line, so they must outlive the coder's run.
progress_meter* parse_release_start(parse_release& r, input_file& in, progress_meter* line) {
    if (!in.use) return line;
    r.meter = progress_meter{};
    r.meter.begin = on_begin;
    r.meter.report = on_report;
    r.meter.context = &r;
    r.line = line;
    r.in = &in;
    r.released = 0;
    return &r.meter;
}

}  // namespace bitlex
