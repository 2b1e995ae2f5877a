// die(), the check of standard output, and the usage errors: a reason line,
// then the usage text of the round.
//
// The usage text of round 4 has 23 lines; earlier rounds print a subset:
// round 1 lines 1-9 and 23, round 2 lines 1-12 and 23, round 3 lines 1-17
// and 23.
#include "driver/fatal.hpp"

#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "driver/progress_line.hpp"

namespace bitlex {

namespace {

constexpr const char* usage_lines[] = {
    "usage: bitlex -w W -L LMAX [--comp|--no-comp] [--var|--no-var] [--reset|--no-reset]\n",
    "              [--legacy|--huff|--ans] -c in out\n",
    "       bitlex -d in out\n",
    "       bitlex -w W -L LMAX [--comp|--no-comp] [--var|--no-var] [--reset|--no-reset]\n",
    "              [--legacy|--huff|--ans] --bench file\n",
    "       bitlex -w W -L LMAX [flags] --tokdump tokens.bin file\n",
    "       --lit N: literal-run escapes (ZVQ round 1); N = match-length\n",
    "              threshold in bits, 0 = off. Off reproduces the\n",
    "              bitlex numbers exactly (control).\n",
    "       --learn 0/1: learn inside literal runs (ZVQ round 2);\n",
    "              --learnlen N (0..15): min virtual-token length to\n",
    "              add; --litmax N (1..255): max run length.\n",
    "       --stale N: staleness-gated reset (ZVQ round 3); N =\n",
    "              trailing-mean match threshold in bits, 0 = off\n",
    "              (unconditional reset). --stalewin N: trailing\n",
    "              window in tokens/steps (default 256). Needs\n",
    "              --reset and --lit N > 0.\n",
    "       --stalemrun N: sustained staleness (ZVQ round 4); reset\n",
    "              only after the trailing mean has stayed below\n",
    "              --stale for N consecutive observations, 0 = Round 3\n",
    "              behaviour. --stalemingap N: minimum observations\n",
    "              since the last reset before a reset may fire.\n",
    "  defaults: -w 16 -L 128 --comp --var --no-reset --huff --lit 0\n",
};

// Number of leading lines (before the defaults line) that each round prints,
// from the first round: every round of the program list has its count.
constexpr int usage_body_lines[] = {9, 12, 17, 22};
static_assert(first_round == 1 && std::size(usage_body_lines) == std::size_t{last_round});
static_assert(std::size_t(usage_body_lines[last_round - 1]) + 1 == std::size(usage_lines));

}  // namespace

void die(const char* message) {
    progress_clear();
    std::fprintf(stderr, "bitlex: %s\n", message);
    std::exit(1);
}

void flush_stdout() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) die("short write");
}

template <round_profile P>
void write_usage_text(std::FILE* out) {
    for (int i = 0; i < usage_body_lines[P.round - first_round]; ++i)
        std::fputs(usage_lines[i], out);
    std::fputs(usage_lines[std::size(usage_lines) - 1], out);
}

template <round_profile P>
void usage(const std::string& reason) {
    std::fprintf(stderr, "bitlex: %s\n", reason.c_str());
    write_usage_text<P>(stderr);
    std::exit(2);
}

#define BITLEX_INSTANTIATE(P)                   \
    template void usage<P>(const std::string&); \
    template void write_usage_text<P>(std::FILE*);
BITLEX_FOR_EACH_PROFILE(BITLEX_INSTANTIATE)
#undef BITLEX_INSTANTIATE

}  // namespace bitlex
