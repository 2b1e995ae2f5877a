// Literal-run escapes: when runs occur, how they are laid out, and round trips
// with runs in both entry forms, with and without resets and learning.
#include <gtest/gtest.h>

#include "codec_helpers.hpp"
#include "tokens/literal_runs.hpp"
#include "tokens/token_decoder.hpp"

namespace bitlex {
namespace {

using namespace test;
constexpr round_profile R4 = profile_r4;

// Run lengths of the escape pairs of a stream with escapes.
std::vector<std::uint32_t> run_lengths(const std::vector<token>& t) {
    std::vector<std::uint32_t> n;
    // The inner increment consumes the length token, so a length that happens to equal escape_code
    // is not taken for another escape. Every escape must therefore be followed by its length.
    for (std::size_t i = 0; i < t.size(); ++i)
        if (t[i] == escape_code) n.push_back(t[++i]);
    return n;
}

TEST(LiteralRuns, CopyStraddlesInputBytes) {
    const bytes in = {0b10110011, 0b01011100, 0b11110000};
    std::uint8_t out[2];
    // Bits count from the top of each byte. From bit 3, the five bits 10011 and the next byte's
    // 010 give 10011010; then 11100 and 111 give 11100111, so all three input bytes are read.
    copy_run_bytes(out, in.data(), 3, 2);  // bits 3..18
    EXPECT_EQ(out[0], 0b10011010);
    EXPECT_EQ(out[1], 0b11100111);
    // Offset 8 falls on a byte boundary, where the output is simply the input byte.
    copy_run_bytes(out, in.data(), 8, 1);
    EXPECT_EQ(out[0], in[1]);
}

TEST(LiteralRuns, OccurOnceTheDictionaryHas1024Codes) {
    const bytes in = text_then_noise(6000, 4000);
    // Ten-bit codes number 2^10 = 1024, so width 10 is the boundary case.
    for (int w : {10, 12, 16}) {
        codec_params<R4> p;
        p.width = w;
        p.lit = 10;
        encoded_run<R4> e = encode(in, p);
        EXPECT_GT(e.d.counters.lit_runs, 0u) << w;
        std::uint64_t sum = 0;
        // Literal bytes travel in a buffer apart from the tokens, and the run lengths must account
        // for all of it. The token counter below includes escapes and their lengths.
        for (auto n : run_lengths(e.tokens)) sum += n;
        EXPECT_EQ(sum, e.lit.size());
        EXPECT_EQ(e.d.counters.lit_bytes, e.lit.size());
        EXPECT_EQ(e.d.counters.tokens, e.tokens.size());
    }
    codec_params<R4> p;
    p.lit = 0;
    encoded_run<R4> off = encode(in, p);
    EXPECT_EQ(off.d.counters.lit_runs, 0u);
    EXPECT_TRUE(off.lit.empty());
}

TEST(LiteralRuns, CapAndMinimumLength) {
    const bytes in = text_then_noise(6000, 6000);
    codec_params<R4> p;
    p.lit = 12;
    p.litmax = 1;
    encoded_run<R4> one = encode(in, p);
    // Guards the loop below, which would pass without checking anything if no runs occurred.
    ASSERT_GT(one.d.counters.lit_runs, 100u);
    for (auto n : run_lengths(one.tokens)) ASSERT_EQ(n, 1u);

    p.litmax = 17;
    encoded_run<R4> capped = encode(in, p);
    for (auto n : run_lengths(capped.tokens)) ASSERT_LE(n, 17u);

    codec_params<profile_r1> r1;
    r1.lit = 12;
    encoded_run<profile_r1> r1run = encode(in, r1);
    // Equality on the maximum shows both that the cap holds and that some run reaches it.
    std::uint32_t longest = 0;
    for (auto n : run_lengths(r1run.tokens)) longest = std::max(longest, n);
    EXPECT_EQ(longest, 255u);  // round 1 caps at 255

    // Lifts the cap of 17 left in p from above; lit stays 12.
    p.litmax = 255;
    p.minrun = 6;
    encoded_run<R4> min = encode(in, p);
    ASSERT_GT(min.d.counters.lit_runs, 0u);
    for (auto n : run_lengths(min.tokens)) ASSERT_GE(n, 6u);
    p.minrun = 256;  // no run can be that long
    EXPECT_EQ(encode(in, p).d.counters.lit_runs, 0u);
}

// Finds where each of the first runs starts in the input by flipping the top
// bit of its first literal byte and looking for the changed output bit.
TEST(LiteralRuns, RunsStartAtUnalignedPositionsAndRoundTrip) {
    const bytes in = text_then_noise(6000, 3000);
    codec_params<R4> p;
    p.lit = 10;
    encoded_run<R4> e = encode(in, p);
    // Index in e.lit of the current run's first byte. Runs lie there back to back in token order,
    // so adding each length finds the next.
    std::uint64_t offset = 0;
    int unaligned = 0, checked = 0;
    for (std::uint32_t n : run_lengths(e.tokens)) {
        if (checked++ == 30) break;
        // A fresh copy each time keeps exactly one bit flipped per decode.
        bytes lit = e.lit;
        lit[offset] ^= 0x80;
        const decoded out = decompress_tokens<R4>(e.tokens.data(), e.tokens.size(), in.size() * 8,
                                                  p, lit.data(), lit.size())
                                .output;
        ASSERT_EQ(out.status, decode_status::ok);
        // The first differing bit is where the run starts. The scan has no bound of its own and
        // relies on the flipped bit showing up in the output.
        std::uint64_t bit = 0;
        while (bit_at(out.data(), bit) == bit_at(in.data(), bit)) ++bit;
        // Dictionary strings are counted in bits, so a match can end inside a byte: a run starting
        // at bit 19 counts (19 % 8 = 3), one at bit 24 does not.
        unaligned += bit % 8 != 0;
        offset += n;
    }
    EXPECT_GT(unaligned, 0);
    EXPECT_TRUE(round_trips<R4>(coder::huff, in, p));
}

struct lit_case {
    // The order matters, as the table fills these by position: {12, 0, 1, 1, 0} is width 12, comp
    // off, reset on, learning on, learnlen 0.
    int width, comp, reset, learn, learnlen;
};

class LiteralRoundTrip : public ::testing::TestWithParam<lit_case> {};

TEST_P(LiteralRoundTrip, BothCodersOnMixedInput) {
    const lit_case c = GetParam();
    const bytes inputs[] = {text_then_noise(8000, 4000, 7), make_executable(20000),
                            text_then_noise(3000, 200, 9)};
    codec_params<R4> p;
    p.width = c.width;
    p.comp = c.comp;
    p.reset = c.reset;
    p.lit = 9;
    p.learn = c.learn;
    p.learnlen = c.learnlen;
    for (const bytes& in : inputs)
        for (coder k : {coder::huff, coder::ans})
            EXPECT_TRUE(round_trips<R4>(k, in, p)) << in.size();
}

// The rows cover each width from 10 to 16. Rows without learning keep learnlen at its default of
// 8.
INSTANTIATE_TEST_SUITE_P(Table, LiteralRoundTrip,
                         ::testing::Values(lit_case{10, 1, 0, 0, 8}, lit_case{10, 1, 1, 0, 8},
                                           lit_case{10, 0, 1, 0, 8}, lit_case{11, 0, 0, 0, 8},
                                           lit_case{12, 0, 1, 1, 0}, lit_case{12, 1, 1, 1, 0},
                                           lit_case{13, 0, 1, 1, 8}, lit_case{14, 1, 0, 1, 1},
                                           lit_case{15, 0, 0, 1, 15}, lit_case{16, 1, 1, 1, 8},
                                           lit_case{16, 0, 1, 1, 1}, lit_case{10, 0, 1, 1, 1}));

TEST(LiteralRoundTripLarge, SeveralMegabytes) {
    const bytes in = [] {
        bytes b = make_prose(2 << 20, 11);
        bytes r = make_random(1 << 20, 12);
        bytes x = make_executable(1 << 20);
        b.insert(b.end(), r.begin(), r.end());
        b.insert(b.end(), x.begin(), x.end());
        return b;
    }();
    codec_params<R4> comp;
    comp.lit = 10;
    comp.reset = 1;
    comp.width = 14;
    // Copied after lit, reset and width are set, so both settings share them and differ only in
    // comp and learn.
    codec_params<R4> plain = comp;
    plain.comp = 0;
    plain.learn = 1;
    EXPECT_TRUE(round_trips<R4>(coder::huff, in, comp));
    EXPECT_TRUE(round_trips<R4>(coder::ans, in, plain));
}

}  // namespace
}  // namespace bitlex
