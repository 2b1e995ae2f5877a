// Token encoder and decoder: exact token streams, lockstep decoding and every
// check against corrupt streams.
#include <gtest/gtest.h>

#include <vector>

#include "bitlex/alloc.hpp"
#include "codec_helpers.hpp"
#include "test_data.hpp"
#include "tokens/token_decoder.hpp"
#include "tokens/token_encoder.hpp"

namespace bitlex {
namespace {

using test::bytes;
using tokens_t = std::vector<token>;
// The whole file is tied to this one profile, so `codec_params`, `encoded` and the calls below
// must all agree on it.
constexpr round_profile P = profile_r4;

using encoded = test::encoded_run<P>;
using test::encode;

// Sets only what these tests vary. The other parameters keep their defaults, so a test that wants
// escapes or a string limit assigns `lit` or `lmax` on the result.
codec_params<P> params(int width, int comp, int reset, int var = 1) {
    codec_params<P> p;
    p.width = width;
    p.comp = comp;
    p.reset = reset;
    p.var = var;
    return p;
}

// Decodes into out; returns the decoder's result.
decode_status decode_status_of(const tokens_t& t, std::uint64_t input_bits,
                               const codec_params<P>& s, const bytes& lit, bytes& out) {
    // Keeps only the output part of the decoder's result; the dictionary goes away with the
    // temporary.
    const decoded r =
        decompress_tokens<P>(t.data(), t.size(), input_bits, s, lit.data(), lit.size()).output;
    // On a rejected stream `out` stays as the caller passed it, so it says nothing about a partial
    // decode.
    if (r.ok()) out.assign(r.data(), r.data() + r.len);
    return r.status;
}

// Decodes; false when the stream is rejected.
bool decode(const tokens_t& t, std::uint64_t input_bits, const codec_params<P>& s, const bytes& lit,
            bytes& out) {
    return decode_status_of(t, input_bits, s, lit, out) == decode_status::ok;
}

// Each stream can be checked by hand, because the string lengths must add up to the input bits.
// For 0x41 composite, each adjacent pair of tokens defines a code: 0 1 gives 2 = 01, 1 0 gives 3 =
// 10, 0 0 gives 4 = 00. The tokens 0 1 0 0 4 2 then spell 0 1 0 0 00 01, and the five pairs raise
// the two initial codes to 7 entries.
TEST(TokenEncoder, ExactStreams) {
    struct example {
        const char* what;
        bytes in;
        codec_params<P> p;
        tokens_t expect;
        std::uint32_t dict_entries;
        std::uint64_t resets;
    };
    const example cases[] = {
        {"0x00 composite", {0x00}, params(16, 1, 0), {0, 0, 2, 3, 0}, 6, 0},
        {"0x00 plain", {0x00}, params(16, 0, 0), {0, 2, 3, 2}, 5, 0},
        {"0xFF 0xFF plain", {0xFF, 0xFF}, params(16, 0, 0), {1, 2, 3, 4, 5, 1}, 7, 0},
        {"0x00 W=2 plain reset", {0x00}, params(2, 0, 1), {0, 2, 3, 0, 0}, 3, 1},
        {"0x41 composite", {0x41}, params(16, 1, 0), {0, 1, 0, 0, 4, 2}, 7, 0},
        {"empty", {}, params(16, 1, 0), {}, 2, 0},
    };
    for (const auto& c : cases) {
        const token_run<P> r = encode_tokens<P>(c.in.data(), c.in.size(), c.p);
        const std::uint64_t n = r.token_count;
        EXPECT_EQ(tokens_t(r.token_data(), r.token_data() + n), c.expect) << c.what;
        EXPECT_EQ(r.dict->dict_entries, c.dict_entries) << c.what;
        EXPECT_EQ(r.dict->counters.resets, c.resets) << c.what;
        EXPECT_EQ(r.dict->counters.tokens, n) << c.what;
        EXPECT_EQ(r.lit_len, 0u);
        // Also covers the empty input: zero tokens still come with a non-null pointer.
        ASSERT_NE(r.token_data(), nullptr);
    }
}

// With `lit` set, the escape takes code 2 beside the single-bit codes 0 and 1, so the first
// learned code moves from 2 to 3.
TEST(TokenEncoder, EmptyInputWithEscapesHasThreeInitialCodes) {
    codec_params<P> p;
    p.lit = 8;
    encoded e = encode({}, p);
    EXPECT_TRUE(e.tokens.empty());
    EXPECT_EQ(e.d.dict_entries, 3u);
    EXPECT_EQ(e.raw_bits, 0u);
}

TEST(TokenEncoder, RawBitsFollowTheCodeWidthRule) {
    // 0x41 gives 6 tokens: widths 1 2 2 3 3 3 with var, 16 each without.
    EXPECT_EQ(encode({0x41}, params(16, 1, 0, 1)).raw_bits, 14u);
    // The same six tokens now cost the full W = 16 bits each: 6 * 16 = 96.
    EXPECT_EQ(encode({0x41}, params(16, 1, 0, 0)).raw_bits, 96u);
    // var changes nothing else.
    const bytes in = test::make_prose(5000);
    EXPECT_EQ(encode(in, params(12, 1, 1, 0)).tokens, encode(in, params(12, 1, 1, 1)).tokens);
}

TEST(TokenEncoder, FrozenDictionaryWithoutReset) {
    encoded e = encode(test::make_prose(20000), params(9, 1, 0));
    // The prose must be long enough to fill the 9-bit dictionary, or this check fails before the
    // freeze is exercised.
    EXPECT_EQ(e.d.dict_entries, e.d.dict_cap);
    EXPECT_EQ(e.d.counters.resets, 0u);
}

TEST(TokenEncoder, NoEscapesBelowTenBitCodes) {
    codec_params<P> p = params(9, 1, 1);
    // Escapes are requested and the input is random, so the absence of literal runs comes down to
    // the code width.
    p.lit = 1024;
    encoded e = encode(test::make_random(20000), p);
    EXPECT_EQ(e.d.counters.lit_runs, 0u);
    EXPECT_TRUE(e.lit.empty());
}

TEST(TokenDecoder, ExactStreams) {
    struct example {
        const char* what;
        tokens_t t;
        std::uint64_t bits;
        codec_params<P> p;
        bytes expect;
    };
    const example cases[] = {
        {"plain 0xFF 0xFF", {1, 2, 3, 4, 5, 1}, 16, params(16, 0, 0), {0xFF, 0xFF}},
        {"composite 0x00", {0, 0, 2, 3, 0}, 8, params(16, 1, 0), {0x00}},
        {"plain W=2 reset", {0, 2, 3, 0, 0}, 8, params(2, 0, 1), {0x00}},
        // Twelve bits: 1 0 1 1 ... the last four in the high half of byte 2.
        {"twelve bits", {1, 0, 1, 1, 0, 0, 1, 1, 1, 1, 0, 1}, 12, params(16, 0, 0), {0xB3, 0xD0}},
    };
    for (const auto& c : cases) {
        bytes out;
        // A failed decode stops the test here, as `out` would hold nothing worth comparing.
        ASSERT_TRUE(decode(c.t, c.bits, c.p, {}, out)) << c.what;
        EXPECT_EQ(out, c.expect) << c.what;
    }
}

TEST(TokenDecoder, RejectsInconsistentStreams) {
    codec_params<P> lit = params(16, 1, 0);
    lit.lit = 8;
    using enum decode_status;
    struct example {
        const char* what;
        tokens_t t;
        std::uint64_t bits;
        codec_params<P> s;
        bytes lit;
        decode_status why;
    };
    codec_params<P> plain16 = params(16, 0, 0);
    codec_params<P> comp16 = params(16, 1, 0);
    codec_params<P> lit16 = lit;
    codec_params<P> lmax1 = plain16;
    // Strings are limited to one bit, so in {0, 2} the code 2 = 00, two bits long, cannot be
    // defined.
    lmax1.lmax = 1;
    // W = 2 leaves room for codes 0 to 3 only. In {0, 1, 0, 1, 4} codes 2 and 3 are taken by the
    // time 4 arrives, and without reset nothing can define it.
    codec_params<P> frozen = params(2, 0, 0);
    // The expected status depends on where the bit count stands. {0, 0, 2, 3} spells 1 + 1 + 2 + 3
    // = 7 bits composite, so 8 wanted bits give `truncated`, while with 5 wanted the last string
    // overshoots the one bit left and gives `bad_token`. Input left once the output is complete,
    // whether tokens or literal bytes, gives `trailing_data`.
    const example cases[] = {
        {"tokens run out", {0, 0, 2, 3}, 8, comp16, {}, truncated},
        {"plain: 2 and 3 spell seven bits", {0, 0, 2, 3, 0}, 8, plain16, {}, truncated},
        {"plain: first token names dict_entries", {2}, 8, plain16, {}, bad_token},
        {"plain: token above dict_entries", {0, 3}, 8, plain16, {}, bad_token},
        {"plain: code being defined at lmax", {0, 2}, 8, lmax1, {}, bad_token},
        {"plain: code being defined with the dictionary full",
         {0, 1, 0, 1, 4},
         8,
         frozen,
         {},
         bad_token},
        {"composite: token at dict_entries", {0, 2}, 8, comp16, {}, bad_token},
        {"string too long", {0, 0, 2, 3}, 5, comp16, {}, bad_token},
        {"escape is the last token", {0, 2}, 16, lit16, {0xAA}, truncated},
        {"run length 0", {2, 0, 0}, 8, lit16, {0xAA}, bad_token},
        {"run length 256", {2, 256}, 8, lit16, {0xAA}, bad_token},
        {"run past the side buffer", {2, 2}, 16, lit16, {0xAA}, bad_token},
        {"run past input_bits", {2, 1}, 4, lit16, {0xAA}, bad_token},
        {"unused literal bytes", {2, 1}, 8, lit16, {0xAA, 0xBB}, trailing_data},
        {"empty output with literal bytes left", {}, 0, lit16, {0xAA}, trailing_data},
        {"a token after the last output bit", {0, 0, 2, 3, 0, 1}, 8, comp16, {}, trailing_data},
        {"an escape pair after the last output bit",
         {2, 1, 2, 1},
         8,
         lit16,
         {0xAA, 0xAA},
         trailing_data},
        {"a token for an empty output", {0}, 0, comp16, {}, trailing_data},
    };
    for (const auto& c : cases) {
        bytes out;
        EXPECT_EQ(decode_status_of(c.t, c.bits, c.s, c.lit, out), c.why) << c.what;
    }
    // The escape pair itself is fine.
    bytes out;
    // One literal byte fills exactly 8 bits, which separates this from the rejected {2, 1} cases
    // with 4 bits or two literal bytes.
    EXPECT_TRUE(decode({2, 1}, 8, lit16, {0xAA}, out));
    EXPECT_EQ(out, bytes{0xAA});
}

TEST(TokenDecoder, PlainModeWithAFrozenDictionary) {
    // W = 2, reset off: 0 then 2 (=00, defined by its own step) fills codes 2
    // and 3; afterwards 3 = dict_cap - 1 decodes and 4 = dict_entries fails.
    codec_params<P> s = params(2, 0, 0);
    bytes out;
    // The lengths are 1 + 2 + 3 + 3 + 1 = 10 bits; the second 3 is looked up after the dictionary
    // is full.
    EXPECT_TRUE(decode({0, 2, 3, 3, 1}, 10, s, {}, out));
}

}  // namespace
}  // namespace bitlex
