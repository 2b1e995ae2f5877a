// Seed generator: writes the seed corpora of the fuzz targets, made with the
// project's own writers, under the directory given (fuzz/corpus):
//
//   legacy_reader/     BLXD containers
//   huff_reader/       BLXH, BLTH, BLSH (bitlex-r3), BL4H (bitlex-r4)
//   ans_reader/        BLXA, BLTA, BLSA, BL4A
//   dispatch/          all of the above, and some of them in checked frames
//                      (BLCK, --check)
//   round_trip/        option bytes + input (see fuzz_support.hpp), also
//                      with the check bit
//   r4f_differential/  option bytes + input, round 4 options
//   library/           round byte + option-kind byte + option bytes + input
//                      (see fuzz_library.cpp), every other one traced; a
//                      few with raw options that the checks refuse
//
// Containers come with and without the learning flags, from empty, tiny and
// small inputs; the larger inputs (prose followed by noise) fill the
// dictionary past 1024 codes so that literal runs, learning passes and
// staleness resets really occur. Usage: make_fuzz_corpus DIR
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz_support.hpp"

using namespace bitlex;

namespace {

namespace fs = std::filesystem;
using fuzz::bytes;

// Deterministic inputs.
struct lcg {
    std::uint32_t s;
    std::uint32_t next() { return s = s * 1664525u + 1013904223u; }
};

bytes prose(std::size_t n, std::uint32_t seed) {
    static const char* const words[] = {"the ",   "bit ",   "string ", "of ",      "a ",
                                        "codes ", "grows ", "and ",    "entries ", "dictionary ",
                                        "each ",  "step ",  "match ",  "longest ", "input. "};
    lcg g{seed};
    bytes b;
    while (b.size() < n) {
        const std::string w = words[(g.next() >> 16) % (sizeof words / sizeof *words)];
        b.insert(b.end(), w.begin(), w.end());
    }
    b.resize(n);
    return b;
}

bytes noise(std::size_t n, std::uint32_t seed) {
    lcg g{seed};
    bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(g.next() >> 24);
    return b;
}

bytes prose_then_noise() {
    bytes b = prose(1500, 7);
    const bytes r = noise(500, 8);
    b.insert(b.end(), r.begin(), r.end());
    return b;
}

struct seed_case {
    const char* name;
    int round;  // lowest round that has these options: 1..4
    coding_options o;
    bytes input;
};

coding_options base(entropy_stage ent) {
    coding_options o;
    o.ent = ent;
    return o;
}

// One table of option sets and inputs, used for every entropy stage that
// takes them (the staleness options only outside the legacy codec).
std::vector<seed_case> cases_for(entropy_stage ent) {
    std::vector<seed_case> c;
    const bytes text = prose(40, 3);
    const bytes mixed = prose_then_noise();
    c.push_back({"empty", 1, base(ent), {}});
    c.push_back({"byte41", 1, base(ent), {0x41}});
    {
        coding_options o = base(ent);
        o.width = 1;  // one distinct token value
        c.push_back({"w1_zeros", 1, o, bytes(64, 0)});
    }
    {
        coding_options o = base(ent);
        o.width = 3;
        o.comp = 0;
        o.var = 0;
        o.reset = 1;
        c.push_back({"w3_plain_reset", 1, o, text});
    }
    {
        coding_options o = base(ent);
        o.width = 12;
        o.lmax = 16;
        c.push_back({"w12_lmax16", 1, o, prose(300, 4)});
    }
    if (ent == entropy_stage::legacy) return c;
    {
        coding_options o = base(ent);
        o.lit = 16;
        c.push_back({"lit_empty", 1, o, {}});
        o.minrun = 1;
        c.push_back({"lit_runs", 1, o, mixed});
        o.comp = 0;
        o.reset = 1;
        o.width = 10;
        c.push_back({"lit_runs_plain_reset", 1, o, mixed});
    }
    {
        coding_options o = base(ent);
        o.lit = 16;
        o.minrun = 1;
        o.learn = 1;
        o.learnlen = 4;
        c.push_back({"learn_tiny", 2, o, text});
        c.push_back({"learn_runs", 2, o, mixed});
        o.litmax = 7;
        o.comp = 0;
        c.push_back({"learn_runs_plain_litmax", 2, o, mixed});
    }
    {
        coding_options o = base(ent);
        o.width = 10;
        o.reset = 1;
        o.lit = 16;
        o.minrun = 1;
        o.learn = 1;
        o.learnlen = 4;
        o.stalewin = 64;
        o.stale = 12;  // stale in the noise: the full dictionary is reset
        c.push_back({"stale_tiny", 3, o, {0x41}});
        c.push_back({"stale_reset", 3, o, mixed});
        o.stale = 3;  // never stale: the dictionary stays full, runs are learned
        c.push_back({"stale_runs", 3, o, mixed});
        o.stale = 12;
        o.stalemrun = 4;
        o.stalemingap = 100;
        c.push_back({"stale4_tiny", 4, o, {0x41}});
        c.push_back({"stale4_reset", 4, o, mixed});
        o.stale = 3;
        c.push_back({"stale4_runs", 4, o, mixed});
    }
    {
        // The parses other than greedy: a dictionary that fills, so that the
        // optimal parse solves least-cost blocks; with literal runs and
        // learning it stays flexible.
        coding_options o = base(ent);
        o.width = 10;
        o.parse = parse_mode::flexible;
        c.push_back({"flexible_w10", 1, o, mixed});
        o.parse = parse_mode::optimal;
        c.push_back({"optimal_w10", 1, o, mixed});
        o.comp = 0;
        c.push_back({"optimal_w10_plain", 1, o, mixed});
        o.comp = 1;
        o.lit = 16;
        o.minrun = 1;
        o.learn = 1;
        c.push_back({"optimal_w10_learn", 2, o, mixed});
    }
    return c;
}

void write_file(const fs::path& p, const bytes& b) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    if (!f) {
        std::fprintf(stderr, "make_fuzz_corpus: cannot write %s\n", p.c_str());
        std::exit(1);
    }
}

// The container that the lowest round with these options writes, so that
// round 3 staleness options give BLSx and round 4 ones BL4x.
// Prints what the seed exercises: tokens, resets, literal runs, learning
// adds and gated fills.
bytes container_of(const seed_case& c, const std::string& name) {
    bytes out;
    auto write = [&]<round_profile P>(int) {
        if (P.round != c.round || P.prefix_tables) return;
        const written_container<P> written =
            fuzz::write_container<P>(c.o, c.input.data(), c.input.size());
        out.assign(written.data(), written.data() + written.len);
        const dict_state<P>& d = *written.dict;
        std::uint64_t virt_adds = 0, stale_fills = 0;
        if constexpr (P.round >= 2) virt_adds = d.counters.virt_adds;
        if constexpr (P.round >= 3) stale_fills = d.counters.stale_fills;
        std::printf(
            "%-36s %6zu bytes  tokens %llu resets %llu lit_runs %llu virt_adds %llu "
            "stale_fills %llu\n",
            name.c_str(), out.size(), static_cast<unsigned long long>(d.counters.tokens),
            static_cast<unsigned long long>(d.counters.resets),
            static_cast<unsigned long long>(d.counters.lit_runs),
            static_cast<unsigned long long>(virt_adds),
            static_cast<unsigned long long>(stale_fills));
    };
    fuzz::for_each_profile(write);
    return out;
}

const char* ent_name(entropy_stage ent) {
    switch (ent) {
        case entropy_stage::legacy:
            return "legacy";
        case entropy_stage::huff:
            return "huff";
        case entropy_stage::ans:
            return "ans";
    }
    __builtin_unreachable();  // every stage has its case above
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_corpus DIR\n");
        return 2;
    }
    const fs::path root(argv[1]);
    const char* reader_dir[3] = {"legacy_reader", "huff_reader", "ans_reader"};
    for (const char* d : {"legacy_reader", "huff_reader", "ans_reader", "dispatch", "round_trip",
                          "r4f_differential", "library", "threads"})
        fs::create_directories(root / d);
    int files = 0;
    for (entropy_stage ent : {entropy_stage::legacy, entropy_stage::huff, entropy_stage::ans}) {
        for (const seed_case& c : cases_for(ent)) {
            const std::string name =
                std::string(ent_name(ent)) + "_r" + std::to_string(c.round) + "_" + c.name;
            const bytes container = container_of(c, name);
            write_file(root / reader_dir[static_cast<int>(ent)] / (name + ".blx"), container);
            write_file(root / "dispatch" / (name + ".blx"), container);
            const auto prefix = fuzz::option_prefix(c.o);
            fuzz::check(fuzz::options_from(prefix.data(), prefix.size()) == c.o,
                        "option bytes do not give back their options");
            bytes seed(prefix.size() + c.input.size());
            std::copy(prefix.begin(), prefix.end(), seed.begin());
            std::copy(c.input.begin(), c.input.end(), seed.begin() + prefix.size());
            write_file(root / "round_trip" / (name + ".opt"), seed);
            write_file(root / "r4f_differential" / (name + ".opt"), seed);
            // The thread target: the seed's options (width at most 12), a
            // thread count from the seed's number, its input amplified.
            if (c.input.size() >= 64 && c.o.width <= 12) {
                bytes threaded(prefix.size() + 1 + c.input.size());
                std::copy(prefix.begin(), prefix.end(), threaded.begin());
                threaded[prefix.size()] = static_cast<std::uint8_t>(files);
                std::copy(c.input.begin(), c.input.end(),
                          threaded.begin() + static_cast<long>(prefix.size()) + 1);
                write_file(root / "threads" / (name + ".opt"), threaded);
                files += 1;
            }
            // The library's round byte: the seed's round (round 4 also as
            // bitlex-r4f), and every other seed traced.
            const bool other = (files / 5) % 2 == 1;
            bytes lib{static_cast<std::uint8_t>(c.round - 1 + (other && c.round == 4)),
                      static_cast<std::uint8_t>(other ? 2 : 0)};
            lib.insert(lib.end(), seed.begin(), seed.end());
            write_file(root / "library" / (name + ".opt"), lib);
            files += 5;
        }
    }
    // Checked frames around containers of every stage and layout.
    const std::string checked_cases[] = {"empty",      "byte41",      "w3_plain_reset", "lit_runs",
                                         "learn_runs", "stale_reset", "stale4_reset"};
    for (entropy_stage ent : {entropy_stage::legacy, entropy_stage::huff, entropy_stage::ans}) {
        for (seed_case c : cases_for(ent)) {
            if (std::find(std::begin(checked_cases), std::end(checked_cases), c.name) ==
                std::end(checked_cases))
                continue;
            c.o.check = true;
            const std::string name = std::string("checked_") + ent_name(ent) + "_r" +
                                     std::to_string(c.round) + "_" + c.name;
            write_file(root / "dispatch" / (name + ".blx"), container_of(c, name));
            const auto prefix = fuzz::option_prefix(c.o);
            fuzz::check(fuzz::options_from(prefix.data(), prefix.size()) == c.o,
                        "option bytes do not give back their options");
            bytes seed(prefix.size() + c.input.size());
            std::copy(prefix.begin(), prefix.end(), seed.begin());
            std::copy(c.input.begin(), c.input.end(), seed.begin() + prefix.size());
            write_file(root / "round_trip" / (name + ".opt"), seed);
            files += 2;
        }
    }
    // Raw options for the library: each field set to a byte as a signed
    // number (width 17, a negative lmax, staleness without literal runs, a
    // round no program has), then a short input.
    const bytes raw_cases[] = {
        {3, 1, 17, 128, 1, 1, 0, 0, 0, 0, 8, 255, 0, 64, 0, 0, 1, 0, 'a', 'b'},
        {0, 1, 16, 100, 1, 1, 0, 0, 0, 1, 8, 100, 0, 0, 0, 0, 1, 0, 'x'},
        {2, 1, 12, 64, 1, 1, 1, 6, 0, 0, 8, 100, 9, 0, 0, 0, 1, 0, 'x', 'y', 'z'},
        {3, 1, 12, 64, 1, 1, 1, 6, 0, 0, 8, 100, 0, 16, 3, 0, 2, 0, 'q'},
        {5, 3, 16, 127, 1, 1, 0, 0, 0, 0, 8, 100, 0, 16, 0, 0, 1, 0, 'q'},
    };
    for (std::size_t i = 0; i < std::size(raw_cases); ++i) {
        write_file(root / "library" / ("raw_options_" + std::to_string(i) + ".opt"), raw_cases[i]);
        ++files;
    }
    std::printf("wrote %d files under %s\n", files, root.c_str());
    return 0;
}
