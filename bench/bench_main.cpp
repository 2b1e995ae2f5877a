// main of the micro-benchmarks: takes `--input=FILE` off the command line,
// loads the input (or builds the default text) and runs Google Benchmark.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "bench_input.hpp"

namespace bitlex_bench {

namespace {

// Filled by main before the benchmarks run and must stay unchanged afterwards: they hold
// references to it and compare their output with it.
std::vector<std::uint8_t> g_input;

// xorshift64*: a fixed sequence whatever the standard library.
struct prng {
    // Must not be 0: the shifts and xors would keep it at 0 and each draw would be 0.
    std::uint64_t s;
    std::uint64_t next() {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return s * 0x2545F4914F6CDD1DULL;
    }
    // Keeps the top 53 bits, which a double holds exactly, so the result lies in [0, 1) and never
    // reaches 1.
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
};

std::vector<std::uint8_t> default_text(std::uint64_t size) {
    static const char* const syllables[] = {"ta",  "re",  "on", "in", "the", "er",  "an",  "st",
                                            "ing", "ed",  "al", "or", "com", "pro", "ex",  "ly",
                                            "de",  "con", "ma", "si", "ter", "ca",  "ble", "tion"};
    constexpr int n_syll = sizeof syllables / sizeof syllables[0];
    prng r{0x9E3779B97F4A7C15ULL};
    std::vector<std::string> words(4096);
    for (auto& w : words) {
        int n = 1 + static_cast<int>(r.next() % 4);
        for (int k = 0; k < n; ++k) w += syllables[r.next() % n_syll];
    }
    std::vector<std::uint8_t> text;
    // A pass adds at most 18 bytes (four syllables of four letters, a punctuation mark, a
    // separator), so 64 spare bytes rule out reallocation.
    text.reserve(size + 64);
    int line = 0;
    while (text.size() < size) {
        double u = r.unit();
        // Cubing skews the draw to low indices: u = 0.5 gives 0.125 * 4096 = 512, so half the
        // draws fall on the first 512 words. As u < 1, the index stays below 4096.
        const std::string& w = words[static_cast<std::size_t>(u * u * u * words.size())];
        text.insert(text.end(), w.begin(), w.end());
        line += static_cast<int>(w.size()) + 1;
        std::uint64_t p = r.next() % 100;
        if (p < 6) text.push_back(',');
        if (p >= 94) text.push_back('.');
        if (line > 72) {
            text.push_back('\n');
            line = 0;
        } else {
            text.push_back(' ');
        }
    }
    // The last pass may overshoot; this cuts to the exact size, even inside a word.
    text.resize(size);
    return text;
}

}  // namespace

const std::vector<std::uint8_t>& input() {
    return g_input;
}

}  // namespace bitlex_bench

int main(int argc, char** argv) {
    std::string path;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        // Other arguments move down over the removed ones; kept never exceeds i, so no unread
        // argument is overwritten. The last --input= wins, and an empty value selects the built-in
        // text.
        if (std::strncmp(argv[i], "--input=", 8) == 0)
            path = argv[i] + 8;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    if (path.empty()) {
        bitlex_bench::g_input = bitlex_bench::default_text(bitlex_bench::bench_default_bytes);
        path = "(built-in text)";
    } else {
        std::ifstream f(path, std::ios::binary);
        if (!f) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            return 1;
        }
        bitlex_bench::g_input.assign(std::istreambuf_iterator<char>(f), {});
        if (bitlex_bench::g_input.empty()) {
            std::fprintf(stderr, "%s is empty\n", path.c_str());
            return 1;
        }
    }
    // Runs on the shortened argv, since --input= would otherwise be reported as unrecognized and
    // end the program.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::AddCustomContext(
        "input", path + ", " + std::to_string(bitlex_bench::g_input.size()) + " bytes");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
