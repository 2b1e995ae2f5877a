// Token-dump mode: parse the file into tokens exactly as the compressors do
// (with --parse, the parse that -c would keep),
// write them as 16-bit little-endian values (no header), and report how well
// an ideal order-0 entropy coder could do on them.
#include "driver/tokdump.hpp"

#include <cstdio>
#include <string>

#include "bitlex/alloc.hpp"
#include "driver/fatal.hpp"
#include "driver/file_io.hpp"
#include "driver/path_checks.hpp"
#include "entropy/container_frame.hpp"
#include "tokens/token_encoder.hpp"

namespace bitlex {

template <round_profile P>
int run_tokdump(const codec_params<P>& p, const run_options& o) {
    std::uint64_t len = 0;
    owned_array<std::uint8_t> in(read_file(o.input_path, &len));
    check_paths(o);
    // The tokens the container of the entropy stage asked for would code.
    const token_run<P> run = guarded_parse<P>(in.get(), len, p, o.options.ent, final_dict::counters,
                                              nullptr, nullptr, nullptr);
    const token* const tokens = run.token_data();
    const std::uint64_t n = run.token_count;
    const std::uint64_t raw_bits = run.raw_bits;
    const dict_state<P>& d = *run.dict;

    // The figures the container writers report, from the same functions.
    owned_array<std::uint32_t> hist_guard(alloc_array<std::uint32_t>(token_alphabet));
    std::int32_t distinct = 0;
    count_tokens(tokens, n, hist_guard.get(), &distinct);
    const double h = token_entropy(hist_guard.get(), n);
    hist_guard.reset();

    // Standard output named as the token file is written as it stands (its
    // offset, its O_APPEND), ahead of the report; any other path is opened
    // and truncated.
    const bool to_stdout = names_standard_output(o.tokdump_path);
    std::FILE* f = to_stdout ? stdout : std::fopen(o.tokdump_path, "wb");
    if (!f) die("cannot open tokdump output");
    if (n > 0) {
        // Little-endian whatever the host.
        owned_array<std::uint8_t> le(alloc_array<std::uint8_t>(array_bytes(n, 2)));
        for (std::uint64_t i = 0; i < n; ++i) {
            le.get()[2 * i] = static_cast<std::uint8_t>(tokens[i]);
            le.get()[2 * i + 1] = static_cast<std::uint8_t>(tokens[i] >> 8);
        }
        if (std::fwrite(le.get(), 2, static_cast<std::size_t>(n), f) != n) die("short write");
    }
    // Buffered tokens reach the file only here: a failed close is a short file.
    if (to_stdout)
        flush_stdout();
    else if (std::fclose(f) != 0)
        die("short write");

    const double N = static_cast<double>(n);
    const double size = static_cast<double>(len);
    const double ideal = N * h * 0.125;
    std::printf("file: %s\n", o.input_path);
    std::printf("input_bytes: %zu\n", static_cast<std::size_t>(len));
    std::printf("tokens: %zu\n", static_cast<std::size_t>(n));
    std::printf("distinct: %d\n", distinct);
    std::printf("entropy_bits_per_token: %.4f\n", h);
    std::printf("avg_raw_bits_per_token: %.4f\n", n == 0 ? 0.0 : static_cast<double>(raw_bits) / N);
    std::printf("raw_token_bytes: %.0f\n", static_cast<double>(raw_bits) * 0.125);
    std::printf("ideal_entropy_bytes: %.0f\n", ideal);
    std::printf("ideal_ratio: %.4f\n", len == 0 ? 0.0 : ideal / size);
    std::printf("tokens_per_input_byte: %.4f\n", len == 0 ? 0.0 : N / size);
    std::printf("avg_match_bits: %.2f\n", n == 0 ? 0.0 : static_cast<double>(len * 8) / N);
    std::printf("dict_entries: %u\n", d.dict_entries);
    std::printf("lit_runs: %llu\n", static_cast<unsigned long long>(d.counters.lit_runs));
    std::printf("lit_bytes: %llu\n", static_cast<unsigned long long>(d.counters.lit_bytes));
    flush_stdout();
    return 0;
}

#define BITLEX_INSTANTIATE(P) \
    template int run_tokdump<P>(const codec_params<P>&, const run_options&);
BITLEX_FOR_EACH_PROFILE(BITLEX_INSTANTIATE)
#undef BITLEX_INSTANTIATE

}  // namespace bitlex
