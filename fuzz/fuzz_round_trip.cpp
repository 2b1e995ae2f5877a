// Fuzz target: compress and decompress in all five programs. The first
// option_bytes bytes choose the coding options, the entropy stage, the parse
// and whether the container goes into a checked frame (--check; see
// fuzz_support.hpp), the rest is the input. Each program's container must
// carry the magic of the chosen stage (inside the frame when checked) and
// decode, through the reader that -d picks, to the input.
#include "fuzz_support.hpp"

using namespace bitlex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const coding_options o = fuzz::options_from(data, size);
    const std::size_t skip = size < fuzz::option_bytes ? size : fuzz::option_bytes;
    const std::uint8_t* in = data + skip;
    const std::size_t n = size - skip;
    fuzz::for_each_profile([&]<round_profile P>(int) {
        const written_container<P> w = fuzz::write_container<P>(o, in, n);
        const fuzz::bytes c(w.data(), w.data() + w.len);
        const std::size_t at = fuzz::container_offset(c.data(), c.size());
        fuzz::check(o.check == (at != 0), "the checked frame is missing or out of place");
        const container_kind kind = container_kind_of<P>(c.data() + at, c.size() - at);
        const container_kind want = o.ent == entropy_stage::huff  ? container_kind::huff
                                    : o.ent == entropy_stage::ans ? container_kind::ans
                                                                  : container_kind::other;
        fuzz::check(kind == want, "a container's magic names another reader");
        const fuzz::read_result r = fuzz::run_reader(decompress_by_magic<P>, c.data(), c.size());
        fuzz::check(r.ok, "a container failed to decode");
        fuzz::check(r.out == fuzz::bytes(in, in + n), "a container decoded to other bytes");
    });
    return 0;
}
