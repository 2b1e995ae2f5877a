// Damaged containers never pass for good ones: over every container kind of
// every program, plain and in a checked frame, from empty, one-byte and
// multi-kilobyte inputs, a container with 1 to 8 bytes appended, cut by 1 to
// 8 bytes, or with its bit count zeroed never decodes to other bytes than
// the original. Since the readers use a container up exactly, each of them
// is in fact refused (zeroing the bit count of an empty input's container
// changes nothing). A sanitizer build appends and cuts 1 and 8 bytes only.
// A flipped bit in any size a header claims ends as a refusal, never as
// "out of memory".
#include <gtest/gtest.h>

#include <new>
#include <string>

#include "codec_helpers.hpp"
#include "container_kinds.hpp"
#include "entropy/container_format.hpp"
#include "library/checked_format.hpp"

namespace bitlex::test {
namespace {

struct damage {
    std::string what;
    bytes c;
};

std::vector<damage> damages_of(const bytes& c, bool checked) {
    std::vector<damage> d;
    for (std::size_t k = 1; k <= 8; ++k) {
        if (sanitized_build && k != 1 && k != 8) continue;  // a sample: see sanitized_build
        bytes zeros = c, noise = c;
        zeros.resize(c.size() + k, 0x00);
        const bytes tail = make_random(k, static_cast<std::uint32_t>(k));
        noise.insert(noise.end(), tail.begin(), tail.end());
        d.push_back({std::to_string(k) + " zero bytes appended", zeros});
        d.push_back({std::to_string(k) + " random bytes appended", noise});
        if (k <= c.size())
            d.push_back({"cut by " + std::to_string(k), bytes(c.begin(), c.end() - k)});
    }
    // The input length in bits sits at offset 8 of every container.
    const std::size_t bits_at = 8 + (checked ? checked_format::frame_bytes : 0);
    bytes zeroed = c;
    for (std::size_t i = bits_at; i < bits_at + 8 && i < zeroed.size(); ++i) zeroed[i] = 0;
    d.push_back({"bit count zeroed", zeroed});
    return d;
}

TEST(Damage, AppendedCutAndZeroedContainersNeverDecodeToOtherBytes) {
    const bytes inputs[] = {{}, {0x41}, text_then_noise(6000, 2000)};
    for (const container_kind_case& k : all_kinds) {
        for (const bytes& in : inputs) {
            for (const bool check : {false, true}) {
                run_counters counters;
                const bytes c = write_kind(k, in, check, &counters);
                if (in.size() > 1000) {
                    // The kinds do what their names say on the long input.
                    const std::string name = k.name;
                    const auto names = [&](const char* word) {
                        return name.find(word) != std::string::npos;
                    };
                    if (names("literal") || names("learning") || names("staleness")) {
                        EXPECT_GT(counters.lit_runs, 0u) << name;
                    }
                    if (names("learning")) {
                        EXPECT_GT(counters.virt_adds, 0u) << name;
                    }
                    if (names("reset") || names("staleness")) {
                        EXPECT_GT(counters.resets, 0u) << name;
                    }
                }
                bytes out;
                ASSERT_EQ(read_kind(k, c, out), decode_status::ok) << k.name;
                ASSERT_EQ(out, in) << k.name;
                for (const damage& d : damages_of(c, check)) {
                    out.clear();
                    const decode_status s = read_kind(k, d.c, out);
                    const std::string where = std::string(k.name) + (check ? " --check" : "") +
                                              ", " + std::to_string(in.size()) +
                                              " bytes: " + d.what;
                    if (s == decode_status::ok) {
                        EXPECT_EQ(out, in) << where;
                    }
                    // Readers use a container up exactly, so every damage is
                    // refused, but for a zero bit count that was zero already.
                    if (!(in.empty() && d.what == "bit count zeroed")) {
                        EXPECT_NE(s, decode_status::ok) << where;
                    }
                }
            }
        }
    }
}

// Every bit of every size field flipped in turn (the input length, the token
// count, the literal section's length): each mutant is refused, and none
// asks for memory that it cannot have, which -d would report as "out of
// memory" instead of corrupt input. The checks compare each size with what
// the rest of the container can give before anything is reserved.
TEST(Damage, FlippedSizeBitsAreRefusedNotOutOfMemory) {
    namespace cf = container_format;
    const bytes in = text_then_noise(6000, 2000);
    for (const container_kind_case& k : all_kinds) {
        for (const bool check : {false, true}) {
            const bytes c = write_kind(k, in, check);
            const std::size_t at = check ? checked_format::frame_bytes : 0;
            const bool legacy = k.o.ent == entropy_stage::legacy;
            std::vector<std::size_t> fields = {at + cf::off_input_bits};
            if (!legacy) fields.push_back(at + cf::off_token_count);
            if (!legacy && k.o.lit > 0) fields.push_back(at + cf::off_lit_len);
            for (const std::size_t field : fields) {
                for (int bit = 0; bit < 64; ++bit) {
                    if (sanitized_build && bit % 4 != 3)
                        continue;  // a sample, the high bits among it
                    bytes m = c;
                    m[field + static_cast<std::size_t>(bit / 8)] ^=
                        static_cast<std::uint8_t>(1u << (bit % 8));
                    const std::string where = std::string(k.name) + (check ? " --check" : "") +
                                              ", field at " + std::to_string(field) + ", bit " +
                                              std::to_string(bit);
                    with_profile(k.program, [&]<round_profile P>() {
                        try {
                            const decoded d = decompress_by_magic<P>(m.data(), m.size());
                            EXPECT_NE(d.status, decode_status::ok) << where;
                        } catch (const std::bad_alloc&) {
                            ADD_FAILURE() << where << ": out of memory";
                        }
                    });
                }
            }
        }
    }
}

}  // namespace
}  // namespace bitlex::test
