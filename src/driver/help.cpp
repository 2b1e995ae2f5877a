// The --help and --version texts.
//
// --help prints the usage text of the round, then one line for every word
// the program takes: the mode words and --verify, the rows of the option table that the
// round has (with the range that the checks enforce and the default), and
// the two requests below. Nothing else in it depends on the round except the
// staleness rule at the end.
#include "driver/help.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bitlex/program_set.hpp"
#include "core/option_table.hpp"
#include "driver/cli.hpp"
#include "driver/fatal.hpp"
#include "driver/version.hpp"

namespace bitlex {

namespace {

struct info_word {
    const char* name;
    const char* meaning;
};

constexpr info_word info_words[] = {
    {"--help", "print this help and exit"},
    {"--version", "print the version and exit"},
};

// Width of the option column, the longest "--stalemingap N" plus a gap.
constexpr int option_column = 17;

void print_line(const char* name, const char* value_name, const char* meaning,
                const std::string& note) {
    std::string option = name;
    if (value_name) option = option + " " + value_name;
    const std::string tail = note.empty() ? "" : " (" + note + ")";
    std::printf("  %-*s %s%s\n", option_column, option.c_str(), meaning, tail.c_str());
}

// A value option's range and default, or "default" for the flag that is the
// default setting.
std::string note_of(const option_row& row) {
    if (!row.value_name) return row.sets == row.fallback ? "default" : "";
    if (row.value_words) return std::string("default ") + row.value_words[row.fallback];
    // A size: bytes, or KiB..TiB; 0 is no limit.
    if (row.size) return "bytes or K, M, G, T; default 0: none";
    std::string note = row.checked ? std::to_string(row.lo) + ".." + std::to_string(row.hi)
                                   : std::string("any value");
    return note + ", default " + std::to_string(row.fallback);
}

// Ends a --help or --version run: a failed write to standard output is a
// failure like any other short write.
[[noreturn]] void finish_stdout() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) die("short write");
    std::exit(0);
}

}  // namespace

template <round_profile P>
const char* program_name() {
    return program_name_of(P);
}

template <round_profile P>
void print_help() {
    write_usage_text<P>(stdout);
    std::printf("\noptions:\n");
    for (const mode_word& w : mode_words) print_line(w.name, w.value_name, w.meaning, "");
    print_line(verify_word, nullptr, verify_meaning, "");
    for (const path_word& w : path_words) print_line(w.name, w.value_name, w.meaning, "");
    for (const option_row& row : option_table)
        if (row.round <= P.round) print_line(row.name, row.value_name, row.meaning, note_of(row));
    for (const info_word& w : info_words) print_line(w.name, nullptr, w.meaning, "");
    if constexpr (P.round >= 4) {
        std::printf(
            "\nA non-zero --stale, --stalemrun or --stalemingap needs --stale N > 0,\n"
            "--lit N > 0 and --huff or --ans.\n");
    } else if constexpr (P.round >= 3) {
        std::printf("\n--stale N > 0 needs --lit N > 0 and --huff or --ans.\n");
    }
    std::printf(
        "\nA path may be - (standard input as the input, standard output as an\n"
        "output); every argument after -- is a path.\n");
    std::printf("\nExit status: 0 success, 1 failure, 2 usage error. Manual: man %s\n",
                program_name<P>());
    finish_stdout();
}

template <round_profile P>
void print_version() {
    std::printf("%s %s (round %d%s)\n", program_name<P>(), version_text, P.round,
                P.prefix_tables ? ", prefix tables" : "");
    finish_stdout();
}

#define BITLEX_INSTANTIATE(P)               \
    template const char* program_name<P>(); \
    template void print_help<P>();          \
    template void print_version<P>();
BITLEX_FOR_EACH_PROFILE(BITLEX_INSTANTIATE)
#undef BITLEX_INSTANTIATE

}  // namespace bitlex
