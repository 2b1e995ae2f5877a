// rANS coder: frequency scaling with its rounding rules, the byte-exact
// stream of the worked token stream, round trips, the decoder's refill rule
// checked against a plain reference loop, and the decoder's rank tables
// checked slot by slot against a table of every slot's owner.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "entropy/ans_coder.hpp"

namespace bitlex {
namespace {

using table = std::vector<std::uint32_t>;

table freq_of(const std::vector<token>& tokens) {
    table f(token_alphabet, 0);
    for (token t : tokens) ++f[t];
    return f;
}

table scale(const table& freq, std::uint64_t n) {
    table s(token_alphabet, 0xDEAD);  // garbage: every entry must be written
    ans_scale_freqs(freq.data(), n, s.data());
    return s;
}

table cum_of(const table& scaled) {
    table c(token_alphabet + 1);
    ans_cum_freq(scaled.data(), c.data());
    return c;
}

struct model {
    table scaled, cum;
    std::vector<std::uint16_t> slots;
};

// Every slot's owner, straight from the definition: value t owns the slots
// cum[t] .. cum[t] + scaled[t] - 1.
std::vector<std::uint16_t> owners_of(const table& scaled, const table& cum) {
    std::vector<std::uint16_t> owner(ans_total, 0);
    for (std::uint32_t t = 0; t < token_alphabet; ++t)
        std::fill(owner.begin() + cum[t], owner.begin() + cum[t] + scaled[t],
                  static_cast<std::uint16_t>(t));
    return owner;
}

model model_of(const std::vector<token>& tokens) {
    model m;
    m.scaled = scale(freq_of(tokens), tokens.size());
    m.cum = cum_of(m.scaled);
    m.slots = owners_of(m.scaled, m.cum);
    return m;
}

// The decoder's rank tables for a model.
struct ranks {
    std::vector<ans_sym> syms = std::vector<ans_sym>(ans_syms_len(token_alphabet));
    std::vector<token> values = std::vector<token>(token_alphabet);
    std::vector<std::uint16_t> buckets = std::vector<std::uint16_t>(ans_buckets);
};

ranks ranks_of(const table& scaled, const table& cum) {
    ranks r;
    ans_build_ranks(scaled.data(), cum.data(), r.syms.data(), r.values.data(), r.buckets.data());
    return r;
}

std::vector<std::uint8_t> encode(const model& m, const std::vector<token>& tokens) {
    std::vector<std::uint8_t> scratch(3 * tokens.size() + 16);
    std::uint64_t start = ans_encode(tokens.data(), tokens.size(), m.scaled.data(), m.cum.data(),
                                     scratch.data(), scratch.size());
    return std::vector<std::uint8_t>(scratch.begin() + static_cast<std::ptrdiff_t>(start),
                                     scratch.end());
}

std::vector<token> decode(const model& m, const std::vector<std::uint8_t>& stream,
                          std::uint64_t count) {
    std::vector<std::uint8_t> exact(stream);  // exact size: overreads are caught by ASan
    std::vector<token> out(count);
    ans_decode(exact.data(), exact.size(), count, m.scaled.data(), m.cum.data(), out.data());
    return out;
}

// ---------------------------------------------------------------------------

TEST(AnsCoder, WorkedTokenStreamIsByteExact) {
    const std::vector<token> tokens = {0, 1, 0, 0, 4, 2};
    model m = model_of(tokens);
    EXPECT_EQ(m.scaled[0], 524288u);
    EXPECT_EQ(m.scaled[1], 174763u);
    EXPECT_EQ(m.scaled[2], 174763u);
    EXPECT_EQ(m.scaled[3], 0u);
    EXPECT_EQ(m.scaled[4], 174762u);
    EXPECT_EQ(m.cum[0], 0u);
    EXPECT_EQ(m.cum[1], 524288u);
    EXPECT_EQ(m.cum[2], 699051u);
    EXPECT_EQ(m.cum[4], 873814u);
    EXPECT_EQ(m.cum[5], ans_total);
    EXPECT_EQ(m.cum[65536], ans_total);
    // Final state 229812874 = 0x0DB2AA8A, no renormalisation byte.
    const std::vector<std::uint8_t> stream = encode(m, tokens);
    EXPECT_EQ(stream, (std::vector<std::uint8_t>{0x8A, 0xAA, 0xB2, 0x0D}));
    // The state falls below 2^23 for the last tokens; the decoder gets them
    // right only because it stops refilling at the stream end.
    EXPECT_EQ(decode(m, stream, tokens.size()), tokens);
}

TEST(AnsCoder, OneDistinctValueKeepsTheStateAtZero) {
    for (std::uint64_t n : {1u, 2u, 1000u}) {
        std::vector<token> tokens(n, 31337);
        model m = model_of(tokens);
        EXPECT_EQ(m.scaled[31337], ans_total);
        EXPECT_EQ(encode(m, tokens), (std::vector<std::uint8_t>{0, 0, 0, 0}));
        EXPECT_EQ(decode(m, {0, 0, 0, 0}, n), tokens);
    }
}

TEST(AnsCoder, NoTokensGiveTheZeroState) {
    model m;
    m.scaled.assign(token_alphabet, 0);
    m.cum = cum_of(m.scaled);
    EXPECT_EQ(encode(m, {}), (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

TEST(AnsCoder, SlotsBelongToTheirOwners) {
    model m = model_of({0, 1, 0, 0, 4, 2});
    const ranks r = ranks_of(m.scaled, m.cum);
    const std::pair<std::uint32_t, token> probes[] = {{0, 0},      {524287, 0},       {524288, 1},
                                                      {699050, 1}, {699051, 2},       {873813, 2},
                                                      {873814, 4}, {ans_total - 1, 4}};
    for (auto [slot, owner] : probes) {
        EXPECT_EQ(m.slots[slot], owner) << "slot " << slot;
        EXPECT_EQ(r.values[ans_rank_of_slot(r.syms.data(), r.buckets.data(), slot)], owner)
            << "slot " << slot;
    }
}

// Frequency tables that stress the buckets: every value used, runs of
// frequency-1 values that put a whole bucket's worth of owners in one
// bucket (at the start, the middle and the end of the slots), one value
// owning everything, a value of frequency 1 beside one of 2^20 - 1, owners
// that begin exactly on and just after bucket starts. Every slot's owner
// found through the rank tables is the owner by definition.
TEST(AnsCoder, RankTablesFindEverySlotsOwner) {
    struct freq_case {
        const char* name;
        table scaled;
    };
    std::vector<freq_case> cases;
    auto add = [&](const char* name, auto fill) {
        table f(token_alphabet, 0);
        fill(f);
        cases.push_back({name, f});
    };
    add("all 65536 values, 16 each", [](table& f) { std::fill(f.begin(), f.end(), 16u); });
    add("one value owns all", [](table& f) { f[40000] = ans_total; });
    add("1 and 2^20 - 1", [](table& f) {
        f[0] = 1;
        f[65535] = ans_total - 1;
    });
    add("2^20 - 1 and 1", [](table& f) {
        f[0] = ans_total - 1;
        f[65535] = 1;
    });
    add("frequency-1 runs at start, middle, end", [](table& f) {
        // 3 * 8192 values of frequency 1 around two large ones.
        for (std::uint32_t t = 0; t < 8192; ++t) f[t] = 1;
        f[8192] = (ans_total - 3 * 8192) / 2;
        for (std::uint32_t t = 8193; t < 8193 + 8192; ++t) f[t] = 1;
        f[20000] = ans_total - 3 * 8192 - f[8192];
        for (std::uint32_t t = 65536 - 8192; t < 65536; ++t) f[t] = 1;
    });
    add("owners begin on and just after bucket starts", [](table& f) {
        // Frequencies cycling ans_bucket_slots - 1, 1, ans_bucket_slots + 1, ...
        std::uint32_t left = ans_total, t = 0;
        const std::uint32_t cycle[] = {ans_bucket_slots - 1, 1,
                                       ans_bucket_slots + 1, 2,
                                       ans_bucket_slots,     3 * ans_bucket_slots - 3};
        for (; left > 0 && t < token_alphabet; ++t) {
            const std::uint32_t w = std::min(left, cycle[t % 6]);
            f[t] = w;
            left -= w;
        }
        f[t - 1] += left;
    });
    std::mt19937_64 rng(7);
    add("random spread", [&](table& f) {
        std::uint32_t left = ans_total;
        for (std::uint32_t t = 0; t < token_alphabet && left > 0; t += 1 + rng() % 5) {
            const std::uint32_t w =
                std::min<std::uint32_t>(left, 1 + rng() % (rng() % 3 ? 8 : 400));
            f[t] = w;
            left -= w;
        }
        f[65535] += left;
    });
    for (const freq_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint64_t sum = 0;
        for (std::uint32_t f : c.scaled) sum += f;
        ASSERT_EQ(sum, ans_total);
        const table cum = cum_of(c.scaled);
        const std::vector<std::uint16_t> owner = owners_of(c.scaled, cum);
        const ranks r = ranks_of(c.scaled, cum);
        for (std::uint32_t slot = 0; slot < ans_total; ++slot) {
            const std::uint32_t k = ans_rank_of_slot(r.syms.data(), r.buckets.data(), slot);
            ASSERT_EQ(r.values[k], owner[slot]) << "slot " << slot;
            ASSERT_EQ(r.syms[k].cum, cum[owner[slot]]) << "slot " << slot;
            ASSERT_EQ(r.syms[k].freq, c.scaled[owner[slot]]) << "slot " << slot;
        }
    }
}

// Each case gives (value, count) pairs and the expected scaled frequency of
// each value.
struct scale_case {
    const char* name;
    std::vector<std::pair<token, std::uint32_t>> counts;
    std::vector<std::pair<token, std::uint32_t>> expect;
};

TEST(AnsScale, RoundingRules) {
    const std::uint32_t big = (1u << 21) + 2;
    const std::vector<scale_case> cases = {
        {"worked stream: equal remainders, the deficit goes to the lower values",
         {{0, 3}, {1, 1}, {2, 1}, {4, 1}},
         {{0, 524288}, {1, 174763}, {2, 174763}, {4, 174762}}},
        {"tokens 0 1 0: remainders 2 and 1, the larger remainder gets the unit",
         {{0, 2}, {1, 1}},
         {{0, 699051}, {1, 349525}}},
        {"the larger remainder wins over the lower value",
         {{9, 2}, {4, 1}},
         {{9, 699051}, {4, 349525}}},
        {"three equal remainders: only the lowest value is raised",
         {{7, 1}, {40000, 1}, {2, 1}},
         {{2, 349526}, {7, 349525}, {40000, 349525}}},
        {"rare values raised to 1 overfill: the frequent value pays",
         {{5, big - 2}, {6, 1}, {7, 1}},
         {{5, 1048574}, {6, 1}, {7, 1}}},
        // N = 2^21 + 3: each large value scales to 524287, the rare ones to
        // 1, so S = 2^20 + 1 and the lower of the two largest pays.
        {"excess off the largest frequency, the lower value first",
         {{9, 1u << 20}, {5, 1u << 20}, {1, 1}, {2, 1}, {3, 1}},
         {{5, 524286}, {9, 524287}, {1, 1}, {2, 1}, {3, 1}}},
        {"exact fit needs no correction",
         {{0, 1u << 19}, {65535, 1u << 19}},
         {{0, 524288}, {65535, 524288}}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        table f(token_alphabet, 0);
        std::uint64_t n = 0;
        for (auto [v, c] : tc.counts) {
            f[v] = c;
            n += c;
        }
        table s = scale(f, n);
        std::uint64_t sum = 0;
        for (std::uint32_t t = 0; t < token_alphabet; ++t) {
            sum += s[t];
            if (!f[t]) {
                ASSERT_EQ(s[t], 0u) << "unused value " << t;
            }
        }
        EXPECT_EQ(sum, ans_total);
        for (auto [v, e] : tc.expect) EXPECT_EQ(s[v], e) << "value " << v;
    }
}

TEST(AnsScale, ExcessWalksDownTheLargestFrequencies) {
    // 65000 values of count 1 and 20 values of about 800000 each: N is
    // about 2^24, so the rare values round to 0 and are raised to 1,
    // overfilling the total by 60760. The largest frequency (52347, values
    // 4, 9, 14, 19) pays first, the lower value first: value 4 drops to 1,
    // value 9 pays the remaining 8414, the rest keep their share.
    table f(token_alphabet, 0);
    std::uint64_t n = 0;
    for (std::uint32_t t = 0; t < 20; ++t) n += f[t] = 800000 + 1000 * (t % 5);
    for (std::uint32_t t = 500; t < 65500; ++t) n += f[t] = 1;
    table s = scale(f, n);
    const std::uint32_t share[5] = {52086, 52152, 52217, 52282, 52347};
    for (std::uint32_t t = 0; t < 20; ++t) {
        std::uint32_t expect = t == 4 ? 1 : t == 9 ? 52347 - 8414 : share[t % 5];
        EXPECT_EQ(s[t], expect) << "value " << t;
    }
    for (std::uint32_t t = 500; t < 65500; ++t) ASSERT_EQ(s[t], 1u);
}

// Random streams of several sizes and skews survive the round trip.
TEST(AnsCoder, RoundTripsRandomStreams) {
    std::mt19937_64 rng(99);
    const std::uint64_t sizes[] = {1, 2, 7, 100, 5000, 200000};
    for (std::uint64_t n : sizes) {
        for (int skew = 0; skew < 4; ++skew) {
            std::vector<token> tokens(n);
            for (auto& t : tokens) {
                switch (skew) {
                    case 0:
                        t = static_cast<token>(rng() % 3);
                        break;  // tiny alphabet
                    case 1:
                        t = static_cast<token>(rng());
                        break;  // whole alphabet
                    case 2:
                        t = rng() % 10000 ? 7 : static_cast<token>(rng());
                        break;  // one value
                    default:    // log-uniform: a geometric spread of frequencies
                        t = static_cast<token>(rng() >> (48 + rng() % 16));
                }
            }
            SCOPED_TRACE(testing::Message() << "n " << n << " skew " << skew);
            model m = model_of(tokens);
            const std::vector<std::uint8_t> stream = encode(m, tokens);
            ASSERT_LE(stream.size(), 3 * n + 4);
            ASSERT_EQ(decode(m, stream, n), tokens);
        }
    }
}

// Plain decoder: the refill rule one byte at a time.
std::vector<token> reference_decode(const model& m, const std::vector<std::uint8_t>& s,
                                    std::uint64_t count) {
    std::uint32_t x = s[0] | s[1] << 8 | s[2] << 16 | std::uint32_t{s[3]} << 24;
    std::uint64_t pos = 4;
    std::vector<token> out;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint32_t slot = x % ans_total;
        token t = m.slots[slot];
        out.push_back(t);
        x = m.scaled[t] * (x / ans_total) + slot - m.cum[t];
        while (x < ans_lower_bound && pos < s.size()) x = x * 256 + s[pos++];
    }
    return out;
}

// Arbitrary streams (cut short, too long, or random, with runs of zero bytes
// that keep the state at 0) decode exactly as the plain refill loop does.
TEST(AnsCoder, DecoderRefillMatchesReferenceOnArbitraryStreams) {
    std::mt19937_64 rng(4242);
    for (int trial = 0; trial < 80; ++trial) {
        std::vector<token> tokens(1 + rng() % 3000);
        const int alphabet = 1 + static_cast<int>(rng() % 300);
        for (auto& t : tokens) t = static_cast<token>(rng() % (1 + rng() % alphabet));
        model m = model_of(tokens);
        std::vector<std::uint8_t> stream = encode(m, tokens);
        switch (trial % 4) {
            case 0:
                break;
            case 1:
                stream.resize(4 + rng() % (stream.size() - 3));
                break;  // cut short
            case 2:
                stream.resize(stream.size() + 1 + rng() % 20, static_cast<std::uint8_t>(rng()));
                break;  // trailing bytes
            default:
                for (auto& b : stream) b = rng() % 3 ? 0 : static_cast<std::uint8_t>(rng());
        }
        const std::uint64_t count = tokens.size() + rng() % 50;
        ASSERT_EQ(decode(m, stream, count), reference_decode(m, stream, count))
            << "trial " << trial;
        if (trial % 4 == 0) {
            ASSERT_EQ(decode(m, stream, tokens.size()), tokens) << "trial " << trial;
        }
    }
}

}  // namespace
}  // namespace bitlex
