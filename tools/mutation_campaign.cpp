// Mutation campaign: single bit flips in containers of every kind, each
// mutant decoded by the reader that -d picks, counted per kind as rejected,
// decoded to the original bytes, or decoded to other bytes with success;
// of the rejected, those that ran out of memory (what -d reports as "out of
// memory" rather than corrupt input) are counted apart.
//
//   mutation_campaign [--seed S] [--mutants N] [--input-kib K]
//
// It runs every kind twice: plain containers, then the same in checked
// frames (--check), each table from the same seed.
//
// The input is prose followed by random bytes (three quarters prose), so
// that the dictionary fills on the text and literal runs, learning passes
// and staleness resets happen on the noise. Flip positions are uniform over
// the container's bits, drawn from a xorshift generator with the printed
// seed, so a run is repeatable. Not a test: it reports figures, it does not
// judge them. Output: one Markdown table row per kind, with the container's
// size split into its head (checked frame, header and table), coded data
// (tokens or codes) and literal section, and the wrong decodes split by
// where their flipped bit lay.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "bitlex/alloc.hpp"
#include "bitlex/token.hpp"
#include "core/bits.hpp"
#include "core/coding_options.hpp"
#include "entropy/container_format.hpp"
#include "entropy/leb128.hpp"
#include "library/checked_format.hpp"
#include "library/coders.hpp"
#include "library/container_kind.hpp"
#include "test_data.hpp"

using namespace bitlex;

namespace {

using bytes = std::vector<std::uint8_t>;

struct xorshift {
    std::uint64_t s;
    std::uint64_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
};

// Where a flipped bit lies: frame, header and table; the coded tokens (or
// codes); the literal section.
enum region { head, coded, literal, region_count };

struct tally {
    std::uint64_t rejected = 0;
    std::uint64_t no_memory = 0;  // of the rejected
    std::uint64_t identical = 0;
    std::uint64_t wrong = 0;
    std::uint64_t wrong_in[region_count] = {};
};

// Byte offsets where the coded data and the literal section of a container
// that a writer made begin.
struct layout_marks {
    std::uint64_t coded_start;
    std::uint64_t literal_start;
};

layout_marks marks_of(const bytes& file) {
    namespace cf = container_format;
    const std::uint64_t at =
        is_checked_frame(file.data(), file.size()) ? checked_format::frame_bytes : 0;
    const std::uint8_t* c = file.data() + at;
    const std::uint64_t len = file.size() - at;
    if (c[3] == 'D') return {at + 16, file.size()};  // legacy: header, then codes
    const char letters[] = {'X', 'T', 'S', '4'};
    int lay = 0;
    while (letters[lay] != static_cast<char>(c[2])) ++lay;
    const std::uint64_t lit_len = lay == 0 ? 0 : load_le(c + cf::off_lit_len, 8);
    const std::uint64_t distinct =
        load_le(c + (lay == 0 ? cf::off_distinct_plain : cf::off_distinct_literal), 2);
    const std::uint64_t entries =
        distinct == 0 && load_le(c + cf::off_token_count, 8) != 0 ? token_alphabet : distinct;
    std::uint64_t pos = cf::header_bytes[lay];
    for (std::uint64_t e = 0; e < entries; ++e) {
        std::uint64_t v;
        leb128_read(c, len, &pos, &v);  // the gap
        if (c[3] == 'H')
            ++pos;  // the length byte
        else
            leb128_read(c, len, &pos, &v);  // the frequency
    }
    return {at + pos, file.size() - lit_len};
}

struct kind {
    const char* name;
    const char* program;
    const char* options;
    round_profile profile;  // of the program that writes and reads it
    coding_options o;       // `options` as the command line reads them
};

template <round_profile P>
bytes write_container(const kind& k, bool check, const bytes& in) {
    const auto [accepted, params] = check_options<P>(k.o);
    if (!accepted.ok()) {
        std::fprintf(stderr, "%s: options the command line refuses\n", k.name);
        std::exit(1);
    }
    const written_container<P> w = run_writer<P>(k.o.ent, check, in.data(), in.size(), params);
    return bytes(w.data(), w.data() + w.len);
}

enum class outcome { rejected, no_memory, identical, wrong };

// Decodes like -d: the reader chosen by the magic; "out of memory" is a
// rejection of its own.
template <round_profile P>
outcome decode(const bytes& c, const bytes& original) {
    decoded out;
    try {
        out = decompress_by_magic<P>(c.data(), c.size());
    } catch (const std::bad_alloc&) {
        return outcome::no_memory;
    }
    if (!out.ok()) return outcome::rejected;
    const bool same = out.len == original.size() &&
                      (out.len == 0 || std::memcmp(out.data(), original.data(), out.len) == 0);
    return same ? outcome::identical : outcome::wrong;
}

template <round_profile P>
void run_kind(const kind& k, bool check, const bytes& in, std::uint64_t mutants, xorshift& rng) {
    bytes c = write_container<P>(k, check, in);
    if (decode<P>(c, in) != outcome::identical) {
        std::fprintf(stderr, "%s: the unmutated container does not decode\n", k.name);
        std::exit(1);
    }
    tally t;
    const layout_marks marks = marks_of(c);
    const std::uint64_t bits = c.size() * 8;
    for (std::uint64_t m = 0; m < mutants; ++m) {
        const std::uint64_t bit = rng.next() % bits;
        c[bit / 8] ^= static_cast<std::uint8_t>(0x80u >> (bit % 8));
        switch (decode<P>(c, in)) {
            case outcome::rejected:
                ++t.rejected;
                break;
            case outcome::no_memory:
                ++t.rejected;
                ++t.no_memory;
                break;
            case outcome::identical:
                ++t.identical;
                break;
            case outcome::wrong:
                ++t.wrong;
                ++t.wrong_in[bit / 8 < marks.coded_start     ? head
                             : bit / 8 < marks.literal_start ? coded
                                                             : literal];
                break;
        }
        c[bit / 8] ^= static_cast<std::uint8_t>(0x80u >> (bit % 8));
    }
    auto ull = [](std::uint64_t v) { return static_cast<unsigned long long>(v); };
    std::printf(
        "| %s | `%s %s%s` | %zu (%llu / %llu / %llu) | %llu | %llu | %llu | %llu | %llu (%.1f %%) "
        "| %llu / %llu / %llu |\n",
        k.name, k.program, k.options, check ? " --check" : "", c.size(), ull(marks.coded_start),
        ull(marks.literal_start - marks.coded_start), ull(c.size() - marks.literal_start),
        ull(mutants), ull(t.rejected), ull(t.no_memory), ull(t.identical), ull(t.wrong),
        static_cast<double>(t.wrong) * 100.0 / static_cast<double>(mutants), ull(t.wrong_in[head]),
        ull(t.wrong_in[coded]), ull(t.wrong_in[literal]));
    std::fflush(stdout);
}

std::uint64_t number_after(int& i, int argc, char** argv) {
    if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value\n", argv[i]);
        std::exit(2);
    }
    return std::strtoull(argv[++i], nullptr, 10);
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t seed = 20240611;
    std::uint64_t mutants = 2000;
    std::uint64_t kib = 64;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seed") {
            seed = number_after(i, argc, argv);
        } else if (a == "--mutants") {
            mutants = number_after(i, argc, argv);
        } else if (a == "--input-kib") {
            kib = number_after(i, argc, argv);
        } else {
            std::fprintf(stderr,
                         "usage: mutation_campaign [--seed S] [--mutants N] [--input-kib K]\n");
            return 2;
        }
    }
    if (seed == 0) seed = 1;  // xorshift needs a nonzero state
    const std::size_t n = static_cast<std::size_t>(kib * 1024);
    bytes in = test::make_prose(n - n / 4, 11);
    const bytes noise = test::make_random(n / 4, 12);
    in.insert(in.end(), noise.begin(), noise.end());

    using enum entropy_stage;
    const kind kinds[] = {
        {"legacy", "bitlex-r4", "--legacy", profile_r4, {.ent = legacy}},
        {"legacy, plain entries, reset",
         "bitlex-r4",
         "--legacy --no-comp --reset -w 10",
         profile_r4,
         {.width = 10, .comp = 0, .reset = 1, .ent = legacy}},
        {"Huffman", "bitlex-r4", "", profile_r4, {}},
        {"Huffman, plain entries, reset",
         "bitlex-r4",
         "--no-comp --reset -w 10",
         profile_r4,
         {.width = 10, .comp = 0, .reset = 1}},
        {"Huffman, literal runs", "bitlex-r1", "--lit 16", profile_r1, {.lit = 16}},
        {"Huffman, learning",
         "bitlex-r2",
         "--lit 16 --learn 1",
         profile_r2,
         {.lit = 16, .learn = 1}},
        {"Huffman, staleness r3",
         "bitlex-r3",
         "-w 10 --reset --lit 16 --stale 24",
         profile_r3,
         {.width = 10, .reset = 1, .lit = 16, .stale = 24}},
        {"Huffman, staleness r4",
         "bitlex-r4",
         "-w 12 --reset --lit 16 --learn 1 --stale 16 --stalemrun 4",
         profile_r4,
         {.width = 12, .reset = 1, .lit = 16, .learn = 1, .stale = 16, .stalemrun = 4}},
        {"rANS", "bitlex-r4", "--ans", profile_r4, {.ent = ans}},
        {"rANS, literal runs", "bitlex-r1", "--ans --lit 16", profile_r1, {.lit = 16, .ent = ans}},
        {"rANS, learning",
         "bitlex-r2",
         "--ans --lit 16 --learn 1",
         profile_r2,
         {.lit = 16, .learn = 1, .ent = ans}},
        {"rANS, staleness r4",
         "bitlex-r4",
         "--ans -w 12 --reset --lit 16 --learn 1 --stale 16 --stalemrun 4",
         profile_r4,
         {.width = 12, .reset = 1, .lit = 16, .learn = 1, .stale = 16, .stalemrun = 4, .ent = ans}},
    };

    std::printf("seed %llu, %llu mutants per kind, input %zu bytes (%zu prose, %zu random)\n",
                static_cast<unsigned long long>(seed), static_cast<unsigned long long>(mutants),
                in.size(), n - n / 4, n / 4);
    for (const bool check : {false, true}) {
        std::printf(
            "\n| kind | written by | container bytes (head / coded / literal) | mutants | "
            "rejected | of them out of memory | identical | wrong | wrong in head / coded / "
            "literal "
            "|\n");
        std::printf("|---|---|---|---|---|---|---|---|---|\n");
        xorshift rng{seed};
        for (const kind& k : kinds) {
            with_profile(k.profile,
                         [&]<round_profile P>() { run_kind<P>(k, check, in, mutants, rng); });
        }
    }
    return 0;
}
