// Bit writer, word-wide appends and output assembly, and the code width rule.
#include <gtest/gtest.h>

#include <vector>

#include "core/bit_output.hpp"
#include "core/bit_writer.hpp"
#include "core/bits.hpp"

namespace bitlex {
namespace {

std::vector<std::uint8_t> finish(bit_writer& w) {
    bw_finish(w);
    std::vector<std::uint8_t> v(w.data, w.data + w.len);
    bw_release(w);
    return v;
}

TEST(BitWriter, PacksMsbFirstAndPadsTheLastByte) {
    bit_writer w;
    bw_init(w);
    bw_put(w, 5, 3);
    bw_put(w, 1, 1);
    bw_put(w, 255, 8);
    EXPECT_EQ(finish(w), (std::vector<std::uint8_t>{0xBF, 0xF0}));
}

TEST(BitWriter, ZeroWidthIsNothingAndWideValuesAreCut) {
    bit_writer w;
    bw_init(w);
    bw_put(w, 0xFFFF, 0);
    bw_put(w, 0x1F3, 4);  // only 0011 is written
    bw_put(w, 0xFFFFFFFFu, 32);
    bw_put(w, 0, 4);
    EXPECT_EQ(finish(w), (std::vector<std::uint8_t>{0x3F, 0xFF, 0xFF, 0xFF, 0xF0}));
}

TEST(BitWriter, GrowsFromATinyBuffer) {
    bit_writer w;
    bw_init(w, 1);
    for (int i = 0; i < 100000; ++i) bw_put(w, static_cast<std::uint32_t>(i), 13);
    auto v = finish(w);
    ASSERT_EQ(v.size(), (100000u * 13 + 7) / 8);
    // Read back value 54321 (written at bit 54321 * 13).
    std::uint64_t bit = 54321ull * 13, x = 0;
    for (int i = 0; i < 13; ++i) x = x * 2 + bit_at(v.data(), bit + i);
    EXPECT_EQ(x, 54321u & 0x1FFF);
}

// A table of codes written by bw_put_table is the same bit string as the
// codes written one by one, for a growing writer and for one with a sink
// (whose buffer fills many times over), from an unaligned start.
TEST(BitWriter, TableRunEqualsOneByOnePuts) {
    std::vector<std::int32_t> codes(300);
    std::vector<std::uint8_t> lens(300);
    std::uint64_t x = 7;
    for (std::size_t v = 0; v < codes.size(); ++v) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        lens[v] = static_cast<std::uint8_t>(1 + (x >> 33) % 16);
        codes[v] = static_cast<std::int32_t>((x >> 40) & ((1u << lens[v]) - 1));
    }
    std::vector<std::uint16_t> values(20000);
    for (auto& v : values) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        v = static_cast<std::uint16_t>((x >> 35) % codes.size());
    }
    bit_writer one;
    bw_init(one);
    bw_put(one, 5, 3);
    for (std::uint16_t v : values) bw_put(one, static_cast<std::uint32_t>(codes[v]), lens[v]);
    bw_put(one, 1, 1);
    const std::vector<std::uint8_t> want = finish(one);

    bit_writer grown;
    bw_init(grown, 1);
    bw_put(grown, 5, 3);
    bw_put_table(grown, values.data(), values.size(), codes.data(), lens.data());
    bw_put(grown, 1, 1);
    EXPECT_EQ(finish(grown), want);

    std::vector<std::uint8_t> got;
    byte_sink sink{[](void* c, const std::uint8_t* b, std::uint64_t n) {
                       static_cast<std::vector<std::uint8_t>*>(c)->insert(
                           static_cast<std::vector<std::uint8_t>*>(c)->end(), b, b + n);
                   },
                   &got};
    bit_writer sunk;
    bw_init(sunk, writer_batch_bytes, &sink);
    bw_put(sunk, 5, 3);
    for (int k = 0; k < 8; ++k)  // 8 x 20000 codes: more than the buffer holds
        bw_put_table(sunk, values.data(), values.size(), codes.data(), lens.data());
    bw_finish(sunk);
    bw_flush(sunk);
    bw_release(sunk);
    bit_writer many;
    bw_init(many);
    bw_put(many, 5, 3);
    for (int k = 0; k < 8; ++k)
        for (std::uint16_t v : values) bw_put(many, static_cast<std::uint32_t>(codes[v]), lens[v]);
    EXPECT_EQ(got, finish(many));
}

// Bit i of a string, and a string of n random bits padded with zero bytes as
// the decoders' rows are.
unsigned bit_of(const std::vector<std::uint8_t>& v, std::uint64_t i) {
    return bit_at(v.data(), i);
}

std::vector<std::uint8_t> random_bits(std::uint64_t& x, std::uint32_t n, std::size_t room) {
    std::vector<std::uint8_t> v(room, 0);
    for (std::uint32_t i = 0; i < n; ++i) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        if (x >> 63) v[i / 8] |= static_cast<std::uint8_t>(0x80u >> (i % 8));
    }
    return v;
}

TEST(BitsAppend, JoinsAtAnUnalignedPosition) {
    std::uint8_t dst[24] = {0xA0};       // 101
    const std::uint8_t src[8] = {0xC0};  // 11
    bits_append_words(dst, 3, src, 2);
    EXPECT_EQ(dst[0], 0xB8);
    EXPECT_EQ(dst[1], 0x00);
}

// Every shift and lengths across word boundaries, against a bit-by-bit
// join; the bytes past the joined string stay zero.
TEST(BitsAppend, MatchesBitByBitJoinAtEveryOffset) {
    std::uint64_t x = 12345;
    for (std::uint32_t dst_bits : {0u, 1u, 7u, 8u, 13u, 63u, 64u, 65u, 127u, 200u}) {
        for (std::uint32_t src_bits : {1u, 2u, 8u, 9u, 57u, 63u, 64u, 65u, 128u, 129u, 300u}) {
            const std::size_t room = (dst_bits + src_bits) / 8 + 8 * ((src_bits + 63) / 64) + 16;
            std::vector<std::uint8_t> dst = random_bits(x, dst_bits, room);
            const std::vector<std::uint8_t> src = random_bits(x, src_bits, room);
            std::vector<std::uint8_t> want = dst;
            for (std::uint32_t i = 0; i < src_bits; ++i)
                if (bit_of(src, i))
                    want[(dst_bits + i) / 8] |=
                        static_cast<std::uint8_t>(0x80u >> ((dst_bits + i) % 8));
            bits_append_words(dst.data(), dst_bits, src.data(), src_bits);
            EXPECT_EQ(dst, want) << dst_bits << " + " << src_bits;
        }
    }
}

TEST(CodeWidth, GrowsWithTheCodeCountAndStopsAtW) {
    const int expect[] = {1, 2, 2, 3, 3, 3, 3, 4};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(code_width(k, 16, 1), expect[k]) << k;
    EXPECT_EQ(code_width(1000000, 16, 1), 16);
    EXPECT_EQ(code_width(65534, 16, 1), 16);  // 2^16 >= 65536
    EXPECT_EQ(code_width(65533, 16, 1), 16);
    EXPECT_EQ(code_width(32766, 16, 1), 15);
    EXPECT_EQ(code_width(3, 2, 1), 2);
    EXPECT_EQ(code_width(12345, 1, 1), 1);
    EXPECT_EQ(code_width(0, 9, 0), 9);
}

TEST(BitOutput, MixesAlignedCopiesAndShiftedBits) {
    std::uint8_t out[4 + output_slack] = {};
    bit_output o{out, 0};
    const std::uint8_t a[8] = {0xFF, 0x00};  // 9 bits: 1111 1111 0
    const std::uint8_t b[8] = {0xA5, 0xC0};  // 10 bits: 1010 0101 11
    bo_put(o, a, 9);
    bo_put(o, b, 10);
    bo_put(o, a, 8);
    EXPECT_EQ(bo_finish(o), 4u);
    // 11111111 01010010 11111111 11100000
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0x52);
    EXPECT_EQ(out[2], 0xFF);
    EXPECT_EQ(out[3], 0xE0);
    for (std::size_t i = 4; i < sizeof out; ++i) EXPECT_EQ(out[i], 0) << i;
}

// Strings and whole bytes of many lengths in a row, at every bit position,
// against bit-by-bit assembly; the slack stays zero and the byte source is
// read no further than its length.
TEST(BitOutput, StringsAndBytesMatchBitByBitAssembly) {
    std::uint64_t x = 99;
    const std::uint32_t lens[] = {1, 3, 8, 17, 64, 65, 7, 128, 129, 1024, 2, 63};
    std::vector<std::uint8_t> want_bits;
    std::vector<std::vector<std::uint8_t>> strings;
    for (std::uint32_t len : lens) {
        strings.push_back(random_bits(x, len, 8 * ((len + 63) / 64)));
        for (std::uint32_t i = 0; i < len; ++i) want_bits.push_back(bit_of(strings.back(), i));
    }
    std::vector<std::uint8_t> bytes = random_bits(x, 8 * 21, 21);
    for (std::uint32_t n : {1u, 8u, 21u, 9u}) {
        for (std::uint32_t i = 0; i < 8 * n; ++i) want_bits.push_back(bit_of(bytes, i));
        strings.push_back({});
    }
    const std::uint64_t total = want_bits.size();
    std::vector<std::uint8_t> out((total + 7) / 8 + output_slack, 0);
    bit_output o{out.data(), 0};
    for (std::size_t k = 0; k < std::size(lens); ++k) bo_put(o, strings[k].data(), lens[k]);
    for (std::uint32_t n : {1u, 8u, 21u, 9u}) {
        std::vector<std::uint8_t> exact(bytes.begin(), bytes.begin() + n);  // no byte past n
        bo_put_bytes(o, exact.data(), n);
    }
    ASSERT_EQ(bo_finish(o), (total + 7) / 8);
    for (std::uint64_t i = 0; i < total; ++i) ASSERT_EQ(bit_of(out, i), want_bits[i]) << i;
    for (std::uint64_t i = total; i < 8 * out.size(); ++i) ASSERT_EQ(bit_of(out, i), 0u) << i;
}

// Whole bytes after every partial byte (0..7 bits): runs shorter than a
// word, of a word, and longer, against bit-by-bit assembly.
TEST(BitOutput, BytesAfterEveryPartialByte) {
    std::uint64_t x = 7;
    const std::vector<std::uint8_t> bytes = random_bits(x, 8 * 23, 23);
    for (std::uint32_t r = 0; r < 8; ++r) {
        const std::vector<std::uint8_t> lead = random_bits(x, r, 8);  // zero past r bits
        for (std::uint32_t n : {1u, 7u, 8u, 9u, 16u, 23u}) {
            SCOPED_TRACE(testing::Message() << r << " bits, then " << n << " bytes");
            std::vector<std::uint8_t> out(n + 1 + output_slack, 0);
            bit_output o{out.data(), 0};
            if (r) bo_put(o, lead.data(), r);
            std::vector<std::uint8_t> exact(bytes.begin(), bytes.begin() + n);  // no byte past n
            bo_put_bytes(o, exact.data(), n);
            ASSERT_EQ(o.bitpos, r + 8u * n);
            for (std::uint32_t i = 0; i < r; ++i) ASSERT_EQ(bit_of(out, i), bit_of(lead, i)) << i;
            for (std::uint32_t i = 0; i < 8 * n; ++i)
                ASSERT_EQ(bit_of(out, r + i), bit_of(bytes, i)) << i;
            for (std::uint64_t i = r + 8 * n; i < 8 * out.size(); ++i)
                ASSERT_EQ(bit_of(out, i), 0u) << i;
        }
    }
}

}  // namespace
}  // namespace bitlex
