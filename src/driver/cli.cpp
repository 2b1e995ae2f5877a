// Argument scan and checks for each round's option set.
#include "driver/cli.hpp"

#include <cstdlib>
#include <cstring>

#include "driver/fatal.hpp"
#include "driver/help.hpp"

namespace bitlex {

std::int32_t parse_value(const char* text) {
    long long v = std::strtoll(text, nullptr, 10);
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(static_cast<unsigned long long>(v)));
}

namespace {

bool is(const char* a, const char* b) {
    return std::strcmp(a, b) == 0;
}

// Sets the field of a value option of this round; false for any other word.
template <round_profile P>
bool set_value_option(const char* name, const char* text, codec_params<P>& p) {
    auto value = [&] { return parse_value(text); };
    if (is(name, "-w")) return p.width = value(), true;
    if (is(name, "-L")) return p.lmax = value(), true;
    if (is(name, "--lit")) return p.lit = value(), true;
    if (is(name, "--minrun")) return p.minrun = value(), true;
    if constexpr (P.round >= 2) {
        if (is(name, "--learn")) return p.learn = value(), true;
        if (is(name, "--learnlen")) return p.learnlen = value(), true;
        if (is(name, "--litmax")) return p.litmax = value(), true;
    }
    if constexpr (P.round >= 3) {
        if (is(name, "--stale")) return p.stale = value(), true;
        if (is(name, "--stalewin")) return p.stalewin = value(), true;
    }
    if constexpr (P.round >= 4) {
        if (is(name, "--stalemrun")) return p.stalemrun = value(), true;
        if (is(name, "--stalemingap"))
            return p.stalemingap = static_cast<std::uint64_t>(static_cast<std::int64_t>(value())),
                   true;
    }
    return false;
}

bool set_flag(const char* a, std::int32_t& comp, std::int32_t& var, std::int32_t& reset,
              run_options& o) {
    if (is(a, "--comp")) return comp = 1, true;
    if (is(a, "--no-comp")) return comp = 0, true;
    if (is(a, "--var")) return var = 1, true;
    if (is(a, "--no-var")) return var = 0, true;
    if (is(a, "--reset")) return reset = 1, true;
    if (is(a, "--no-reset")) return reset = 0, true;
    if (is(a, "--legacy")) return o.ent = entropy_stage::legacy, true;
    if (is(a, "--huff")) return o.ent = entropy_stage::huff, true;
    if (is(a, "--ans")) return o.ent = entropy_stage::ans, true;
    if (is(a, "-c")) return o.mode = run_mode::compress, true;
    if (is(a, "-d")) return o.mode = run_mode::decompress, true;
    if (is(a, "--bench")) return o.mode = run_mode::bench, true;
    if (is(a, "--check")) return o.check = true, true;
    return false;
}

bool in_range(std::int64_t v, std::int64_t lo, std::int64_t hi) {
    return v >= lo && v <= hi;
}

template <round_profile P>
bool params_in_range(const codec_params<P>& p) {
    if (!in_range(p.width, 1, 16) || !in_range(p.lmax, 1, 1024) || !in_range(p.lit, 0, 1024))
        return false;
    if constexpr (P.round >= 2) {
        if (!in_range(p.learn, 0, 1) || !in_range(p.learnlen, 0, 15) || !in_range(p.litmax, 1, 255))
            return false;
    }
    if constexpr (P.round >= 4) {
        if (!in_range(p.stale, 0, 255) || !in_range(p.stalemrun, 0, 255) ||
            !in_range(p.stalewin, 1, 8192) ||
            !in_range(static_cast<std::int64_t>(p.stalemingap), 0, 65535))
            return false;
    } else if constexpr (P.round >= 3) {
        if (!in_range(p.stalewin, 1, 8192) || !in_range(p.stale, 0, 255)) return false;
    }
    return true;
}

// The staleness options work only in the token coder with literal escapes.
template <round_profile P>
bool staleness_rule_holds(const codec_params<P>& p, entropy_stage ent) {
    if constexpr (P.round >= 4) {
        if (p.stale != 0 || p.stalemrun != 0 || p.stalemingap != 0)
            return p.stale != 0 && ent != entropy_stage::legacy && p.lit != 0;
    } else if constexpr (P.round >= 3) {
        if (p.stale != 0) return ent != entropy_stage::legacy && p.lit != 0;
    }
    return true;
}

enum class info_request { none, help, version };

// The first --help or --version that stands as an option word. Values are
// skipped exactly as the scan below consumes them, so "-w --help" and
// "--tokdump --help" keep "--help" as a value; anywhere else the request wins
// over every other argument and every check.
template <round_profile P>
info_request find_info_request(int argc, char** argv) {
    codec_params<P> scratch;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (i + 1 < argc && (set_value_option(a, argv[i + 1], scratch) || is(a, "--tokdump")))
            ++i;
        else if (is(a, "--help"))
            return info_request::help;
        else if (is(a, "--version"))
            return info_request::version;
    }
    return info_request::none;
}

}  // namespace

template <round_profile P>
void parse_command_line(int argc, char** argv, codec_params<P>& params, run_options& opts) {
    switch (find_info_request<P>(argc, argv)) {
        case info_request::help:
            print_help<P>();
        case info_request::version:
            print_version<P>();
        case info_request::none:
            break;
    }
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (i + 1 < argc && set_value_option(a, argv[i + 1], params)) {
            ++i;
        } else if (i + 1 < argc && is(a, "--tokdump")) {
            opts.mode = run_mode::tokdump;
            opts.tokdump_path = argv[++i];
        } else if (set_flag(a, params.comp, params.var, params.reset, opts)) {
        } else if (a[0] == '-') {
            usage<P>();
        } else if (!opts.input_path) {
            opts.input_path = a;
        } else if (!opts.output_path) {
            opts.output_path = a;
        } else {
            usage<P>();  // a third path would be silently dropped or overwritten
        }
    }
    if (opts.mode == run_mode::none || !opts.input_path) usage<P>();
    if (opts.mode == run_mode::decompress) return;
    if (!params_in_range(params) || !staleness_rule_holds(params, opts.ent)) usage<P>();
    if (opts.mode == run_mode::compress && !opts.output_path) usage<P>();
}

#define BITLEX_INSTANTIATE(P) \
    template void parse_command_line<P>(int, char**, codec_params<P>&, run_options&);
BITLEX_FOR_EACH_PROFILE(BITLEX_INSTANTIATE)
#undef BITLEX_INSTANTIATE

}  // namespace bitlex
