// Fuzz target: bitlex-r4f against bitlex-r4. The first option_bytes bytes
// choose the options (see fuzz_support.hpp), the rest is the input. Both
// writers must give the same container bytes, note-line figures and
// dictionary counters (the prefix tables and the path-compressed trie change
// only the speed), each program's reader must decode that container to the
// input, and the bitlex-r4f matcher on the final state of its token encoder
// must equal the trie walk on that of bitlex-r4.
#include <cstring>
#include <utility>

#include "core/dict_match.hpp"
#include "fuzz_support.hpp"
#include "tokens/token_encoder.hpp"

using namespace bitlex;

namespace {

template <round_profile P>
std::vector<std::uint64_t> counters_of(const dict_state<P>& d) {
    return {d.dict_entries,           d.counters.dup_adds,    d.counters.resets,
            d.counters.max_entry_len, d.counters.virt_adds,   d.counters.virt_steps,
            d.counters.stale_fills,   d.counters.stale_skips, d.counters.stale_hyst_skips,
            d.counters.tokens,        d.counters.lit_runs,    d.counters.lit_bytes};
}

// The final dictionary of one token encoder run.
template <round_profile P>
owned_dict<P> final_state(const coding_options& o, const std::uint8_t* in, std::size_t n) {
    return std::move(encode_tokens<P>(in, n, fuzz::params_for<P>(o), final_dict::whole).dict);
}

// The bitlex-r4f matcher on its final state against the trie walk on that of
// bitlex-r4 (the same dictionary; bitlex-r4f may have let its trie go).
void check_matcher(const coding_options& o, const std::uint8_t* in, std::size_t n) {
    const owned_dict<profile_r4> s4 = final_state<profile_r4>(o, in, n);
    const owned_dict<profile_r4f> s4f = final_state<profile_r4f>(o, in, n);
    const dict_state<profile_r4>& d4 = *s4;
    const dict_state<profile_r4f>& d = *s4f;
    const std::uint64_t nbits = std::uint64_t{n} * 8;
    for (std::uint64_t s = 0; s < nbits; ++s) {
        // To the end of the input, and every seventh start also to a nearer end.
        const std::uint64_t near = s + 1 + (s * 13) % 90;
        for (const std::uint64_t end : {nbits, s % 7 == 0 && near <= nbits ? near : nbits}) {
            fuzz::check(longest_match(d4, in, s, end) == dict_match(d, in, s, end),
                        "the bitlex-r4f matcher left the trie walk");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const coding_options o = fuzz::options_from(data, size);
    const std::size_t skip = size < fuzz::option_bytes ? size : fuzz::option_bytes;
    const std::uint8_t* in = data + skip;
    const std::size_t n = size - skip;
    const written_container<profile_r4> a = fuzz::write_container<profile_r4>(o, in, n);
    const written_container<profile_r4f> b = fuzz::write_container<profile_r4f>(o, in, n);
    fuzz::check(a.len == b.len && std::memcmp(a.data(), b.data(), a.len) == 0,
                "bitlex-r4f wrote another container");
    fuzz::check(a.figures.table_bytes == b.figures.table_bytes &&
                    a.figures.distinct == b.figures.distinct &&
                    std::memcmp(&a.figures.entropy, &b.figures.entropy, sizeof(double)) == 0,
                "bitlex-r4f reported other writer figures");
    fuzz::check(counters_of(*a.dict) == counters_of(*b.dict), "bitlex-r4f reported other counters");
    const fuzz::bytes input(in, in + n);
    const fuzz::read_result ra = fuzz::run_reader(decompress_by_magic<profile_r4>, b.data(), b.len);
    const fuzz::read_result rb =
        fuzz::run_reader(decompress_by_magic<profile_r4f>, a.data(), a.len);
    fuzz::check(ra.ok && ra.out == input, "bitlex-r4 failed on the container of bitlex-r4f");
    fuzz::check(rb.ok && rb.out == input, "bitlex-r4f failed on the container of bitlex-r4");
    check_matcher(o, in, n);
    return 0;
}
