// Fuzz target: bitlex-r4f against bitlex-r4. The first option_bytes bytes
// choose the options (see fuzz_support.hpp), the rest is the input. Both
// writers must give the same container bytes, note-line figures and
// dictionary counters (the prefix tables change only the speed), and each
// program's reader must decode that container to the input.
#include <cstring>

#include "fuzz_support.hpp"

using namespace bitlex;

namespace {

template <round_profile P>
std::vector<std::uint64_t> counters_of(const dict_state<P>& d) {
    return {d.dict_entries,     d.dup_adds,   d.resets,      d.max_entry_len,
            d.virt_adds,        d.virt_steps, d.stale_fills, d.stale_skips,
            d.stale_hyst_skips, d.tokens,     d.lit_runs,    d.lit_bytes};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::fuzz_options o = fuzz::options_from(data, size);
    const std::size_t skip = size < fuzz::option_bytes ? size : fuzz::option_bytes;
    const std::uint8_t* in = data + skip;
    const std::size_t n = size - skip;
    const fuzz::written<profile_r4> a = fuzz::write_container<profile_r4>(o, in, n);
    const fuzz::written<profile_r4f> b = fuzz::write_container<profile_r4f>(o, in, n);
    fuzz::check(a.container == b.container, "bitlex-r4f wrote another container");
    fuzz::check(a.figures.table_bytes == b.figures.table_bytes &&
                    a.figures.distinct == b.figures.distinct &&
                    std::memcmp(&a.figures.entropy, &b.figures.entropy, sizeof(double)) == 0,
                "bitlex-r4f reported other writer figures");
    fuzz::check(counters_of(a.d) == counters_of(b.d), "bitlex-r4f reported other counters");
    const fuzz::bytes input(in, in + n);
    const fuzz::read_result ra =
        fuzz::run_reader(decompress_by_magic<profile_r4>, b.container.data(), b.container.size());
    const fuzz::read_result rb =
        fuzz::run_reader(decompress_by_magic<profile_r4f>, a.container.data(), a.container.size());
    fuzz::check(ra.ok && ra.out == input, "bitlex-r4 failed on the container of bitlex-r4f");
    fuzz::check(rb.ok && rb.out == input, "bitlex-r4f failed on the container of bitlex-r4");
    return 0;
}
