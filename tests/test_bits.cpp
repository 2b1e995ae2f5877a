// Bit writer, bits_append and the code width rule.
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

TEST(BitsAppend, JoinsAtAnUnalignedPosition) {
    std::uint8_t dst[4] = {0xA0, 0, 0, 0};  // 101
    const std::uint8_t src[2] = {0xC0, 0};  // 11
    bits_append(dst, 3, src, 2);
    EXPECT_EQ(dst[0], 0xB8);
    EXPECT_EQ(dst[1], 0x00);
}

TEST(BitsAppend, LongStringsAcrossBytes) {
    std::uint8_t dst[8] = {0xE0};                    // 111
    const std::uint8_t src[3] = {0xAB, 0xCD, 0x80};  // 17 bits
    bits_append(dst, 3, src, 17);
    // 111 10101011 11001101 1 -> 1111 0101 0111 1001 1011 0000
    EXPECT_EQ(dst[0], 0xF5);
    EXPECT_EQ(dst[1], 0x79);
    EXPECT_EQ(dst[2], 0xB0);
    EXPECT_EQ(dst[3], 0x00);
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
    std::uint8_t out[6] = {};
    bit_output o{out, 0, 0, 0};
    const std::uint8_t a[] = {0xFF, 0x00};  // 9 bits: 1111 1111 0
    const std::uint8_t b[] = {0xA5, 0xC0};  // 10 bits: 1010 0101 11
    bo_put(o, a, 9);
    bo_put(o, b, 10);
    bo_put(o, a, 8);
    EXPECT_EQ(bo_finish(o), 4u);
    // 11111111 01010010 11111111 11100000
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0x52);
    EXPECT_EQ(out[2], 0xFF);
    EXPECT_EQ(out[3], 0xE0);
}

}  // namespace
}  // namespace bitlex
