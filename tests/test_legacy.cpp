// The legacy codec: exact container bytes, round trips, every reject reason.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "core/coding_options.hpp"
#include "legacy/legacy_codec.hpp"
#include "status_print.hpp"
#include "test_data.hpp"

namespace bitlex {
namespace {

using test::bytes;
constexpr round_profile P = profile_r4;

// The legacy writer's options are the first five: width, lmax, comp, var,
// reset. The final dictionary (its counters) goes to d when given.
bytes compress(const bytes& in, const coding_options& o, dict_state<P>* d = nullptr) {
    const written_container<P> w = compress_mem<P>(in.data(), in.size(), codec_params_of<P>(o));
    if (d) *d = *w.dict;
    return bytes(w.data(), w.data() + w.len);
}

// Decodes into result; returns the reader's result.
decode_status decompress_status(const bytes& c, bytes& result) {
    const decoded d = decompress_mem<P>(c.data(), c.size());
    if (d.ok()) result.assign(d.data(), d.data() + d.len);
    return d.status;
}

// Decodes; returns false on a rejected container.
bool decompress(const bytes& c, bytes& result) {
    return decompress_status(c, result) == decode_status::ok;
}

TEST(Legacy, WorkedExampleIsExact) {
    dict_state<P> d;
    bytes c = compress({0x41}, {16, 128, 1, 1, 0}, &d);
    const bytes expect = {'B', 'L', 'X', 'D', 0x10, 0x03, 0x80, 0x00, 0x08,
                          0,   0,   0,   0,   0,    0,    0,    0x20, 0x88};
    EXPECT_EQ(c, expect);
    EXPECT_EQ(d.counters.tokens, 6u);
    EXPECT_EQ(d.dict_entries, 7u);
    dict_free(d);
    bytes back;
    ASSERT_TRUE(decompress(c, back));
    EXPECT_EQ(back, bytes{0x41});
}

TEST(Legacy, EmptyInputIsAHeaderOnly) {
    bytes c = compress({}, {16, 128, 1, 1, 0});
    EXPECT_EQ(c.size(), 16u);
    bytes back{1};
    ASSERT_TRUE(decompress(c, back));
    EXPECT_TRUE(back.empty());
}

TEST(Legacy, WidthOneWritesTheInputBitsThemselves) {
    const bytes in = {0x5A, 0xC3};
    for (int var = 0; var < 2; ++var) {
        bytes c = compress(in, {1, 128, 1, var, 0});
        ASSERT_EQ(c.size(), 18u);
        EXPECT_EQ(c[16], 0x5A);
        EXPECT_EQ(c[17], 0xC3);
    }
}

TEST(Legacy, PlainModeResetsOneCodeLate) {
    dict_state<P> d;
    bytes in = test::make_prose(5000);
    bytes c = compress(in, {4, 128, 0, 1, 1}, &d);
    EXPECT_GT(d.counters.resets, 10u);
    dict_free(d);
    bytes back;
    ASSERT_TRUE(decompress(c, back));
    EXPECT_EQ(back, in);
}

TEST(Legacy, FrozenDictionaryWithoutReset) {
    dict_state<P> d;
    bytes in = test::make_prose(3000);
    compress(in, {6, 128, 1, 1, 0}, &d);
    EXPECT_EQ(d.dict_entries, d.dict_cap);
    EXPECT_EQ(d.counters.resets, 0u);
    dict_free(d);
}

// Every width, both entry forms, var and reset on and off, lmax small and large.
class LegacyRoundTrip : public ::testing::TestWithParam<std::tuple<int, int, int, int, int>> {};

TEST_P(LegacyRoundTrip, SmallInputs) {
    auto [width, comp, var, reset, lmax] = GetParam();
    const bytes inputs[] = {{},
                            {0x00},
                            {0xFF, 0xFF},
                            test::make_prose(3000),
                            test::make_random(700),
                            test::make_executable(4000)};
    for (const bytes& in : inputs) {
        bytes back;
        ASSERT_TRUE(decompress(compress(in, {width, lmax, comp, var, reset}), back));
        ASSERT_EQ(back, in) << "size " << in.size();
    }
}

INSTANTIATE_TEST_SUITE_P(AllWidths, LegacyRoundTrip,
                         ::testing::Combine(::testing::Range(1, 17), ::testing::Values(0, 1),
                                            ::testing::Values(0, 1), ::testing::Values(0, 1),
                                            ::testing::Values(2, 1024)));

TEST(LegacyRoundTripLarge, SeveralMegabytes) {
    const bytes inputs[] = {test::make_prose(3 << 20), test::make_executable(2 << 20),
                            test::make_random(1 << 20)};
    const coding_options opts[] = {{16, 128, 1, 1, 0}, {12, 64, 0, 1, 1}, {16, 1024, 1, 0, 1}};
    for (const bytes& in : inputs)
        for (const coding_options& o : opts) {
            bytes back;
            ASSERT_TRUE(decompress(compress(in, o), back));
            ASSERT_TRUE(back == in);
        }
}

// Reject reasons, each from a valid container changed in one field.
TEST(LegacyReader, RejectsEveryDefect) {
    using enum decode_status;
    const bytes in = test::make_prose(200);
    const bytes good = compress(in, {9, 128, 1, 1, 0});
    const bytes plain = compress(in, {9, 128, 0, 0, 0});
    // The worked example: 14 code bits, so its last byte has 2 padding bits.
    const bytes example = compress({0x41}, {16, 128, 1, 1, 0});
    struct mutation {
        const char* what;
        bytes c;
        decode_status why;
    };
    auto with = [](bytes c, std::size_t at, std::uint8_t v) {
        c[at] = v;
        return c;
    };
    auto plus = [](bytes c, const bytes& more) {
        c.insert(c.end(), more.begin(), more.end());
        return c;
    };
    std::vector<mutation> cases = {
        {"empty file", {}, truncated},
        {"magic alone", bytes(good.begin(), good.begin() + 4), truncated},
        {"shorter than the header", bytes(good.begin(), good.begin() + 15), truncated},
        {"wrong magic", with(good, 3, 'H'), bad_magic},
        {"two bytes of another magic", {'B', 'X'}, bad_magic},
        {"width 0", with(good, 4, 0), bad_header},
        {"width 17", with(good, 4, 17), bad_header},
        {"lmax 0", with(with(good, 6, 0), 7, 0), bad_header},
        {"lmax 1025", with(with(good, 6, 0x01), 7, 0x04), bad_header},
        {"nbits no whole number of bytes", with(good, 8, static_cast<std::uint8_t>(good[8] + 1)),
         bad_header},
        {"codes run out", bytes(good.begin(), good.end() - 3), truncated},
        {"the last byte missing", bytes(example.begin(), example.end() - 1), truncated},
        {"nbits past the codes", with(good, 9, 0x40), truncated},
        // nbits 1600 becomes 1592: the last string no longer fits.
        {"strings exceed nbits", with(good, 8, static_cast<std::uint8_t>(good[8] - 8)), bad_token},
        {"a byte after the codes", plus(good, {0x00}), trailing_data},
        {"bytes after the codes", plus(good, {0xAB, 0xCD}), trailing_data},
        {"nbits 0 with codes", with(example, 8, 0), trailing_data},
        {"a padding bit set", with(example, 17, static_cast<std::uint8_t>(example[17] | 0x01)),
         bad_payload},
    };
    // Composite form: a code at dict_entries. The first code takes 1 bit with
    // var on, so the second code (2 bits) is set to 3 = 11 while dict_entries is 2.
    {
        bytes c = compress({0x00}, {16, 128, 1, 1, 0});
        c[16] = static_cast<std::uint8_t>((c[16] & 0x80) | 0x60);
        cases.push_back({"composite code not yet defined", c, bad_token});
    }
    // Plain form with var off: first code 2 (= dict_entries) has no previous code.
    {
        bytes c = compress({0x00}, {9, 128, 0, 0, 0});
        c[16] = 0x01;  // 000000010 -> code 2
        c[17] = static_cast<std::uint8_t>(c[17] & 0x7F);
        cases.push_back({"plain code being defined without a previous code", c, bad_token});
        bytes c3 = compress({0x00}, {9, 128, 0, 0, 0});
        c3[16] = 0x01;
        c3[17] = static_cast<std::uint8_t>(c3[17] | 0x80);  // code 3 > dict_entries
        cases.push_back({"plain code above dict_entries", c3, bad_token});
    }
    // Plain form: the code being defined when the previous entry is lmax long.
    {
        bytes c = compress({0x00}, {9, 1, 0, 0, 0});      // lmax 1: every code is 0
        c[17] = static_cast<std::uint8_t>(c[17] | 0x40);  // second code 000000010 = 2
        cases.push_back({"plain code being defined at lmax", c, bad_token});
    }
    for (const auto& m : cases) {
        bytes back;
        EXPECT_EQ(decompress_status(m.c, back), m.why) << m.what;
    }
    bytes back;
    EXPECT_TRUE(decompress(plain, back));
    EXPECT_EQ(back, in);
}

TEST(LegacyReader, IgnoresUnknownFlagBits) {
    const bytes in = test::make_prose(500);
    bytes c = compress(in, {12, 128, 1, 1, 0});
    c[5] = static_cast<std::uint8_t>(c[5] | 0xF8);
    bytes back;
    ASSERT_TRUE(decompress(c, back));
    EXPECT_EQ(back, in);
}

TEST(LegacyReader, HugeNbitsFailsWithoutTouchingMemory) {
    bytes c = compress({0x41}, {16, 128, 1, 1, 0});
    for (int i = 8; i < 16; ++i) c[i] = 0xFF;  // 2^64 - 1 bits: ceil without overflow
    bytes back;
    try {
        EXPECT_FALSE(decompress(c, back));
    } catch (const std::bad_alloc&) {
        SUCCEED();  // the allocation of 2^61 bytes is refused: "out of memory"
    }
}

}  // namespace
}  // namespace bitlex
