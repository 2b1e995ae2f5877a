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

read_number parse_number(std::string_view text) {
    read_number r;
    std::size_t at = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) at = 1;
    if (at == text.size()) return r;
    // The magnitude, up to 2^63 (which only a negative number may reach).
    const std::uint64_t limit = std::uint64_t{INT64_MAX} + (negative ? 1 : 0);
    std::uint64_t m = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c < '0' || c > '9') return r;
        const unsigned d = static_cast<unsigned>(c - '0');
        if (m > (limit - d) / 10)
            r.past_range = true;
        else
            m = m * 10 + d;
    }
    r.ok = true;
    if (!r.past_range)
        r.value = negative ? static_cast<std::int64_t>(0 - m) : static_cast<std::int64_t>(m);
    return r;
}

read_number parse_size(std::string_view text) {
    static constexpr char units[] = "KMGT";
    int shift = 0;
    if (!text.empty())
        for (int i = 0; i < 4; ++i)
            if (text.back() == units[i]) {
                shift = 10 * (i + 1);
                text.remove_suffix(1);
            }
    read_number r = parse_number(text);
    if (!r.ok || r.past_range || shift == 0) return r;
    const std::int64_t lim = INT64_MAX >> shift;
    if (r.value > lim || r.value < -lim)
        r.past_range = true;
    else
        r.value *= std::int64_t{1} << shift;
    return r;
}

namespace {

// "-w 17: the code width must be 1..16", with the word and the text as
// they were given where the fault is a value out of range.
std::string fault_reason(const option_check& c, const run_options& opts) {
    const given_value& g = opts.given[static_cast<int>(c.field)];
    if (c.fault != option_fault::out_of_range || !g.text) return option_fault_reason(c);
    return range_reason(g.word, g.text, c.field);
}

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
            opts.set_fields |= std::uint64_t{1} << static_cast<int>(row->field);
        } else if (row && row->value_name) {
            if (i + 1 == argc) usage<P>(std::string(a) + " needs a value");
            const char* text = argv[++i];
            const read_number v = row->size ? parse_size(text) : parse_number(text);
            if (!v.ok)
                usage<P>(std::string(a) + " " + text +
                         (row->size ? ": not a size" : ": not a number"));
            // A number that no field of this one's type holds is out of
            // range at once; the rest is checked with the round's checks.
            const option_facts& facts = facts_of(row->field);
            if (v.past_range || (!facts.checked && (v.value < facts.lo || v.value > facts.hi)))
                usage<P>(range_reason(a, text, row->field));
            opts.given[static_cast<int>(row->field)] = {a, text};
            option_set(opts.options, row->field, v.value);
            opts.set_fields |= std::uint64_t{1} << static_cast<int>(row->field);
        } else if (row) {
            option_set(opts.options, row->field, row->sets);
            opts.set_fields |= std::uint64_t{1} << static_cast<int>(row->field);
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
    // --tune chooses the settings of the container -c writes.
    if (opts.options.tune && opts.mode != run_mode::compress) usage<P>("--tune needs -c");
    if (opts.mode == run_mode::decompress || opts.mode == run_mode::info) {
        // The container says how it was made; only the run's own field, the
        // thread count, comes from the command line.
        for (const option_field f : {option_field::threads, option_field::max_output}) {
            const std::int64_t v = option_get(opts.options, f);
            if (!option_in_range(f, v))
                usage<P>(fault_reason({option_fault::out_of_range, f, v}, opts));
        }
        return codec_params<P>{};
    }
    // A limit on a decoder's output means nothing to the other modes.
    if (opts.options.max_output != 0) usage<P>("--max-output needs -d or --info --verify");
    const auto [check, params] = check_options<P>(opts.options);
    if (!check.ok()) usage<P>(fault_reason(check, opts));
    if (opts.mode == run_mode::compress && !opts.output_path) usage<P>("missing output file");
    return params;
}

#define BITLEX_INSTANTIATE(P) \
    template codec_params<P> parse_command_line<P>(int, char**, run_options&);
BITLEX_FOR_EACH_PROFILE(BITLEX_INSTANTIATE)
#undef BITLEX_INSTANTIATE

}  // namespace bitlex
