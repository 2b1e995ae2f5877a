// Argument scan and checks for each round's option set.
#include "driver/cli.hpp"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "bitlex/program_set.hpp"
#include "driver/fatal.hpp"
#include "driver/help.hpp"
#include "library/option_reason.hpp"

namespace bitlex {

std::int32_t parse_value(const char* text) {
    long long v = std::strtoll(text, nullptr, 10);
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(static_cast<unsigned long long>(v)));
}

namespace {

// The value a named word stands for, -1 for none.
std::int32_t named_value(const option_row& row, std::string_view text) {
    for (std::int32_t i = 0; i < row.value_word_count; ++i)
        if (text == row.value_words[i]) return i;
    return -1;
}

// "--parse fast: the parse must be greedy, flexible or optimal".
std::string named_value_reason(const option_row& row, const char* text) {
    return std::string(row.name) + " " + text + ": " + facts_of(row.field).noun + " must be " +
           value_word_list(row);
}

// "-c, -d, --bench or --tokdump".
std::string mode_list() {
    std::string out;
    const int n = static_cast<int>(std::size(mode_words));
    for (int i = 0; i < n; ++i) {
        if (i > 0) out += i + 1 == n ? " or " : ", ";
        out += mode_words[i].name;
    }
    return out;
}

// Why a word that starts with '-' is not taken: an option of a later round,
// or no option at all.
std::string unknown_word_reason(const char* word) {
    for (const option_row& row : option_table)
        if (word == std::string_view(row.name)) return later_round_reason(word, row.round);
    return std::string("unknown option ") + word;
}

const mode_word* mode_word_of(std::string_view word) {
    for (const mode_word& w : mode_words)
        if (word == w.name) return &w;
    return nullptr;
}

// Whether a word takes the next argument as its value in this round.
template <round_profile P>
bool takes_value(const char* word) {
    if (const option_row* row = option_word(word, P.round)) return row->value_name != nullptr;
    const mode_word* m = mode_word_of(word);
    return (m && m->value_name) || path_word_of(word);
}

enum class info_request { none, help, version };

// The first --help or --version that stands as an option word. Values are
// skipped exactly as the scan below consumes them, so "-w --help" and
// "--tokdump --help" keep "--help" as a value; anywhere else the request wins
// over every other argument and every check.
template <round_profile P>
info_request find_info_request(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (i + 1 < argc && takes_value<P>(argv[i]))
            ++i;
        else if (a == end_of_options)
            break;
        else if (a == "--help")
            return info_request::help;
        else if (a == "--version")
            return info_request::version;
    }
    return info_request::none;
}

// A positional argument: the input path, then the output path.
template <round_profile P>
void add_path(run_options& opts, const char* a) {
    if (!opts.input_path)
        opts.input_path = a;
    else if (!opts.output_path)
        opts.output_path = a;
    else  // a third path would be silently dropped or overwritten
        usage<P>(std::string("too many paths: ") + a);
}

}  // namespace

template <round_profile P>
codec_params<P> parse_command_line(int argc, char** argv, run_options& opts) {
    switch (find_info_request<P>(argc, argv)) {
        case info_request::help:
            print_help<P>();
        case info_request::version:
            print_version<P>();
        case info_request::none:
            break;
    }
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!options_ended && std::string_view(a) == end_of_options) {
            options_ended = true;
            continue;
        }
        if (options_ended || std::string_view(a) == standard_stream) {
            add_path<P>(opts, a);
            continue;
        }
        const option_row* row = option_word(a, P.round);
        const mode_word* m = mode_word_of(a);
        if (row && row->value_words) {
            if (i + 1 == argc) usage<P>(std::string(a) + " needs a value");
            const std::int32_t v = named_value(*row, argv[++i]);
            if (v < 0) usage<P>(named_value_reason(*row, argv[i]));
            option_set(opts.options, row->field, v);
        } else if (row && row->value_name) {
            if (i + 1 == argc) usage<P>(std::string(a) + " needs a value");
            option_set(opts.options, row->field, parse_value(argv[++i]));
        } else if (row) {
            option_set(opts.options, row->field, row->sets);
        } else if (m && m->value_name) {
            if (i + 1 == argc) usage<P>(std::string(a) + " needs a path");
            opts.mode = m->mode;
            opts.tokdump_path = argv[++i];
        } else if (m) {
            opts.mode = m->mode;
        } else if (std::string_view(a) == verify_word) {
            opts.verify = true;
        } else if (const path_word* w = path_word_of(a)) {
            if (i + 1 == argc) usage<P>(std::string(a) + " needs a path");
            opts.*(w->path) = argv[++i];
        } else if (a[0] == '-') {
            usage<P>(unknown_word_reason(a));
        } else {
            add_path<P>(opts, a);
        }
    }
    if (opts.mode == run_mode::none) usage<P>("missing mode: " + mode_list());
    if (!opts.input_path) usage<P>("missing input file");
    if (opts.verify && opts.mode != run_mode::info) usage<P>("--verify needs --info");
    if (opts.mode == run_mode::info && opts.output_path)
        usage<P>(std::string("--info writes no file: ") + opts.output_path);
    // A trace watches a parse: -c and --bench make one.
    if (opts.trace_path && opts.mode != run_mode::compress && opts.mode != run_mode::bench)
        usage<P>("--trace needs -c or --bench");
    if (opts.mode == run_mode::decompress || opts.mode == run_mode::info) {
        // The container says how it was made; only the run's own field, the
        // thread count, comes from the command line.
        if (!option_in_range(option_field::threads, opts.options.threads))
            usage<P>(option_fault_reason(
                {option_fault::out_of_range, option_field::threads, opts.options.threads}));
        return codec_params<P>{};
    }
    const auto [check, params] = check_options<P>(opts.options);
    if (!check.ok()) usage<P>(option_fault_reason(check));
    if (opts.mode == run_mode::compress && !opts.output_path) usage<P>("missing output file");
    return params;
}

#define BITLEX_INSTANTIATE(P) \
    template codec_params<P> parse_command_line<P>(int, char**, run_options&);
BITLEX_FOR_EACH_PROFILE(BITLEX_INSTANTIATE)
#undef BITLEX_INSTANTIATE

}  // namespace bitlex
