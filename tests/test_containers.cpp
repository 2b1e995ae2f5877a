// Huffman and ANS containers: exact bytes, round trips across options and
// inputs, and every reject reason of the readers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "codec_helpers.hpp"

namespace bitlex {
namespace {

using namespace test;

constexpr round_profile R4 = profile_r4;

bytes hex_header(char layout, char kind) {
    return {'B', 'L', static_cast<std::uint8_t>(layout), static_cast<std::uint8_t>(kind)};
}

TEST(Containers, HuffmanWorkedExample) {
    written<R4> w = write<R4>(coder::huff, {0x41}, {});
    bytes expect = hex_header('X', 'H');
    const bytes rest = {0x10, 0x03, 0x80, 0x00, 8, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0,    0,
                        0,    0,    0,    0,    4, 0, 0, 1, 0, 3, 0, 3, 1, 2, 0x62, 0xE0};
    expect.insert(expect.end(), rest.begin(), rest.end());
    EXPECT_EQ(w.c, expect);
    EXPECT_EQ(w.table_bytes, 8u);
    EXPECT_EQ(w.distinct, 4);
    EXPECT_EQ(std::to_string(w.entropy).substr(0, 6), "1.7924");  // prints as 1.7925
    char printed[16];
    std::snprintf(printed, sizeof printed, "%.4f", w.entropy);
    EXPECT_STREQ(printed, "1.7925");
    bytes back;
    ASSERT_TRUE(read<R4>(coder::huff, w.c, back));
    EXPECT_EQ(back, bytes{0x41});
}

TEST(Containers, AnsWorkedExample) {
    written<R4> w = write<R4>(coder::ans, {0x41}, {});
    bytes expect = hex_header('X', 'A');
    const bytes rest = {0x10, 0x03, 0x80, 0x00, 8,    0,    0,    0,    0,    0,    0,
                        0,    6,    0,    0,    0,    0,    0,    0,    0,    4,    0,
                        0x00, 0x80, 0x80, 0x20, 0x00, 0xAB, 0xD5, 0x0A, 0x00, 0xAB, 0xD5,
                        0x0A, 0x01, 0xAA, 0xD5, 0x0A, 0x8A, 0xAA, 0xB2, 0x0D};
    expect.insert(expect.end(), rest.begin(), rest.end());
    EXPECT_EQ(w.c, expect);
    EXPECT_EQ(w.c.size(), 46u);
    EXPECT_EQ(w.table_bytes, 16u);
    EXPECT_EQ(w.distinct, 4);
    bytes back;
    ASSERT_TRUE(read<R4>(coder::ans, w.c, back));
    EXPECT_EQ(back, bytes{0x41});
}

TEST(Containers, EmptyInputs) {
    codec_params<R4> lit;
    lit.lit = 8;
    struct example {
        coder k;
        codec_params<R4> p;
        std::size_t size;
        const char* magic;
    };
    const example cases[] = {{coder::huff, {}, 26, "BLXH"},
                             {coder::huff, lit, 34, "BLTH"},
                             {coder::ans, {}, 30, "BLXA"},
                             {coder::ans, lit, 38, "BLTA"}};
    for (const auto& e : cases) {
        written<R4> w = write<R4>(e.k, {}, e.p);
        EXPECT_EQ(w.c.size(), e.size) << e.magic;
        EXPECT_EQ(std::string(w.c.begin(), w.c.begin() + 4), e.magic);
        EXPECT_EQ(w.table_bytes, 0u);
        EXPECT_EQ(w.entropy, 0.0);
        bytes back{1, 2};
        ASSERT_TRUE(read<R4>(e.k, w.c, back)) << e.magic;
        EXPECT_TRUE(back.empty());
    }
}

TEST(Containers, MagicAndFlagsFollowTheParameters) {
    const bytes in = test::make_prose(3000);
    codec_params<R4> p;
    p.lit = 8;
    p.learn = 1;
    p.learnlen = 5;
    EXPECT_EQ(write<R4>(coder::huff, in, p).c[5], 0x03 | 0x08 | (5 << 4));
    p.lit = 0;  // learning is recorded only with literal escapes
    EXPECT_EQ(write<R4>(coder::huff, in, p).c[5], 0x03);
    p.lit = 8;
    p.stale = 4;
    p.reset = 1;
    written<R4> w4 = write<R4>(coder::huff, in, p);
    EXPECT_EQ(std::string(w4.c.begin(), w4.c.begin() + 4), "BL4H");
    codec_params<profile_r3> p3;
    p3.lit = 8;
    p3.stale = 4;
    written<profile_r3> w3 = write<profile_r3>(coder::ans, in, p3);
    EXPECT_EQ(std::string(w3.c.begin(), w3.c.begin() + 4), "BLSA");
    // The staleness fields: stale, stalewin (256), and in round 4 stalemrun, stalemingap.
    EXPECT_EQ(w3.c[34], 4);
    EXPECT_EQ(w3.c[35], 0);
    EXPECT_EQ(w3.c[36], 1);
}

TEST(Containers, VarFlagDoesNotChangeDecoding) {
    const bytes in = test::make_prose(4000);
    written<R4> w = write<R4>(coder::huff, in, {});
    bytes c = w.c;
    c[5] = static_cast<std::uint8_t>(c[5] ^ 0x02);
    bytes back;
    ASSERT_TRUE(read<R4>(coder::huff, c, back));
    EXPECT_EQ(back, in);
}

// Round trips over a table of options for both coders.
struct rt_case {
    const char* name;
    std::function<void(codec_params<R4>&)> set;
};

class ContainerRoundTrip : public ::testing::TestWithParam<int> {};

const rt_case option_cases[] = {
    {"defaults", [](codec_params<R4>&) {}},
    {"W1", [](codec_params<R4>& p) { p.width = 1; }},
    {"W1 lit",
     [](codec_params<R4>& p) {
         p.width = 1;
         p.lit = 8;
     }},
    {"W2 plain reset",
     [](codec_params<R4>& p) {
         p.width = 2;
         p.comp = 0;
         p.reset = 1;
     }},
    {"W5 lmax2 reset",
     [](codec_params<R4>& p) {
         p.width = 5;
         p.lmax = 2;
         p.reset = 1;
     }},
    {"W9 plain novar",
     [](codec_params<R4>& p) {
         p.width = 9;
         p.comp = 0;
         p.var = 0;
     }},
    {"W12 reset lmax1024",
     [](codec_params<R4>& p) {
         p.width = 12;
         p.reset = 1;
         p.lmax = 1024;
     }},
    {"W16 plain lmax1024",
     [](codec_params<R4>& p) {
         p.comp = 0;
         p.lmax = 1024;
     }},
    {"W16 lmax1", [](codec_params<R4>& p) { p.lmax = 1; }},
};

TEST_P(ContainerRoundTrip, AcrossInputs) {
    const rt_case& oc = option_cases[GetParam()];
    codec_params<R4> p;
    oc.set(p);
    const bytes inputs[] = {{},
                            {0x41},
                            test::make_prose(5000),
                            test::make_source(3000),
                            test::make_random(2000),
                            test::make_executable(6000)};
    for (coder k : {coder::huff, coder::ans})
        for (const bytes& in : inputs) {
            bytes back;
            ASSERT_TRUE(read<R4>(k, write<R4>(k, in, p).c, back)) << oc.name << " " << in.size();
            ASSERT_EQ(back, in) << oc.name << " " << in.size();
        }
}

INSTANTIATE_TEST_SUITE_P(Options, ContainerRoundTrip,
                         ::testing::Range(0, static_cast<int>(std::size(option_cases))));

TEST(ContainerRoundTripLarge, SeveralMegabytes) {
    const bytes inputs[] = {test::make_prose(3 << 20), test::make_source(2 << 20),
                            test::make_executable(2 << 20), test::make_random(1 << 20)};
    codec_params<R4> reset12;
    reset12.width = 12;
    reset12.reset = 1;
    codec_params<R4> plain;
    plain.comp = 0;
    plain.reset = 1;
    for (const auto& p : {codec_params<R4>{}, reset12, plain})
        for (const bytes& in : inputs)
            for (coder k : {coder::huff, coder::ans}) {
                bytes back;
                ASSERT_TRUE(read<R4>(k, write<R4>(k, in, p).c, back));
                ASSERT_TRUE(back == in);
            }
}

TEST(Containers, AllValuesAndOneValue) {
    // W = 1 on zero bytes: every token is 0, one distinct value.
    codec_params<R4> w1;
    w1.width = 1;
    const bytes zeros(1000, 0);
    written<R4> h = write<R4>(coder::huff, zeros, w1);
    EXPECT_EQ(h.distinct, 1);
    EXPECT_EQ(h.table_bytes, 2u);               // gap 0, length 1
    EXPECT_EQ(h.c.size(), 26u + 2 + 8000 / 8);  // one 0 bit per token
    written<R4> a = write<R4>(coder::ans, zeros, w1);
    EXPECT_EQ(a.table_bytes, 4u);  // gap 0, 80 80 40
    EXPECT_EQ(bytes(a.c.end() - 4, a.c.end()), (bytes{0, 0, 0, 0}));
    for (coder k : {coder::huff, coder::ans}) {
        bytes back;
        ASSERT_TRUE(read<R4>(k, k == coder::huff ? h.c : a.c, back));
        EXPECT_EQ(back, zeros);
    }
}

// A container built field by field around a table and a payload.
struct raw_container {
    char layout = 'X';
    char kind = 'H';
    std::uint8_t width = 16, flags = 3;
    std::uint16_t lmax = 128;
    std::uint64_t input_bits = 8, token_count = 6, lit_len = 0;
    std::uint16_t distinct = 4;
    std::uint8_t stale = 4;
    std::uint16_t stalewin = 16;
    bytes table, body, lit;

    bytes build() const {
        bytes c = {'B',   'L',  static_cast<std::uint8_t>(layout), static_cast<std::uint8_t>(kind),
                   width, flags};
        auto le = [&](std::uint64_t v, int n) {
            for (int i = 0; i < n; ++i) c.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        };
        le(lmax, 2);
        le(input_bits, 8);
        le(token_count, 8);
        if (layout != 'X') le(lit_len, 8);
        le(distinct, 2);
        if (layout == 'S' || layout == '4') {
            le(stale, 1);
            le(stalewin, 2);
        }
        if (layout == '4') le(0, 3);
        c.insert(c.end(), table.begin(), table.end());
        c.insert(c.end(), body.begin(), body.end());
        c.insert(c.end(), lit.begin(), lit.end());
        return c;
    }
};

// The worked example's Huffman container, as fields.
raw_container huff_example() {
    raw_container r;
    r.table = {0, 1, 0, 3, 0, 3, 1, 2};
    r.body = {0x62, 0xE0};
    return r;
}

raw_container ans_example() {
    raw_container r;
    r.kind = 'A';
    r.table = {0x00, 0x80, 0x80, 0x20, 0x00, 0xAB, 0xD5, 0x0A,
               0x00, 0xAB, 0xD5, 0x0A, 0x01, 0xAA, 0xD5, 0x0A};
    r.body = {0x8A, 0xAA, 0xB2, 0x0D};
    return r;
}

// The 34-byte one-value container: value 0 alone with frequency 2^20, the
// state 0; n tokens 0 in composite mode are n zero bits.
raw_container one_value_ans(std::uint64_t n) {
    raw_container a;
    a.kind = 'A';
    a.input_bits = a.token_count = n;
    a.distinct = 1;
    a.table = {0x00, 0x80, 0x80, 0x40};
    a.body = {0, 0, 0, 0};
    return a;
}

TEST(ContainerReaders, FieldBuiltExamplesDecode) {
    bytes back;
    ASSERT_TRUE(read<R4>(coder::huff, huff_example().build(), back));
    EXPECT_EQ(back, bytes{0x41});
    ASSERT_TRUE(read<R4>(coder::ans, ans_example().build(), back));
    EXPECT_EQ(back, bytes{0x41});
}

// Each defect, made from one of the worked examples by changing one field
// (the comment of each case says which), fails for its own reason.
TEST(ContainerReaders, RejectEveryDefect) {
    using enum decode_status;
    struct mutation {
        const char* what;
        coder k;
        bytes c;
        decode_status why;
    };
    std::vector<mutation> cases;
    auto add = [&](const char* what, coder k, const raw_container& r, decode_status why) {
        cases.push_back({what, k, r.build(), why});
    };
    auto cut = [&](const char* what, coder k, std::size_t n, decode_status why) {
        bytes c = (k == coder::huff ? huff_example() : ans_example()).build();
        c.resize(n);
        cases.push_back({what, k, c, why});
    };
    for (coder k : {coder::huff, coder::ans}) {
        const bool huff = k == coder::huff;
        const raw_container base = huff ? huff_example() : ans_example();
        cut("25 bytes", k, 25, truncated);
        cut("cut inside the table", k, 29, truncated);
        raw_container r = base;
        r.layout = 'Q';  // no layout
        add("wrong magic", k, r, bad_magic);
        r = base;
        r.kind = huff ? 'A' : 'H';  // the other coder
        add("other coder's magic", k, r, bad_magic);
        r = base;
        r.layout = 'T';
        bytes lit_header = r.build();
        lit_header.resize(33);  // one byte short of the literal layout's header
        cases.push_back({"BLTH of 33 bytes", k, lit_header, truncated});
        r = base;
        r.layout = 'S';  // round 3's staleness layout
        add("round 3 layout in round 4", k, r, bad_magic);
        r = base;
        r.width = 0;
        add("width 0", k, r, bad_header);
        r.width = 17;
        add("width 17", k, r, bad_header);
        r = base;
        r.lmax = 0;
        add("lmax 0", k, r, bad_header);
        r.lmax = 1025;
        add("lmax 1025", k, r, bad_header);
        r = base;
        r.input_bits = 9;  // no whole number of bytes
        add("input_bits 9", k, r, bad_header);
        r = base;
        r.input_bits = 0;  // 6 tokens for no output bit
        add("input_bits 0 with tokens", k, r, bad_header);
        r = base;
        r.token_count = 9;  // more tokens than the 8 output bits
        add("token_count past input_bits", k, r, bad_header);
        r = base;
        r.layout = '4';
        r.stale = 4;
        r.stalewin = 0;  // a window of no observations
        add("stored stalewin 0", k, r, bad_header);
        r = base;
        r.layout = 'T';
        r.lit_len = base.table.size() + base.body.size() + 1;  // one past the room
        add("lit_len one past the room", k, r, truncated);
        r = base;
        r.layout = 'T';
        r.lit_len = base.body.size() + 2;  // the literal section starts 2 bytes into the table
        add("table running into the literal section", k, r, truncated);
        r = base;
        r.token_count = 0;
        r.input_bits = 0;  // an empty stream, but the table of four values stays
        add("a table without tokens", k, r, bad_table);
        r = base;
        r.input_bits = 16;  // the six tokens spell 8 bits
        add("input_bits past the tokens", k, r, truncated);
        r = base;
        // A 7th token: a padding bit (Huffman), or the state 0 once more
        // (rANS); either decodes as value 0.
        r.token_count = 7;
        add("a token after the last output bit", k, r, trailing_data);
        r = base;
        r.table[0] = 0x80;  // the first gap in five bytes, the fifth with bit 7
        r.table.insert(r.table.begin() + 1, {0x80, 0x80, 0x80, 0x80});
        add("fifth gap byte with bit 7", k, r, bad_table);
        r = base;
        r.distinct = 2;
        r.table = {0xFF, 0xFF, 0x03};  // gap 65535: value 65535
        if (huff)
            r.table.push_back(1);  // length 1
        else
            r.table.insert(r.table.end(), {0x80, 0x80, 0x40});  // frequency 2^20
        r.table.push_back(0x00);                                // gap 0: value 65536
        r.table.push_back(1);
        add("gap past 65535", k, r, bad_table);
    }

    raw_container h = huff_example();
    h.table[1] = 0;  // length byte of value 0
    add("length byte 0", coder::huff, h, bad_table);
    h.table[1] = 17;
    add("length byte 17", coder::huff, h, bad_table);
    h = huff_example();
    h.token_count = 5;  // the 5 tokens end 8 bits before the payload does
    add("token_count one short", coder::huff, h, trailing_data);
    h = huff_example();
    h.body = {0xFF, 0xFF};  // 111 (value 2) five times, then 1 and the payload ends
    add("payload runs out", coder::huff, h, truncated);
    h = huff_example();
    h.distinct = 2;
    h.table = {0, 1, 4, 2};  // value 0 (0) and value 5 (10): no code starts 11
    h.body = {0xFF, 0xFF, 0xFF};
    add("16 bits that match no code", coder::huff, h, bad_payload);
    h = huff_example();
    h.body = {0x62};  // the second payload byte missing
    add("payload cut short", coder::huff, h, truncated);
    h = huff_example();
    h.body = {0x62, 0xE0, 0x00};  // a byte after the one holding the last code bit
    add("a byte after the payload", coder::huff, h, trailing_data);
    h = huff_example();
    // 111 (value 2, no code yet) and five 0s: the token decoder refuses the
    // first token, but the payload's own defect, a byte after the one
    // holding the last code bit, is the reason given.
    h.body = {0xE0, 0x00};
    add("a bad first token and a byte after the payload", coder::huff, h, trailing_data);
    h.body = {0xE1};  // the sixth code runs out of bits
    add("a bad first token and a payload that runs out", coder::huff, h, truncated);
    h = huff_example();
    h.body = {0x62, 0xE1};  // the last of the five padding bits set
    add("a padding bit set", coder::huff, h, bad_payload);
    h = huff_example();
    h.token_count = 0;
    h.input_bits = 0;
    h.distinct = 0;
    h.table.clear();
    h.body = {0x00};  // an empty stream has an empty payload
    add("a payload byte without tokens", coder::huff, h, trailing_data);

    raw_container a = ans_example();
    a.table[1] = 0;  // value 0's frequency 0 (in one byte)
    a.table.erase(a.table.begin() + 2, a.table.begin() + 4);
    add("frequency 0", coder::ans, a, bad_table);
    a = ans_example();
    a.table[3] = 0x40;
    a.table[2] = 0x80;
    a.table[1] = 0x81;  // 2^20 + 1
    add("frequency 2^20 + 1", coder::ans, a, bad_table);
    a = ans_example();
    a.table[15] = 0x0A;
    a.table[13] = 0xA9;  // one less: sum 2^20 - 1
    add("frequencies summing to 2^20 - 1", coder::ans, a, bad_table);
    a = ans_example();
    a.body = {0x8A, 0xAA, 0xB2};  // the state's last byte missing
    add("fewer than 4 stream bytes", coder::ans, a, truncated);
    a = ans_example();
    // A byte the decoder takes in once its state falls below 2^23: the
    // tokens after it differ, and these spell fewer than 8 bits.
    a.body.push_back(0x00);
    add("a byte after the stream", coder::ans, a, truncated);
    a = ans_example();
    a.body[0] ^= 0x01;  // the same six tokens, but the state ends at 1, not 0
    add("a state one off", coder::ans, a, bad_payload);
    a = ans_example();
    a.token_count = 0;
    a.input_bits = 0;
    a.distinct = 0;
    a.table.clear();
    a.body = {0, 0, 0, 0, 0};  // an empty stream is the 4-byte state 0 alone
    add("no tokens, 5 stream bytes", coder::ans, a, trailing_data);
    a.body = {1, 0, 0, 0};
    add("no tokens, state 1", coder::ans, a, bad_payload);
    a = one_value_ans(64);
    a.body.push_back(0x00);  // a zero byte taken in at the state 0 changes nothing
    add("a zero byte after a one-value stream", coder::ans, a, bad_payload);

    for (const auto& m : cases) {
        bytes back;
        EXPECT_EQ(read_status<R4>(m.k, m.c, back), m.why) << m.what;
    }
}

TEST(ContainerReaders, AcceptedEdges) {
    // A five-byte gap whose last byte has bit 7 clear is read.
    raw_container h = huff_example();
    h.table[0] = 0x80;
    h.table.insert(h.table.begin() + 1, {0x80, 0x80, 0x80, 0x00});
    bytes back;
    EXPECT_TRUE(read<R4>(coder::huff, h.build(), back));
    EXPECT_EQ(back, bytes{0x41});
    // lit_len equal to the room after the header passes the frame check: an
    // empty stream whose literal section is all the rest. The token decoder
    // then refuses the literal bytes it never used; one more is past the room.
    raw_container r = huff_example();
    r.layout = 'T';
    r.token_count = 0;
    r.input_bits = 0;
    r.distinct = 0;
    r.table.clear();
    r.body.clear();
    r.lit = {1, 2, 3};
    r.lit_len = 3;
    EXPECT_EQ(read_status<R4>(coder::huff, r.build(), back), decode_status::trailing_data);
    r.lit_len = 4;
    EXPECT_EQ(read_status<R4>(coder::huff, r.build(), back), decode_status::truncated);
    // A one-value rANS stream of any length: 4 zero bytes.
    EXPECT_TRUE(read<R4>(coder::ans, one_value_ans(64).build(), back));
    EXPECT_EQ(back, bytes(8, 0));
}

TEST(ContainerReaders, HugeTokenCountEndsQuickly) {
    raw_container a = ans_example();
    a.token_count = std::uint64_t{1} << 62;
    try {
        bytes back;
        EXPECT_FALSE(read<R4>(coder::ans, a.build(), back));
    } catch (const std::bad_alloc&) {
        SUCCEED();  // "out of memory"
    }
}

TEST(ContainerReaders, OneValueStreamsOfAnyLength) {
    // Value 0 alone with frequency 2^20 and a 4-byte stream: 2^24 tokens are
    // 2^24 zero bits in composite mode, so the 34-byte container is valid;
    // with value 5, no code at the start, it is refused.
    for (std::uint8_t gap : {0, 5}) {
        raw_container a;
        a.kind = 'A';
        a.input_bits = a.token_count = std::uint64_t{1} << 24;
        a.distinct = 1;
        a.table = {gap, 0x80, 0x80, 0x40};
        a.body = {0, 0, 0, 0};
        bytes back;
        ASSERT_EQ(read<R4>(coder::ans, a.build(), back), gap == 0);
        if (gap == 0) {
            EXPECT_EQ(back, bytes(std::size_t{1} << 21, 0));
        }
    }
}

}  // namespace
}  // namespace bitlex
