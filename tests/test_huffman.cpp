// Canonical Huffman code: length construction with its tie-breaks and
// 16-bit limit, canonical tables, the sort comparators, and the table-driven
// decoder checked against a one-bit-at-a-time reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "entropy/huffman.hpp"
#include "entropy/sort_item.hpp"
#include "status_print.hpp"

namespace bitlex {
namespace {

using len_table = std::vector<std::uint8_t>;

struct canon {
    std::vector<std::int32_t> codes = std::vector<std::int32_t>(token_alphabet, -1);
    std::array<std::uint32_t, 17> len_count{};
    std::array<std::uint32_t, 17> first_code{};
    std::array<std::uint32_t, 17> first_index{};
    std::vector<std::int32_t> sorted;
};

canon make_canonical(const len_table& len) {
    canon c;
    auto used = std::count_if(len.begin(), len.end(), [](std::uint8_t l) { return l != 0; });
    c.sorted.assign(std::max<std::size_t>(1, used), -7);  // -7: never written
    huff_canonical(len.data(), c.codes.data(), c.len_count.data(), c.first_code.data(),
                   c.first_index.data(), c.sorted.data());
    return c;
}

len_table lengths_of(const std::vector<std::uint32_t>& freq, std::int32_t* distinct = nullptr) {
    len_table len(token_alphabet, 0xEE);  // garbage: every entry must be written
    std::int32_t d = -1;
    huff_code_lengths(freq.data(), len.data(), &d);
    if (distinct) *distinct = d;
    return len;
}

std::vector<std::uint32_t> counts(std::initializer_list<std::pair<int, std::uint32_t>> items) {
    std::vector<std::uint32_t> f(token_alphabet, 0);
    for (auto [v, c] : items) f[v] = c;
    return f;
}

std::uint64_t kraft(const len_table& len) {
    std::uint64_t k = 0;
    for (auto l : len) {
        if (l) k += std::uint64_t{1} << (16 - l);
    }
    return k;
}

// ---------------------------------------------------------------------------

TEST(HuffmanCode, CanonicalTablesOfTheAbcdExample) {
    len_table len(token_alphabet, 0);
    len[10] = 1;  // A
    len[11] = 2;  // B
    len[12] = 3;  // C
    len[13] = 3;  // D
    canon c = make_canonical(len);
    EXPECT_EQ(c.codes[10], 0b0);
    EXPECT_EQ(c.codes[11], 0b10);
    EXPECT_EQ(c.codes[12], 0b110);
    EXPECT_EQ(c.codes[13], 0b111);
    EXPECT_EQ(c.codes[14], -1);  // unused values are not written
    std::array<std::uint32_t, 17> count{0, 1, 1, 2};
    EXPECT_EQ(c.len_count, count);
    EXPECT_EQ(c.first_code[1], 0u);
    EXPECT_EQ(c.first_code[2], 2u);
    EXPECT_EQ(c.first_code[3], 6u);
    EXPECT_EQ(c.first_code[4], 16u);  // defined even where no code has the length
    EXPECT_EQ(c.first_index[1], 0u);
    EXPECT_EQ(c.first_index[2], 1u);
    EXPECT_EQ(c.first_index[3], 2u);
    EXPECT_EQ(c.first_index[16], 4u);
    EXPECT_EQ(c.sorted, (std::vector<std::int32_t>{10, 11, 12, 13}));
}

TEST(HuffmanCode, SortedTokensByLengthThenValue) {
    len_table len(token_alphabet, 0);
    len[9] = 2;
    len[3] = 3;
    len[60000] = 1;
    len[1] = 3;
    canon c = make_canonical(len);
    EXPECT_EQ(c.sorted, (std::vector<std::int32_t>{60000, 9, 1, 3}));
    EXPECT_EQ(c.codes[60000], 0b0);
    EXPECT_EQ(c.codes[9], 0b10);
    EXPECT_EQ(c.codes[1], 0b110);
    EXPECT_EQ(c.codes[3], 0b111);
}

TEST(HuffmanCode, NoTokens) {
    std::int32_t distinct = -1;
    len_table len = lengths_of(std::vector<std::uint32_t>(token_alphabet, 0), &distinct);
    EXPECT_EQ(distinct, 0);
    EXPECT_EQ(len, len_table(token_alphabet, 0));
    canon c = make_canonical(len);
    EXPECT_EQ(c.len_count, (std::array<std::uint32_t, 17>{}));
    EXPECT_EQ(c.first_code, (std::array<std::uint32_t, 17>{}));
    EXPECT_EQ(c.sorted, std::vector<std::int32_t>{-7});
}

TEST(HuffmanCode, OneValueGetsLengthOneAndCodeZero) {
    for (std::uint32_t count : {1u, 1000u, 0xFFFFFFFFu}) {
        std::int32_t distinct = 0;
        len_table len = lengths_of(counts({{42, count}}), &distinct);
        EXPECT_EQ(distinct, 1);
        EXPECT_EQ(len[42], 1);
        EXPECT_EQ(kraft(len), 32768u);
        canon c = make_canonical(len);
        EXPECT_EQ(c.codes[42], 0);
        EXPECT_EQ(c.sorted, std::vector<std::int32_t>{42});
    }
}

// Each case lists (value, count) pairs and the expected (value, length,
// code) of every used value.
struct length_case {
    const char* name;
    std::vector<std::pair<int, std::uint32_t>> freq;
    std::vector<std::array<int, 3>> expect;
};

TEST(HuffmanCode, LengthsAndCodesOfSmallCountSets) {
    const std::vector<length_case> cases = {
        {"two equal counts: both length 1, the smaller value gets 0",
         {{9, 4}, {3, 4}},
         {{3, 1, 0b0}, {9, 1, 0b1}}},
        // Merge 0+1 into an internal node of frequency 2; then the leaves 2
        // and 3 (frequency 2) go before that node: a balanced tree.
        {"a leaf is merged before an internal node of equal frequency",
         {{0, 1}, {1, 1}, {2, 2}, {3, 2}},
         {{0, 2, 0b00}, {1, 2, 0b01}, {2, 2, 0b10}, {3, 2, 0b11}}},
        {"the token stream 0 1 0 0 4 2",
         {{0, 3}, {1, 1}, {4, 1}, {2, 1}},
         {{0, 1, 0b0}, {1, 3, 0b110}, {2, 3, 0b111}, {4, 2, 0b10}}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        std::vector<std::uint32_t> f(token_alphabet, 0);
        for (auto [v, c] : tc.freq) f[v] = c;
        std::int32_t distinct = 0;
        len_table len = lengths_of(f, &distinct);
        EXPECT_EQ(distinct, static_cast<std::int32_t>(tc.freq.size()));
        canon c = make_canonical(len);
        for (const auto& [v, l, code] : tc.expect) {
            EXPECT_EQ(len[v], l) << "value " << v;
            EXPECT_EQ(c.codes[v], code) << "value " << v;
        }
        for (int v = 0; v < 16; ++v) {
            if (!f[v]) {
                EXPECT_EQ(len[v], 0) << "value " << v;
            }
        }
    }
}

// Fibonacci counts over 24 values build a caterpillar tree: values 0 and 1
// at depth 23, value k >= 2 at depth 24 - k. Clamping puts values 0..8 at 16
// with K = 65534 + 9; the rarest value not yet at 16 is then lengthened, one
// bit at a time: value 9 (15 -> 16, K 65542), value 10 (14 -> 16, K 65539),
// value 11 (13 -> 14, K 65535), and the loop stops on an incomplete code.
TEST(HuffmanCode, FibonacciCountsAreLimitedToSixteenBits) {
    std::vector<std::uint32_t> f(token_alphabet, 0);
    std::uint32_t a = 1, b = 1;
    for (int v = 0; v < 24; ++v) {
        f[v * 1000 + 5] = a;
        std::uint32_t n = a + b;
        a = b;
        b = n;
    }
    len_table len = lengths_of(f);
    for (int v = 0; v < 24; ++v) {
        int expect = v <= 10 ? 16 : v == 11 ? 14 : 24 - v;
        EXPECT_EQ(len[v * 1000 + 5], expect) << "value index " << v;
    }
    EXPECT_EQ(kraft(len), 65535u);
}

TEST(HuffmanCode, LimitKeepsEveryLengthValidOnSteepCounts) {
    // Counts of log-uniform magnitude (1 .. 2^31) over many values: trees
    // far deeper than 16 before the limit.
    std::mt19937_64 rng(7);
    for (int trial = 0; trial < 20; ++trial) {
        std::vector<std::uint32_t> f(token_alphabet, 0);
        int n = 20 + static_cast<int>(rng() % 3000);
        for (int i = 0; i < n; ++i) {
            f[rng() % token_alphabet] = 1 + static_cast<std::uint32_t>(rng() >> (33 + rng() % 31));
        }
        std::int32_t distinct = 0;
        len_table len = lengths_of(f, &distinct);
        std::int32_t used = 0;
        for (std::uint32_t v = 0; v < token_alphabet; ++v) {
            ASSERT_EQ(len[v] != 0, f[v] != 0);
            ASSERT_LE(len[v], 16);
            used += f[v] != 0;
        }
        EXPECT_EQ(distinct, used);
        EXPECT_LE(kraft(len), 65536u);
    }
}

// Among equal counts the limit lengthens the lower value first. Tree: a
// chain of 13 leaves (counts 14 * 2^k) down to depth 13, under it the pair
// {900, 100} (count 3 each, depth 15) beside {23 (count 4, depth 15),
// 22 (count 2, depth 16), 20 and 21 (count 1, depth 17)}. Clamping 20 and 21
// leaves K = 65537; the list by count is 20, 21, 22, 100, 900, 23, ..., so
// after skipping the values at 16 the one unit comes off value 100.
TEST(HuffmanCode, LimitLengthensTheLowerOfEqualCountsFirst) {
    std::vector<std::uint32_t> f(token_alphabet, 0);
    f[20] = f[21] = 1;
    f[22] = 2;
    f[900] = f[100] = 3;
    f[23] = 4;
    for (int k = 0; k < 13; ++k) f[1000 + k] = 14u << k;
    len_table len = lengths_of(f);
    const std::pair<int, int> expect[] = {{20, 16}, {21, 16},  {22, 16},
                                          {23, 15}, {100, 16}, {900, 15}};
    for (auto [v, l] : expect) EXPECT_EQ(len[v], l) << "value " << v;
    for (int k = 0; k < 13; ++k) EXPECT_EQ(len[1000 + k], 13 - k) << "chain leaf " << k;
    EXPECT_EQ(kraft(len), 65536u);
}

TEST(HuffmanCode, AllValuesOnceEachGiveSixteenBitsEach) {
    std::int32_t distinct = 0;
    len_table len = lengths_of(std::vector<std::uint32_t>(token_alphabet, 1), &distinct);
    EXPECT_EQ(distinct, 65536);
    EXPECT_EQ(len, len_table(token_alphabet, 16));
    EXPECT_EQ(kraft(len), 65536u);
    canon c = make_canonical(len);
    EXPECT_EQ(c.len_count[16], 65536u);
    EXPECT_EQ(c.first_code[16], 0u);
    EXPECT_EQ(c.codes[0], 0);
    EXPECT_EQ(c.codes[65535], 65535);
    EXPECT_EQ(c.sorted[65535], 65535);
}

TEST(HuffmanCode, OverFullLengthsStillGetRunningCodes) {
    // A reader may be handed lengths with Kraft sum > 2^16: the assignment
    // runs on and codes no longer fit their lengths.
    len_table len(token_alphabet, 0);
    len[0] = len[1] = len[2] = 1;
    len[3] = 2;
    canon c = make_canonical(len);
    EXPECT_EQ(c.codes[0], 0);
    EXPECT_EQ(c.codes[1], 1);
    EXPECT_EQ(c.codes[2], 2);
    EXPECT_EQ(c.first_code[2], 6u);
    EXPECT_EQ(c.codes[3], 6);
    EXPECT_EQ(c.first_index[2], 3u);
    EXPECT_EQ(c.first_code[16], (6u + 1u) << 14);
}

TEST(CmpItems, PairDescAndU32Freq) {
    struct cmp_case {
        sort_item a, b;
        int pair_desc, u32_freq;
    };
    const cmp_case cases[] = {
        {{5, 9}, {3, 9}, 1, 0},             // equal keys: lower value first
        {{3, 9}, {5, 9}, -1, 0},            //
        {{1, 2}, {7, 4}, 1, -1},            // larger key first
        {{7, 4}, {1, 2}, -1, 1},            //
        {{4, 4}, {4, 4}, 0, 0},             //
        {{0, 0xFFFFFFFFu}, {0, 1}, -1, 1},  // unsigned keys
        {{0xFFFFFFFFu, 3}, {1, 3}, 1, 0},   // unsigned values
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cmp_pair_desc(c.a, c.b), c.pair_desc) << c.a.value << "," << c.a.key;
        EXPECT_EQ(cmp_u32_freq(c.a, c.b), c.u32_freq) << c.a.value << "," << c.a.key;
    }
}

// ---------------------------------------------------------------------------
// Decoding

// What the bit-serial decoder saw: the tokens before the first failure (up
// to the count asked for), the bits they took, and why it stopped short.
struct reference_result {
    std::uint64_t tokens = 0;
    std::uint64_t bits = 0;
    decode_status stop = decode_status::ok;  // truncated or bad_payload when it failed
};

// One bit at a time: the first length L whose L-bit value v satisfies
// first_code[L] <= v < first_code[L] + len_count[L].
reference_result reference_decode(const canon& c, const std::vector<std::uint8_t>& payload,
                                  std::uint64_t max, std::vector<token>* out) {
    reference_result r;
    const std::uint64_t bits = payload.size() * 8;
    out->clear();
    while (r.tokens < max) {
        std::uint64_t bit = r.bits;
        std::uint32_t code = 0;
        bool found = false;
        for (int l = 1; l <= 16 && !found; ++l) {
            if (bit == bits) {
                r.stop = decode_status::truncated;
                return r;
            }
            code = code * 2 + ((payload[bit / 8] >> (7 - bit % 8)) & 1);
            ++bit;
            if (code >= c.first_code[l] && code - c.first_code[l] < c.len_count[l]) {
                out->push_back(
                    static_cast<token>(c.sorted[c.first_index[l] + code - c.first_code[l]]));
                found = true;
            }
        }
        if (!found) {
            r.stop = decode_status::bad_payload;
            return r;
        }
        r.bits = bit;
        ++r.tokens;
    }
    return r;
}

decode_status decode(const canon& c, const std::vector<std::uint8_t>& payload, std::uint64_t count,
                     std::vector<token>* out, std::uint64_t* bits_used = nullptr) {
    // Exact-size heap copy, so that a read past the payload is caught by the
    // sanitizers.
    std::vector<std::uint8_t> exact(payload);
    out->assign(count, 0);
    std::uint64_t used = 0;
    const decode_status s =
        huff_decode_tokens(c.len_count.data(), c.first_code.data(), c.first_index.data(),
                           c.sorted.data(), exact.data(), exact.size(), out->data(), count, &used);
    if (bits_used) *bits_used = used;
    return s;
}

struct bit_sink {
    std::vector<std::uint8_t> bytes;
    std::uint64_t bits = 0;
    void put(std::uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) {
            if (bits % 8 == 0) bytes.push_back(0);
            bytes.back() |= static_cast<std::uint8_t>(((v >> i) & 1) << (7 - bits % 8));
            ++bits;
        }
    }
};

TEST(HuffmanDecode, AbcdStreamAndItsEnd) {
    len_table len(token_alphabet, 0);
    len[10] = 1;
    len[11] = 2;
    len[12] = 3;
    len[13] = 3;
    canon c = make_canonical(len);
    // 0 10 110 111, then seven zero pad bits that read as A.
    const std::vector<std::uint8_t> payload = {0x5B, 0x80};
    using enum decode_status;
    std::vector<token> out;
    std::uint64_t used = 0;
    ASSERT_EQ(decode(c, payload, 4, &out, &used), ok);
    EXPECT_EQ(out, (std::vector<token>{10, 11, 12, 13}));
    EXPECT_EQ(used, 9u);
    ASSERT_EQ(decode(c, payload, 11, &out, &used), ok);
    EXPECT_EQ(out[10], 10);
    EXPECT_EQ(used, 16u);
    EXPECT_EQ(decode(c, payload, 12, &out), truncated);  // needs a 17th bit
    ASSERT_EQ(decode(c, {0x03}, 6, &out), ok);           // six A, then 11 ...
    EXPECT_EQ(decode(c, {0x03}, 7, &out), truncated);    // ... is a cut C or D
    EXPECT_EQ(decode(c, {}, 1, &out), truncated);
    EXPECT_EQ(decode(c, {}, 0, &out, &used), ok);
    EXPECT_EQ(used, 0u);
}

TEST(HuffmanDecode, OneValueCostsOneZeroBitPerToken) {
    len_table len(token_alphabet, 0);
    len[500] = 1;
    canon c = make_canonical(len);
    std::vector<token> out;
    const std::vector<std::uint8_t> zeros(3, 0);
    ASSERT_EQ(decode(c, zeros, 24, &out), decode_status::ok);
    EXPECT_EQ(out, std::vector<token>(24, 500));
    EXPECT_EQ(decode(c, zeros, 25, &out), decode_status::truncated);
    // A 1 bit matches nothing, but only 16 bits tell that to a bit-serial
    // decoder: with 8 bits left it runs out first.
    EXPECT_EQ(decode(c, {0x00, 0x80}, 9, &out), decode_status::truncated);
    EXPECT_EQ(decode(c, {0x00, 0x80, 0x00}, 9, &out), decode_status::bad_payload);
}

TEST(HuffmanDecode, SixteenUnmatchedBitsFail) {
    // Lengths 1 and 16 only: 1 followed by 15 bits is a code only for the
    // one 16-bit value 1000...0; every other 16-bit pattern starting with 1
    // matches nothing, whatever follows.
    len_table len(token_alphabet, 0);
    len[1] = 1;
    len[2] = 16;
    canon c = make_canonical(len);
    ASSERT_EQ(c.first_code[16], 0x8000u);
    std::vector<token> out;
    ASSERT_EQ(decode(c, {0x80, 0x00, 0x00}, 9, &out), decode_status::ok);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(decode(c, {0x80, 0x01, 0x00, 0x00}, 1, &out), decode_status::bad_payload);
}

// Random length tables of every kind (built from counts, arbitrary lengths
// that are mostly over-full, and incomplete ones), decoded from valid,
// truncated and random payloads; the token counts probe the exact point of
// failure.
TEST(HuffmanDecode, MatchesBitSerialDecoderOnRandomTables) {
    std::mt19937_64 rng(12345);
    auto rnd = [&](std::uint64_t n) { return n ? rng() % n : 0; };
    const int sizes[] = {1, 2, 3, 5, 17, 300, 4000, 65536};

    for (int trial = 0; trial < 200; ++trial) {
        const int kind = trial % 4;
        const int m = sizes[rnd(std::size(sizes))];
        // Used values: either a dense low range or spread over the alphabet.
        std::vector<std::uint32_t> values;
        if (m == 65536 || rnd(2)) {
            std::uint32_t base = static_cast<std::uint32_t>(rnd(65536 - m + 1));
            for (int i = 0; i < m; ++i) values.push_back(base + i);
        } else {
            for (int i = 0; i < m; ++i) values.push_back(static_cast<std::uint32_t>(rnd(65536)));
        }

        len_table len(token_alphabet, 0);
        if (kind == 0 || kind == 3) {
            // From counts (complete); kind 3 then drops some values.
            std::vector<std::uint32_t> f(token_alphabet, 0);
            for (auto v : values) f[v] = 1 + static_cast<std::uint32_t>(rnd(1 + rnd(1u << 20)));
            len = lengths_of(f);
            if (kind == 3) {
                for (auto v : values) {
                    if (rnd(3) == 0) len[v] = 0;
                }
            }
        } else {
            // Arbitrary lengths in a random band: over-full or incomplete.
            int lo = 1 + static_cast<int>(rnd(16));
            int hi = lo + static_cast<int>(rnd(17 - lo));
            if (kind == 2) lo = hi = std::max(lo, 12);
            for (auto v : values) len[v] = static_cast<std::uint8_t>(lo + rnd(hi - lo + 1));
        }
        canon c = make_canonical(len);
        std::vector<std::uint32_t> used;
        for (std::uint32_t v = 0; v < token_alphabet; ++v) {
            if (len[v]) used.push_back(v);
        }

        for (int p = 0; p < 6; ++p) {
            std::vector<std::uint8_t> payload;
            if (p < 3 && !used.empty()) {
                // Tokens written with their codes, sometimes cut short.
                bit_sink w;
                std::uint64_t n = rnd(p == 0 ? 5000 : 40);
                for (std::uint64_t i = 0; i < n; ++i) {
                    std::uint32_t v = used[rnd(used.size())];
                    w.put(static_cast<std::uint32_t>(c.codes[v]), len[v]);
                }
                payload = w.bytes;
                if (p == 2) payload.resize(rnd(payload.size() + 1));
            } else {
                // Random bytes, with runs of 00 and FF to reach long codes.
                std::uint64_t n = rnd(p == 5 ? 600 : 24);
                for (std::uint64_t i = 0; i < n; ++i) {
                    std::uint64_t r = rnd(4);
                    payload.push_back(r == 0 ? 0x00 : r == 1 ? 0xFF : rnd(256));
                }
            }

            std::vector<token> ref;
            const reference_result whole = reference_decode(c, payload, ~std::uint64_t{0}, &ref);
            const std::uint64_t k = whole.tokens;
            std::vector<std::uint64_t> counts_to_try = {0, 1, k, k + 1, rnd(k + 2)};
            if (k > 0) counts_to_try.push_back(k - 1);
            for (std::uint64_t count : counts_to_try) {
                std::vector<token> out, ref_out;
                std::uint64_t bits_used = 0;
                const reference_result want = reference_decode(c, payload, count, &ref_out);
                const decode_status got = decode(c, payload, count, &out, &bits_used);
                ASSERT_EQ(got, want.stop)
                    << "trial " << trial << " payload " << p << " count " << count << " of " << k;
                if (got == decode_status::ok) {
                    ASSERT_EQ(bits_used, want.bits) << "trial " << trial << " count " << count;
                    ASSERT_TRUE(std::equal(out.begin(), out.end(), ref.begin()))
                        << "trial " << trial << " payload " << p << " count " << count;
                }
            }
        }
    }
}

}  // namespace
}  // namespace bitlex
