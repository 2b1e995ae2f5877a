// Per-row coded sizes of a trace. The code lengths come from the same
// functions the writers call on the same token counts, so they are the
// lengths the container's tokens were written with.
#include "library/trace_rows.hpp"

#include <cmath>
#include <vector>

#include "core/bits.hpp"
#include "entropy/ans_coder.hpp"
#include "entropy/container_frame.hpp"
#include "entropy/huffman.hpp"

namespace bitlex {

void trace_coded_bits(parse_trace& t, entropy_stage ent, std::uint64_t table_bytes, int width,
                      int var) {
    const std::uint64_t n = t.token_count;
    // Bits of each token value (huff, ans); the legacy width depends on the
    // token's place instead.
    std::vector<double> bits;
    if (ent != entropy_stage::legacy && n > 0) {
        std::vector<std::uint32_t> freq(token_alphabet);
        std::int32_t distinct = 0;
        count_tokens(t.tokens.data(), n, freq.data(), &distinct);
        bits.assign(token_alphabet, 0.0);
        if (ent == entropy_stage::huff) {
            std::vector<std::uint8_t> len(token_alphabet);
            huff_code_lengths(freq.data(), len.data(), &distinct);
            for (std::uint32_t v = 0; v < token_alphabet; ++v) bits[v] = len[v];
        } else {
            std::vector<std::uint32_t> scaled(token_alphabet);
            ans_scale_freqs(freq.data(), n, scaled.data());
            for (std::uint32_t v = 0; v < token_alphabet; ++v)
                if (scaled[v]) bits[v] = std::log2(static_cast<double>(ans_total) / scaled[v]);
        }
    }
    const double table_bits = static_cast<double>(table_bytes) * 8.0;
    for (std::size_t r = 0; r < t.rows.size(); ++r) {
        trace_row& row = t.rows[r];
        const std::uint64_t end = r + 1 < t.rows.size() ? t.rows[r + 1].first_token : n;
        double sum = 0;
        for (std::uint64_t i = row.first_token; i < end; ++i)
            sum += ent == entropy_stage::legacy ? code_width(i, width, var) : bits[t.tokens[i]];
        sum += 8.0 * static_cast<double>(row.lit_bytes);
        if (n > 0) sum += table_bits * static_cast<double>(end - row.first_token) / n;
        row.coded_bits = sum;
    }
    std::vector<token>().swap(t.tokens);
}

}  // namespace bitlex
