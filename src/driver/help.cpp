// The option table and the --help and --version texts.
//
// `option_table` lists every option word of the fullest round once, in the
// order --help prints them, with the first round that accepts it, the range
// that the parameter checks enforce and the default. Each program prints the
// rows of its own round; nothing else in the help text depends on the round
// except the usage text in front and the staleness rule at the end.
#include "driver/help.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/fatal.hpp"
#include "driver/version.hpp"

namespace bitlex {

namespace {

enum class value_range : std::uint8_t {
    none,     // a flag, a mode or a path: no number
    any,      // every 32-bit value is passed on unchecked
    bounded,  // lo..hi, checked before any file is touched
};

struct option_row {
    const char* name;    // the option word as typed
    const char* value;   // placeholder of its value; nullptr for a flag
    std::uint8_t round;  // first round that accepts it
    value_range range;
    std::int32_t lo, hi;   // allowed values of a bounded option
    const char* fallback;  // default value; "" marks the default flag; nullptr: none
    const char* meaning;
};

constexpr value_range none = value_range::none;
constexpr value_range any = value_range::any;
constexpr value_range bounded = value_range::bounded;

constexpr option_row option_table[] = {
    {"-c", nullptr, 1, none, 0, 0, nullptr, "mode: compress the input file into the output file"},
    {"-d", nullptr, 1, none, 0, 0, nullptr, "mode: decompress; the container says how it was made"},
    {"--bench", nullptr, 1, none, 0, 0, nullptr,
     "mode: four verified round trips, report on stdout"},
    {"--tokdump", "PATH", 1, none, 0, 0, nullptr,
     "mode: write the 16-bit tokens to PATH, statistics on stdout"},
    {"-w", "W", 1, bounded, 1, 16, "16", "code width in bits: at most 2^W codes"},
    {"-L", "LMAX", 1, bounded, 1, 1024, "128", "longest dictionary entry in bits"},
    {"--comp", nullptr, 1, none, 0, 0, "", "new entries join two codes"},
    {"--no-comp", nullptr, 1, none, 0, 0, nullptr, "new entries extend a code by one bit"},
    {"--var", nullptr, 1, none, 0, 0, "", "variable code width in the legacy container"},
    {"--no-var", nullptr, 1, none, 0, 0, nullptr, "fixed code width in the legacy container"},
    {"--reset", nullptr, 1, none, 0, 0, nullptr, "reset the dictionary when it is full"},
    {"--no-reset", nullptr, 1, none, 0, 0, "", "keep a full dictionary as it is"},
    {"--legacy", nullptr, 1, none, 0, 0, nullptr, "no entropy stage: the codes as they are"},
    {"--huff", nullptr, 1, none, 0, 0, "", "canonical Huffman entropy stage"},
    {"--ans", nullptr, 1, none, 0, 0, nullptr, "rANS entropy stage"},
    {"--lit", "N", 1, bounded, 0, 1024, "0", "literal-run threshold in bits, 0 = off"},
    {"--minrun", "N", 1, any, 0, 0, "0", "shortest literal run in bytes"},
    {"--learn", "N", 2, bounded, 0, 1, "0", "learn inside literal runs, 1 = on"},
    {"--learnlen", "N", 2, bounded, 0, 15, "8", "shortest virtual token to add, in bits"},
    {"--litmax", "N", 2, bounded, 1, 255, "255", "longest literal run in bytes"},
    {"--stale", "N", 3, bounded, 0, 255, "0", "staleness threshold in bits, 0 = off"},
    {"--stalewin", "N", 3, bounded, 1, 8192, "256", "staleness window in observations"},
    {"--stalemrun", "N", 4, bounded, 0, 255, "0", "stale observations in a row to reset"},
    {"--stalemingap", "N", 4, bounded, 0, 65535, "0", "least observations between two resets"},
    {"--check", nullptr, 1, none, 0, 0, nullptr,
     "-c writes a checksummed container; -d always verifies one"},
    {"--help", nullptr, 1, none, 0, 0, nullptr, "print this help and exit"},
    {"--version", nullptr, 1, none, 0, 0, nullptr, "print the version and exit"},
};

// Width of the option column, the longest "--stalemingap N" plus a gap.
constexpr int option_column = 17;

void print_row(const option_row& row) {
    std::string option = row.name;
    if (row.value) option = option + " " + row.value;
    std::string note;
    if (row.range == any) note = "any value";
    if (row.range == bounded) note = std::to_string(row.lo) + ".." + std::to_string(row.hi);
    if (row.fallback && *row.fallback) note += std::string(", default ") + row.fallback;
    if (row.fallback && !*row.fallback) note = "default";
    if (!note.empty()) note = " (" + note + ")";
    std::printf("  %-*s %s%s\n", option_column, option.c_str(), row.meaning, note.c_str());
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
    constexpr const char* names[] = {"bitlex", "bitlex-r1", "bitlex-r2", "bitlex-r3", "bitlex-r4"};
    return P.prefix_tables ? "bitlex-r4f" : names[P.round];
}

template <round_profile P>
void print_help() {
    write_usage_text<P>(stdout);
    std::printf("\noptions:\n");
    for (const option_row& row : option_table)
        if (row.round <= P.round) print_row(row);
    if constexpr (P.round >= 4) {
        std::printf(
            "\nA non-zero --stale, --stalemrun or --stalemingap needs --stale N > 0,\n"
            "--lit N > 0 and --huff or --ans.\n");
    } else if constexpr (P.round >= 3) {
        std::printf("\n--stale N > 0 needs --lit N > 0 and --huff or --ans.\n");
    }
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
