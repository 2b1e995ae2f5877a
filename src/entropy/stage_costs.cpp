// The cost models and coded sizes of the Huffman and rANS stages.
#include "entropy/stage_costs.hpp"

#include <cassert>

#include "bitlex/alloc.hpp"
#include "entropy/ans_coder.hpp"
#include "entropy/container_frame.hpp"
#include "entropy/huffman.hpp"
#include "entropy/leb128.hpp"

namespace bitlex {

namespace {

// Scales the counts to frequencies that sum to 2^ans_scale_bits, then prices each code by its
// share of that sum: a code holding half of it costs one cost_unit, one holding a quarter costs
// two.
void ans_costs(const void*, const token_counts& c, cost_table& out) {
    const std::int32_t unused = static_cast<std::int32_t>(use_cost(0, c.n));
    // At least one entry even when there are no values; zeroed, so with n = 0 the scaling is
    // skipped and every code falls to the unused cost.
    owned_array<std::uint32_t> scaled(alloc_zeroed<std::uint32_t>(c.values ? c.values : 1));
    if (c.n > 0) ans_scale_freqs(c.f.get(), c.n, scaled.get(), c.values);
    for (std::uint32_t v = 0; v < out.codes; ++v) {
        // The cost table may cover more codes than were counted; those past c.values count as
        // unused.
        const std::uint32_t f = v < c.values ? scaled.get()[v] : 0;
        out.cost.get()[v] =
            f ? static_cast<std::int32_t>(ans_scale_bits * cost_unit - fixed_log2(f)) : unused;
    }
}

}  // namespace

cost_model stage_cost_model(entropy_stage ent) {
    switch (ent) {
        case entropy_stage::ans:
            return cost_model{ans_costs, nullptr};
        case entropy_stage::huff:
        case entropy_stage::legacy:
            break;
    }
    return cost_model{};
}

// Runs the stage's own table and code construction and adds up sizes; the table entries go to a
// scratch buffer only for their byte counts.
std::uint64_t stage_body_bytes(entropy_stage ent, const token* tokens, std::uint64_t count) {
    assert(ent != entropy_stage::legacy);
    if (count == 0) return 0;
    const std::uint32_t span = token_span(tokens, count);
    owned_array<std::uint32_t> freq(alloc_array<std::uint32_t>(span));
    std::int32_t distinct = 0;
    count_tokens(tokens, count, freq.get(), &distinct, span);
    std::uint64_t bytes = 0;
    std::uint8_t scratch_entry[2 * leb128_max_bytes];
    std::int64_t last = -1;
    if (ent == entropy_stage::huff) {
        owned_array<std::uint8_t> lens(alloc_zeroed<std::uint8_t>(span));
        std::int32_t used = 0;
        huff_code_lengths(freq.get(), lens.get(), &used, span);
        std::uint64_t bits = 0;
        for (std::uint32_t v = 0; v < span; ++v) {
            if (lens.get()[v] == 0) continue;
            // An entry is the gap of unused values since the last used one, then one byte for the
            // length. With last starting at -1, used values 3 and 7 both store gap 3.
            bytes += static_cast<std::uint64_t>(
                         leb128_write(static_cast<std::uint32_t>(v - last - 1), scratch_entry)) +
                     1;
            last = v;
            bits += std::uint64_t{freq.get()[v]} * lens.get()[v];
        }
        // The code bits round up to whole bytes once, for the stream: 13 bits take 2.
        return bytes + (bits + 7) / 8;
    }
    owned_array<std::uint32_t> scaled(alloc_zeroed<std::uint32_t>(span));
    owned_array<std::uint32_t> cum(alloc_array<std::uint32_t>(span + 1));
    ans_scale_freqs(freq.get(), count, scaled.get(), span);
    ans_cum_freq(scaled.get(), cum.get(), span);
    for (std::uint32_t v = 0; v < span; ++v) {
        if (scaled.get()[v] == 0) continue;
        bytes += static_cast<std::uint64_t>(
            leb128_write(static_cast<std::uint32_t>(v - last - 1), scratch_entry));
        bytes += static_cast<std::uint64_t>(leb128_write(scaled.get()[v], scratch_entry));
        last = v;
    }
    const std::uint64_t scratch_len = array_bytes(count, 3) + 16;
    owned_array<std::uint8_t> scratch(alloc_array<std::uint8_t>(scratch_len));
    // The coded bytes end at the end of scratch and begin at the returned offset, so their number
    // is scratch_len - start.
    const std::uint64_t start =
        ans_encode(tokens, count, scaled.get(), cum.get(), scratch.get(), scratch_len);
    return bytes + (scratch_len - start);
}

}  // namespace bitlex
