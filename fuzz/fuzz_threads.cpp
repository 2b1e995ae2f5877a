// Fuzz target: -T N against -T 1 in bitlex-r4 and bitlex-r4f. The first
// option_bytes bytes choose the coding options (fuzz_support.hpp; the width
// 8..12, so that the dictionary fills early, and the longest entry at least
// 24 bits, so that an input of this size stays a few hundred thousand tokens
// long; the greedy parse, the one that goes to the threads), the next byte
// the thread
// count (2 + value mod 7) and where a damaged copy of the container is hit;
// the rest, repeated with every copy's bytes changed by its number until
// there are amplified_bytes of it, is the input: enough for a full
// dictionary's parse to go to the threads in chunks, and for its tokens to
// be decoded in batches. With N threads a writer must write the container
// of one thread, a reader read it to the same bytes, and a copy with one
// byte changed must get the same verdict (the same bytes, or a refusal with
// the same status) on both.
#include <cstring>

#include "core/work_pool.hpp"
#include "fuzz_support.hpp"

using namespace bitlex;

namespace {

constexpr std::size_t amplified_bytes = std::size_t{160} << 10;

fuzz::bytes amplify(const std::uint8_t* in, std::size_t n) {
    fuzz::bytes out;
    if (n == 0) return out;
    out.reserve(amplified_bytes + n);
    for (std::uint32_t copy = 0; out.size() < amplified_bytes; ++copy)
        for (std::size_t i = 0; i < n; ++i)
            out.push_back(static_cast<std::uint8_t>(in[i] ^ (copy * 0x9Du >> (i % 3))));
    return out;
}

struct verdict {
    decode_status status = decode_status::ok;
    bool out_of_memory = false;
    fuzz::bytes out;
    bool operator==(const verdict&) const = default;
};

template <round_profile P>
verdict read_on(const fuzz::bytes& c, work_pool* pool) {
    verdict v;
    try {
        const decoded d =
            decompress_by_magic<P>(c.data(), c.size(), nullptr, reader_io{.pool = pool});
        v.status = d.status;
        if (d.ok()) v.out.assign(d.data(), d.data() + d.len);
    } catch (const std::bad_alloc&) {
        v.out_of_memory = true;
    }
    return v;
}

template <round_profile P>
void compare(const coding_options& o, const fuzz::bytes& in, int threads, std::uint32_t hit) {
    work_pool one(1), many(threads);
    const codec_params<P> p = fuzz::params_for<P>(o);
    const written_container<P> a =
        run_writer<P>(o.ent, o.check, in.data(), in.size(), p, nullptr, &one);
    const written_container<P> b =
        run_writer<P>(o.ent, o.check, in.data(), in.size(), p, nullptr, &many);
    fuzz::check(a.len == b.len && std::memcmp(a.data(), b.data(), a.len) == 0,
                "-T N wrote another container than -T 1");
    fuzz::bytes c(a.data(), a.data() + a.len);
    const verdict ra = read_on<P>(c, &one), rb = read_on<P>(c, &many);
    fuzz::check(ra.status == decode_status::ok && ra.out == in, "-T 1 did not read its container");
    fuzz::check(rb == ra, "-T N read a container otherwise than -T 1");
    if (c.empty()) return;
    c[hit % c.size()] ^= static_cast<std::uint8_t>(1u << (hit >> 24 & 7));
    fuzz::check(read_on<P>(c, &many) == read_on<P>(c, &one),
                "-T N judged a damaged container otherwise than -T 1");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    coding_options o = fuzz::options_from(data, size);
    o.width = 8 + o.width % 5;
    o.parse = parse_mode::greedy;  // the other parses run on one thread
    if (o.lmax < 24) o.lmax = 24 + o.lmax;
    const std::size_t skip = size < fuzz::option_bytes + 1 ? size : fuzz::option_bytes + 1;
    const std::uint8_t pick = size > fuzz::option_bytes ? data[fuzz::option_bytes] : 0;
    const int threads = 2 + pick % 7;
    const fuzz::bytes in = amplify(data + skip, size - skip);
    // Where the damaged copy is hit: past the header mostly, from the input.
    std::uint32_t hit = 2166136261u;
    for (std::size_t i = skip; i < size; ++i) hit = (hit ^ data[i]) * 16777619u;
    compare<profile_r4>(o, in, threads, hit);
    compare<profile_r4f>(o, in, threads, hit);
    return 0;
}
