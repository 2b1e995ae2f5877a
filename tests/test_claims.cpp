// What a container's header claims, held to what the rest of it carries: a
// small container that claims up to 2^40 tokens or bits is refused with
// almost no decoding in every coder, in every program, plain and checked;
// the containers that are sound at such sizes (a stream that ends in the
// lowest value at no cost) still decode, their output held to the claim bit
// for bit. The work is counted as the positions the readers report to a
// progress meter (tokens handed to the token decoder, or output bits of the
// legacy reader), so that no test depends on the machine's speed.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bitlex/bitlex.hpp"
#include "bitlex/program_set.hpp"
#include "core/bits.hpp"
#include "core/coding_options.hpp"
#include "core/progress_meter.hpp"
#include "golden.hpp"
#include "library/checked_format.hpp"
#include "library/coders.hpp"
#include "library/container_kind.hpp"
#include "process.hpp"
#include "status_print.hpp"
#include "test_data.hpp"

namespace bitlex::test {
namespace {

// A meter that is told of every window and keeps the furthest position.
struct work_meter {
    progress_meter m;
    std::uint64_t furthest = 0;
    work_meter() {
        m.context = this;
        m.begin = [](progress_meter& pm, progress_stage, std::uint64_t, std::uint64_t) {
            pm.next = 0;
        };
        m.report = [](progress_meter& pm, std::uint64_t pos) {
            work_meter& w = *static_cast<work_meter*>(pm.context);
            if (pos > w.furthest) w.furthest = pos;
            pm.next = pos + 1;
        };
    }
};

struct read_work {
    decode_status status;
    std::uint64_t furthest;
};

// Read as -d reads, the output going to a sink (here dropped), so that no
// room is taken for the claimed output.
template <round_profile P>
read_work read_with_meter(const bytes& c) {
    work_meter w;
    const byte_sink drop{[](void*, const std::uint8_t*, std::uint64_t) {}, nullptr};
    const decoded d = decompress_by_magic<P>(c.data(), c.size(), &w.m, reader_io{&drop, nullptr});
    return {d.status, w.furthest};
}

// The container of `text` in a program, entropy stage and checked frame of
// choice.
template <round_profile P>
bytes container_of(const bytes& text, entropy_stage ent, bool check, int lit = 0) {
    coding_options o;
    o.ent = ent;
    o.lit = lit;
    const written_container<P> w =
        run_writer(ent, check, text.data(), text.size(), codec_params_of<P>(o));
    return bytes(w.data(), w.data() + w.len);
}

void put_le(bytes& c, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        c.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(v >> (8 * i));
}

// Work a refusal may take: two windows of tokens (the one being decoded when
// the claim shows, and the next, where the token decoder looks at it).
constexpr std::uint64_t refusal_work = 2 * 8192;

TEST(Claims, SmallContainersClaimingUpTo2To40AreRefusedWithAlmostNoWork) {
    // (the claimed output in bits, the claimed tokens): eight bits a token,
    // one bit a token (as a free tail would give), and the 2^33
    // bits with 7 x 2^30 tokens.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> claims;
    for (int k = 4; k <= 40; k += 3) {
        claims.push_back({std::uint64_t{8} << k, std::uint64_t{1} << k});
        claims.push_back({std::uint64_t{8} << k, std::uint64_t{8} << k});
        claims.push_back({(std::uint64_t{1} << k) * 8 + 8, (std::uint64_t{1} << k) * 8 + 1});
    }
    claims.push_back({std::uint64_t{1} << 33, std::uint64_t{7} << 30});
    const std::vector<bytes> texts = {from_string("a"), make_prose(1000)};
    for (const round_profile program : program_profiles)
        with_profile(program, [&]<round_profile P>() {
            for (const bytes& text : texts)
                for (const entropy_stage ent :
                     {entropy_stage::legacy, entropy_stage::huff, entropy_stage::ans})
                    for (const bool check : {false, true}) {
                        const bytes sound = container_of<P>(text, ent, check);
                        const std::size_t at = check ? checked_format::frame_bytes : 0;
                        for (const auto& [bits, tokens] : claims) {
                            bytes c = sound;
                            put_le(c, at + 8, bits);
                            if (ent != entropy_stage::legacy) put_le(c, at + 16, tokens);
                            const read_work r = read_with_meter<P>(c);
                            SCOPED_TRACE(testing::Message()
                                         << program_name_of(P) << " stage " << stage_number(ent)
                                         << " check " << check << " text " << text.size()
                                         << " bits " << bits << " tokens " << tokens);
                            EXPECT_NE(r.status, decode_status::ok);
                            EXPECT_LE(r.furthest, refusal_work);
                        }
                    }
        });
}

// The rANS stream of one value 0 is 4 bytes for any count, and a stream
// ending in its lowest value ends at no cost: such containers claim far
// more tokens than their bytes pay for, and decode. A claim one bit or one
// token off is refused at once, or, where the stream pays for its tokens
// (a width of 2: the last tokens are the longest entry, not the lowest
// value), once they are decoded.
TEST(Claims, StreamsEndingInTheLowestValueDecodeAtAnySize) {
    struct sound_case {
        bytes input;
        std::int32_t width;
    };
    bytes pulse(1u << 20, 0);  // one 1 bit, then 2^23 - 1 zero bits
    pulse[0] = 0x80;
    const sound_case cases[] = {
        {bytes(1u << 20, 0), 1},  // one value: 2^23 tokens of 0
        {pulse, 1},               // 1, then 0 at no cost
        {pulse, 2},
    };
    for (const sound_case& s : cases) {
        coding_options o;
        o.ent = entropy_stage::ans;
        o.width = s.width;
        const written_container<profile_r4> w = run_writer(
            o.ent, false, s.input.data(), s.input.size(), codec_params_of<profile_r4>(o));
        const bytes c(w.data(), w.data() + w.len);
        SCOPED_TRACE(testing::Message() << "width " << s.width << " container " << c.size());
        EXPECT_LT(c.size(), 80u);
        const decoded d = decompress_by_magic<profile_r4>(c.data(), c.size());
        ASSERT_TRUE(d.ok()) << decode_status_name(d.status);
        EXPECT_EQ(bytes(d.data(), d.data() + d.len), s.input);
        // One bit more output claimed, or one token more: refused at once.
        for (const auto& [bits, tokens] :
             {std::pair{load_le(c.data() + 8, 8) + 8, load_le(c.data() + 16, 8)},
              std::pair{load_le(c.data() + 8, 8), load_le(c.data() + 16, 8) + 1}}) {
            bytes bad = c;
            put_le(bad, 8, bits);
            put_le(bad, 16, tokens);
            const read_work r = read_with_meter<profile_r4>(bad);
            EXPECT_NE(r.status, decode_status::ok);
            EXPECT_LE(r.furthest, s.width == 1 ? refusal_work : load_le(c.data() + 16, 8));
        }
    }
}

// The example end to end: 'a' in rANS, its claims raised to 2^33
// bits and 7 x 2^30 tokens, is corrupt input.
TEST(Claims, TheCraftedRansContainerIsCorruptInput) {
    const std::string dir = temp_dir(), in = dir + "/one.txt", c = dir + "/one.ans";
    write_bytes(in, {'a'});
    ASSERT_EQ(run_program("bitlex-r4", {"--ans", "-c", in, c}).status, 0);
    bytes b = read_bytes(c);
    ASSERT_EQ(b.size(), 42u);
    put_le(b, 8, std::uint64_t{1} << 33);
    put_le(b, 16, std::uint64_t{7} << 30);
    write_bytes(c, b);
    const run_result r = run_program("bitlex-r4", {"-d", c, dir + "/out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "bitlex: decompression failed (corrupt input)\n");
    EXPECT_FALSE(file_exists(dir + "/out"));
}

// A limit on the output refuses a larger claim in every reader, plain and in
// a checked frame, before any of it is decoded, and lets the claim at the
// limit through: in the library and on the command line, where the 34-byte
// stream of 2^62 zero bits (sound: -d would write 2^59 bytes) ends at once.
TEST(Claims, AnOutputLimitRefusesALargerClaimFirst) {
    const bytes text = make_prose(5000);
    for (const entropy_stage ent : {entropy_stage::legacy, entropy_stage::huff, entropy_stage::ans})
        for (const bool check : {false, true}) {
            const bytes c = container_of<profile_r4f>(text, ent, check);
            SCOPED_TRACE(testing::Message() << "stage " << stage_number(ent) << " check " << check);
            EXPECT_EQ(bitlex::decompress(c, text.size()), text);
            EXPECT_EQ(bitlex::decompress(c, 0), text);  // no limit
            try {
                (void)bitlex::decompress(c, text.size() - 1);
                ADD_FAILURE() << "decoded past the limit";
            } catch (const decode_error& e) {
                EXPECT_EQ(e.status, decode_status::output_limit);
            }
            work_meter w;
            const decoded d = decompress_by_magic<profile_r4f>(c.data(), c.size(), &w.m,
                                                               reader_io{nullptr, nullptr, 4999});
            EXPECT_EQ(d.status, decode_status::output_limit);
            EXPECT_EQ(w.furthest, 0u);
        }
    const std::string dir = temp_dir();
    const bytes huge = {'B', 'L', 'X', 'A', 16, 3, 128,  0, 0, 0, 0,    0,    0,    0, 0, 0x40, 0,
                        0,   0,   0,   0,   0,  0, 0x40, 1, 0, 0, 0x80, 0x80, 0x40, 0, 0, 0,    0};
    write_bytes(dir + "/huge", huge);
    const run_result r =
        run_program("bitlex-r4", {"--max-output", "1G", "-d", dir + "/huge", dir + "/o"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "bitlex: the output would be 576460752303423488 bytes, more than --max-output "
              "allows (1073741824)\n");
    EXPECT_FALSE(file_exists(dir + "/o"));
}

}  // namespace
}  // namespace bitlex::test
