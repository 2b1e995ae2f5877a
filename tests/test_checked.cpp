// The checked frame (--check): its exact bytes, how each reader path meets
// it, why a damaged one is refused, and that no single bit flip of a checked
// container decodes to other bytes; then the same through the programs.
#include <gtest/gtest.h>

#include <string>

#include "codec_helpers.hpp"
#include "container_kinds.hpp"
#include "library/checked_format.hpp"
#include "golden.hpp"
#include "process.hpp"

namespace bitlex::test {
namespace {

using enum decode_status;

bytes framed(const bytes& hash_le, const bytes& container) {
    bytes c;
    c.reserve(12 + container.size());
    for (char m : {'B', 'L', 'C', 'K'}) c.push_back(static_cast<std::uint8_t>(m));
    c.insert(c.end(), hash_le.begin(), hash_le.end());
    c.insert(c.end(), container.begin(), container.end());
    return c;
}

decode_status read_any(const bytes& c, bytes& out) {
    const decoded d = decompress_by_magic<profile_r4>(c.data(), c.size());
    if (d.ok()) out.assign(d.data(), d.data() + d.len);
    return d.status;
}

TEST(CheckedFrame, ExactBytes) {
    // XXH3 64-bit (seed 0) of no bytes is 2D06800538D394C2, of "A"
    // D0D496E05C553485; the frame stores it little-endian in front of the
    // container that -c writes without --check, whatever the entropy stage.
    const bytes empty_hash = {0xC2, 0x94, 0xD3, 0x38, 0x05, 0x80, 0x06, 0x2D};
    const bytes a_hash = {0x85, 0x34, 0x55, 0x5C, 0xE0, 0x96, 0xD4, 0xD0};
    for (const container_kind_case& k : all_kinds) {
        EXPECT_EQ(write_kind(k, {}, true), framed(empty_hash, write_kind(k, {}, false))) << k.name;
        EXPECT_EQ(write_kind(k, {0x41}, true), framed(a_hash, write_kind(k, {0x41}, false)))
            << k.name;
    }
    EXPECT_EQ(checked_hash(nullptr, 0), 0x2D06800538D394C2u);
}

TEST(CheckedFrame, RefusedForItsOwnReasons) {
    const bytes in = make_prose(3000);
    const container_kind_case huff = all_kinds[2];
    const bytes c = write_kind(huff, in, true);
    bytes out;
    ASSERT_EQ(read_any(c, out), ok);
    ASSERT_EQ(out, in);

    struct example {
        const char* what;
        bytes c;
        decode_status why;
    };
    bytes hash_flipped = c;
    hash_flipped[checked_format::off_hash + 3] ^= 0x10;
    bytes container_damaged = c;
    container_damaged.push_back(0);
    const example cases[] = {
        {"the magic alone", bytes(c.begin(), c.begin() + 4), truncated},
        {"the frame cut inside the hash", bytes(c.begin(), c.begin() + 11), truncated},
        {"a frame with no container", bytes(c.begin(), c.begin() + 12), truncated},
        {"a checked frame inside a checked frame", framed(bytes(8, 0), c), bad_magic},
        {"a hash bit flipped", hash_flipped, checksum_mismatch},
        {"the container with a byte appended", container_damaged, trailing_data},
        // A wrong hash that the container decodes past: the bytes are other.
        {"the hash of other bytes",
         framed({0xC2, 0x94, 0xD3, 0x38, 0x05, 0x80, 0x06, 0x2D}, write_kind(huff, in, false)),
         checksum_mismatch},
    };
    for (const example& e : cases) EXPECT_EQ(read_any(e.c, out), e.why) << e.what;
}

// A sanitizer build flips every 53rd bit: a stride prime to 8 that still
// reaches every bit position of a byte and every part of the container.
constexpr std::size_t flip_stride = sanitized_build ? 53 : 1;

// Every bit of a checked container of each entropy stage (about a kilobyte
// each: every flip is a full decode), flipped in turn: a flip is refused, or
// (a flip the format ignores, such as the var flag) decodes to the original
// bytes.
TEST(CheckedFrame, NoSingleBitFlipDecodesToOtherBytes) {
    const bytes in = text_then_noise(900, 250);
    const container_kind_case kinds[] = {
        {"legacy", profile_r4, {.width = 12, .ent = entropy_stage::legacy}},
        {"Huffman, learning on", profile_r2, {.width = 12, .lit = 16, .learn = 1}},
        {"rANS, staleness on",
         profile_r4,
         {.width = 10,
          .reset = 1,
          .lit = 16,
          .minrun = 1,
          .learn = 1,
          .learnlen = 4,
          .stale = 12,
          .stalewin = 64,
          .stalemrun = 4,
          .ent = entropy_stage::ans}},
    };
    for (const container_kind_case& k : kinds) {
        bytes c = write_kind(k, in, true);
        std::uint64_t refused = 0, flipped = 0;
        for (std::size_t bit = 0; bit < c.size() * 8; bit += flip_stride, ++flipped) {
            c[bit / 8] ^= static_cast<std::uint8_t>(0x80u >> (bit % 8));
            bytes out;
            const decode_status s = read_kind(k, c, out);
            if (s == ok) {
                ASSERT_EQ(out, in) << k.name << ", bit " << bit;
            } else {
                ++refused;
            }
            // A flip of the frame's hash is a mismatch.
            if (bit >= 32 && bit < 96) {
                EXPECT_EQ(s, checksum_mismatch) << k.name << ", bit " << bit;
            }
            c[bit / 8] ^= static_cast<std::uint8_t>(0x80u >> (bit % 8));
        }
        EXPECT_GT(refused, flipped * 99 / 100) << k.name;
    }
}

// Through the programs: -c --check in each program, -d in every program.
class CheckedCli : public ::testing::Test {
protected:
    void SetUp() override {
        dir = temp_dir();
        input = dir + "/in";
        write_bytes(input, text_then_noise(6000, 2000));
    }
    std::string dir, input;
};

const std::vector<program_fixture>& programs = golden_programs();

TEST_F(CheckedCli, EveryProgramWritesAndReadsCheckedContainers) {
    const std::string c = dir + "/c", plain = dir + "/plain", out = dir + "/out";
    // Each program writes with one entropy stage, each stage is written by
    // more than one program, and every program reads every container.
    const char* const coders[] = {"--legacy", "--huff", "--ans"};
    for (std::size_t w = 0; w < programs.size(); ++w) {
        const std::string& writer = programs[w].name;
        const char* const coder = coders[w % std::size(coders)];
        ASSERT_EQ(run_program(writer, {coder, "--lit", "16", "-c", "--check", input, c}).status, 0);
        ASSERT_EQ(run_program(writer, {coder, "--lit", "16", "-c", input, plain}).status, 0);
        const bytes framed_c = read_bytes(c), plain_c = read_bytes(plain);
        ASSERT_EQ(framed_c.size(), plain_c.size() + 12) << writer << coder;
        EXPECT_EQ(std::string(framed_c.begin(), framed_c.begin() + 4), "BLCK");
        EXPECT_TRUE(std::equal(plain_c.begin(), plain_c.end(), framed_c.begin() + 12));
        for (const program_fixture& p : programs) {
            const std::string& reader = p.name;
            run_result r = run_program(reader, {"-d", c, out});
            ASSERT_EQ(r.status, 0) << writer << coder << reader << r.err;
            EXPECT_EQ(read_bytes(out), read_bytes(input)) << writer << coder << reader;
        }
    }
}

TEST_F(CheckedCli, MismatchFailsAndWritesNothing) {
    const std::string c = dir + "/c", out = dir + "/out";
    ASSERT_EQ(run_program("bitlex-r4", {"--check", "-c", input, c}).status, 0);
    bytes damaged = read_bytes(c);
    damaged[7] ^= 0x01;  // in the hash
    write_bytes(c, damaged);
    write_bytes(out, {'k', 'e', 'e', 'p'});
    for (const program_fixture& p : programs) {
        const std::string& reader = p.name;
        run_result r = run_program(reader, {"-d", c, out});
        EXPECT_EQ(r.status, 1) << reader;
        EXPECT_EQ(r.err, "bitlex: decompression failed (checksum mismatch)\n") << reader;
        EXPECT_EQ(read_text(out), "keep") << reader;
    }
    damaged[7] ^= 0x01;
    damaged.push_back(0);  // in the container: corrupt input, as without the frame
    write_bytes(c, damaged);
    run_result r = run_program("bitlex-r4", {"-d", c, out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "bitlex: decompression failed (corrupt input)\n");
    EXPECT_EQ(read_text(out), "keep");
}

TEST_F(CheckedCli, BenchMeasuresCheckedContainers) {
    for (const char* coder : {"--legacy", "--huff", "--ans"}) {
        run_result plain = run_program("bitlex-r4", {coder, "--bench", input});
        run_result checked = run_program("bitlex-r4", {coder, "--check", "--bench", input});
        ASSERT_EQ(checked.status, 0) << checked.err;
        auto value = [](const std::string& report, const std::string& key) {
            const std::size_t at = report.find("\n" + key + ": ") + key.size() + 3;
            return std::stoull(report.substr(at, report.find('\n', at) - at));
        };
        EXPECT_EQ(value(checked.out, "output_bytes"), value(plain.out, "output_bytes") + 12)
            << coder;
        EXPECT_EQ(value(checked.out, "tokens"), value(plain.out, "tokens")) << coder;
    }
}

}  // namespace
}  // namespace bitlex::test
