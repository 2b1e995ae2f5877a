// Fuzz target: the library's entry points (include/bitlex/bitlex.hpp) on
// options and bytes as a caller hands them over. Byte 0 picks the round
// (value mod 7: r1, r2, r3, r4, r4f, then two rounds no program has); byte 1
// says how the options are made: bit 0 clear, from the next option_bytes
// bytes as the round-trip target draws them (options the command line
// accepts); bit 0 set, every field of the record set to the next byte as a
// signed number (mostly options the checks refuse); bit 1, the run is traced
// too. The rest is the input.
//
// A refused option must come with a reason and a failed check (or a round
// that is none of the five); accepted options must give a container that
// decompresses to the input, whose info reads back its size, that the trace
// writes identically and whose rows cover the input. The input itself is
// also handed to decompress and info as a container: they may only refuse it
// with a decode_error (or run out of memory).
#include "bitlex/bitlex.hpp"
#include "fuzz_support.hpp"

using namespace bitlex;

namespace {

round_profile round_from(std::uint8_t b) {
    constexpr round_profile rounds[] = {profile_r1,
                                        profile_r2,
                                        profile_r3,
                                        profile_r4,
                                        profile_r4f,
                                        round_profile{5, false},
                                        round_profile{2, true}};
    return rounds[b % 7];
}

void read_as_container(const std::uint8_t* data, std::size_t size) {
    try {
        (void)decompress(byte_view(data, size), fuzz::max_output_bytes);
    } catch (const decode_error& e) {
        fuzz::check(e.status != decode_status::ok, "a decode_error without a reason");
    } catch (const std::bad_alloc&) {
    }
    try {
        const container_info i = info(byte_view(data, size));
        fuzz::check(i.output_bytes == size, "info misstates the container's size");
    } catch (const decode_error& e) {
        fuzz::check(e.status != decode_status::ok, "a decode_error without a reason");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    read_as_container(data, size);
    if (size < 2) return 0;
    const round_profile round = round_from(data[0]);
    const bool raw = data[1] & 1;
    const bool traced = data[1] & 2;
    // The trace's block size comes from the header byte: after it the input
    // may be empty.
    const std::uint64_t block_bytes = 1 + (data[1] >> 2) % 64;
    data += 2;
    size -= 2;
    coding_options o;
    std::size_t skip = 0;
    if (raw) {
        for (int f = 0; f < option_field_count && skip < size; ++f, ++skip)
            option_set(o, static_cast<option_field>(f), static_cast<std::int8_t>(data[skip]));
    } else {
        o = fuzz::options_from(data, size);
        skip = size < fuzz::option_bytes ? size : fuzz::option_bytes;
    }
    const byte_view in(data + skip, size - skip);
    byte_vector packed;
    try {
        packed = compress(in, round, o);
    } catch (const option_error& e) {
        fuzz::check(std::string(e.what()).size() > 0, "an option_error without a reason");
        fuzz::check(!e.check.ok() || !is_program_profile(round),
                    "options refused that pass the check");
        return 0;
    }
    fuzz::check(is_program_profile(round), "a round that no program has compressed");
    fuzz::check(decompress(packed) == byte_vector(in.begin(), in.end()),
                "a container decoded to other bytes");
    fuzz::check(info(packed).input_bytes == in.size(), "info misstates the original's size");
    if (traced) {
        coding_options traced_options = o;
        traced_options.trace_block = static_cast<std::int32_t>(block_bytes);
        const trace_result t = trace(in, round, traced_options, true);
        fuzz::check(t.container == packed, "a traced run wrote another container");
        std::uint64_t covered = 0, bits = 0;
        for (const trace_row& r : t.trace.rows) covered += r.bytes;
        for (std::uint64_t i = 0; i < t.trace.step.count; ++i)
            bits += t.trace.step.match_bits.get()[i];
        fuzz::check(covered == in.size(), "the trace's rows miss part of the input");
        fuzz::check(bits == 8 * in.size(), "the trace's steps miss part of the input");
    }
    return 0;
}
