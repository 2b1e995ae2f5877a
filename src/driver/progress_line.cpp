// The progress line: the listener of the coders' meter, the estimates, and
// the drawing on standard error.
//
// A coder call maps onto the fraction 0..1 of the line by stage: a writer's
// parse takes [0, parse_share) and its entropy stage the rest (the parse is
// most of the work: 92-97 % of a compression's time), a legacy writer's parse
// and every reader's decoding the whole. Within a stage the fraction grows
// with the coder's position. The coder reports about once per mebibyte of
// data; the clock is read only then.
#include "driver/progress_line.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "driver/clock.hpp"

namespace bitlex {

namespace {

inline constexpr double parse_share = 0.92;
inline constexpr double redraw_seconds = 0.25;
inline constexpr double report_bytes = 1 << 20;  // data between two reports
inline constexpr std::size_t line_cap = 160;     // characters of the line, and more

struct progress_line {
    progress_meter meter;
    int terminal = -1;  // standard error is a terminal: -1 not yet asked
    // The coder call under way.
    const char* action = "";
    int kind = 0;  // compress 0, decompress 1
    int pass = 0, passes = 0;
    double parse_end = 1;  // fraction at which the parse ends
    double call_start = 0;
    bool shown = false;  // the current stage covers enough data to show
    double stage_lo = 0, stage_span = 1;
    std::uint64_t stage_total = 0, step = 0, bytes = 0;
    double fraction = 0;
    // How long the latest compression [0] and decompression [1] took, 0
    // before one ended.
    double took[2] = {0, 0};
    // The line on the terminal: its width in characters (0: none drawn) and
    // when it was drawn.
    std::size_t drawn = 0;
    double drawn_at = 0;
};

progress_line line;

int columns() {
    winsize ws{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
}

// Drawn only in the foreground, so that a run sent to the background does
// not write over the shell's prompt. A terminal that is not the process's
// controlling terminal has no foreground group to ask for.
bool in_foreground() {
    const pid_t fg = tcgetpgrp(STDERR_FILENO);
    return fg == -1 || fg == getpgrp();
}

// Writes '\r', `text` and `pad` blanks, and `end` after them, in one write.
void draw(const char* text, std::size_t n, std::size_t pad, const char* end) {
    char buf[2 * line_cap + 4];
    std::size_t k = 0;
    buf[k++] = '\r';
    std::memcpy(buf + k, text, n);
    k += n;
    std::memset(buf + k, ' ', pad);
    k += pad;
    for (; *end; ++end) buf[k++] = *end;
    std::fwrite(buf, 1, k, stderr);
}

double time_left(const progress_line& l, double now) {
    const double elapsed = now - l.call_start;
    const double call_total = elapsed / l.fraction;
    double left = call_total - elapsed;
    if (l.passes > 0) {
        auto estimate = [&](int k) { return l.took[k] > 0 ? l.took[k] : call_total; };
        if (l.kind == 0) left += estimate(1);
        left += (l.passes - l.pass) * (estimate(0) + estimate(1));
    }
    return left;
}

void maybe_draw(progress_line& l) {
    if (!l.shown || !(l.fraction > 0)) return;
    const double now = now_sec();
    if (l.drawn != 0 && now - l.drawn_at < redraw_seconds) return;
    if (!in_foreground()) return;
    const double elapsed = now - l.call_start;
    const progress_figures f{
        l.action,
        l.pass,
        l.passes,
        l.fraction,
        elapsed > 0 ? l.fraction * static_cast<double>(l.bytes) / elapsed / 1e6 : 0,
        time_left(l, now)};
    char text[line_cap];
    const std::size_t n = progress_text(text, sizeof text, f, columns());
    draw(text, n, n < l.drawn ? l.drawn - n : 0, "");
    if (n > l.drawn) l.drawn = n;
    l.drawn_at = now;
}

void at(progress_line& l, std::uint64_t pos) {
    const double within =
        l.stage_total == 0 ? 1.0 : static_cast<double>(pos) / static_cast<double>(l.stage_total);
    l.fraction = l.stage_lo + l.stage_span * (within < 1 ? within : 1.0);
    maybe_draw(l);
}

void on_begin(progress_meter& m, progress_stage stage, std::uint64_t total, std::uint64_t bytes) {
    progress_line& l = *static_cast<progress_line*>(m.context);
    switch (stage) {
        case progress_stage::parse:
            l.stage_lo = 0;
            l.stage_span = l.parse_end;
            break;
        case progress_stage::entropy_code:
            l.stage_lo = l.parse_end;
            l.stage_span = 1 - l.parse_end;
            break;
        case progress_stage::decode:
            l.stage_lo = 0;
            l.stage_span = 1;
            break;
    }
    l.stage_total = total;
    l.bytes = bytes;
    l.shown = bytes >= progress_min_bytes;
    const double step =
        static_cast<double>(total) * report_bytes / static_cast<double>(bytes ? bytes : 1);
    l.step = step < 1 ? 1 : step >= 0x1p63 ? progress_never : static_cast<std::uint64_t>(step);
    m.next = l.shown ? l.step : progress_never;
    at(l, 0);
}

void on_report(progress_meter& m, std::uint64_t pos) {
    progress_line& l = *static_cast<progress_line*>(m.context);
    m.next = pos < progress_never - l.step ? pos + l.step : progress_never;
    at(l, pos);
}

}  // namespace

std::size_t progress_text(char* buf, std::size_t cap, const progress_figures& f, int cols) {
    char when[32];
    const double left = f.left;
    if (std::isfinite(left) && left >= 0 && left < 100 * 3600) {
        const long s = static_cast<long>(std::ceil(left));
        if (s < 3600)
            std::snprintf(when, sizeof when, "%ld:%02ld", s / 60, s % 60);
        else
            std::snprintf(when, sizeof when, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(when, sizeof when, "--:--");
    }
    char pass[32] = "";
    if (f.passes > 0) std::snprintf(pass, sizeof pass, "pass %d/%d ", f.pass, f.passes);
    // Whole percent, rounded down: a call shows 100 % only once it is done,
    // and by then the line is gone.
    int percent = static_cast<int>(f.fraction * 100);
    if (percent > 99) percent = 99;
    if (percent < 0) percent = 0;
    const int n = std::snprintf(buf, cap, "bitlex: %s%s %3d%%  %6.1f MB/s  %s left", pass, f.action,
                                percent, f.mbps, when);
    std::size_t len = n < 0 ? 0 : static_cast<std::size_t>(n);
    if (len >= cap) len = cap - 1;
    if (cols > 1 && len > static_cast<std::size_t>(cols - 1))
        len = static_cast<std::size_t>(cols - 1);
    buf[len] = '\0';
    return len;
}

progress_meter* progress_start(progress_action action, int pass, int passes, bool entropy_stage) {
    progress_line& l = line;
    if (l.terminal < 0) l.terminal = isatty(STDERR_FILENO) ? 1 : 0;
    if (!l.terminal) return nullptr;
    l.meter = progress_meter{};
    l.meter.begin = on_begin;
    l.meter.report = on_report;
    l.meter.context = &l;
    l.kind = action == progress_action::decompress ? 1 : 0;
    l.action = l.kind ? "decompress" : "compress";
    l.pass = pass;
    l.passes = passes;
    l.parse_end = entropy_stage ? parse_share : 1.0;
    l.call_start = now_sec();
    l.shown = false;
    l.fraction = 0;
    return &l.meter;
}

void progress_stop() {
    progress_line& l = line;
    if (l.terminal != 1) return;
    l.took[l.kind] = now_sec() - l.call_start;
    l.shown = false;
}

void progress_clear() {
    progress_line& l = line;
    if (l.drawn == 0) return;
    draw("", 0, l.drawn, "\r");
    l.drawn = 0;
}

}  // namespace bitlex
