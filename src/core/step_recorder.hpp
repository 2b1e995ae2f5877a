// The writers' recorder of a parse_trace (core/parse_trace.hpp): a traced
// parse loop (the token encoder's, the legacy writer's) calls step_begin
// before each step and step_end after it.
//
// Rows are closed from the run's own counters: a row's figures are the
// differences of the counters between its first step and the first step of
// a later block, so the recorder keeps one snapshot of them (`at`) and the
// match bits of the row's code tokens. A step belongs to the block in which
// it starts; blocks in which no step starts (inside a long literal run) get
// rows with no tokens. Only the traced loop includes any of this.
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "bitlex/parse_trace.hpp"
#include "core/dict.hpp"
#include "core/progress_meter.hpp"

namespace bitlex {

template <round_profile P>
struct step_recorder {
    parse_trace& t;
    std::uint64_t nbits;
    std::uint64_t block_bits;        // 0 without rows
    std::uint64_t row_end;           // first bit past the open row's block
    std::uint64_t code_bits = 0;     // of the open row
    std::uint64_t longest_bits = 0;  // of the open row
    dict_counters<P> at{};           // the counters when the open row began
    std::uint64_t first_token = 0;
    std::uint64_t resets_before = 0;  // at the step's start

    step_recorder(parse_trace& trace, std::uint64_t input_bits)
        : t(trace), nbits(input_bits), block_bits(trace.block_bytes * 8), row_end(block_bits) {
        // Room for a step per 16 input bits up front (a parse of text takes
        // about that); the arrays double past it.
        if (t.steps) resize_steps(t.step, input_bits / 16 + 1024);
    }

    static void resize_steps(trace_steps& s, std::uint64_t n) {
        const auto grow = [n](auto& column) {
            using T = std::remove_reference_t<decltype(*column.get())>;
            T* const p = grow_array(column.get(), n);
            column.release();
            column.reset(p);
        };
        grow(s.bit_offset);
        grow(s.match_bits);
        grow(s.token_value);
        grow(s.literal);
        grow(s.dict_entries);
        grow(s.reset);
        grow(s.stale_mean);
        grow(s.longest_bits);
        s.capacity = n;
    }

    void close_row(const dict_state<P>& d, std::uint64_t token_count) {
        trace_row r;
        r.offset = t.rows.size() * t.block_bytes;
        const std::uint64_t len = nbits / 8;
        r.bytes = len - r.offset < t.block_bytes ? len - r.offset : t.block_bytes;
        r.tokens = d.counters.tokens - at.tokens;
        r.lit_runs = d.counters.lit_runs - at.lit_runs;
        r.code_tokens = r.tokens - 2 * r.lit_runs;
        r.lit_bytes = d.counters.lit_bytes - at.lit_bytes;
        r.code_bits = code_bits;
        r.longest_bits = longest_bits;
        r.shorter_picks = d.counters.shorter_picks - at.shorter_picks;
        r.dict_entries = d.dict_entries;
        r.resets = d.counters.resets - at.resets;
        if constexpr (P.round >= 2) r.learn_adds = d.counters.virt_adds - at.virt_adds;
        if constexpr (P.round >= 3) {
            if (d.gate.stale > 0)
                r.stale_observations = r.code_tokens + (d.counters.virt_steps - at.virt_steps);
            r.stale_skips = d.counters.stale_skips - at.stale_skips;
        }
        if constexpr (P.round >= 4)
            r.stale_skips += d.counters.stale_hyst_skips - at.stale_hyst_skips;
        r.first_token = first_token;
        t.rows.push_back(r);
        at = d.counters;
        code_bits = 0;
        longest_bits = 0;
        first_token = token_count;
    }

    // Before the step that starts at bit `pos`, the run having written
    // `token_count` tokens so far.
    void step_begin(const dict_state<P>& d, std::uint64_t pos, std::uint64_t token_count) {
        if (block_bits) {
            while (pos >= row_end) {
                close_row(d, token_count);
                row_end += block_bits;
            }
        }
        resets_before = d.counters.resets;
    }

    // After the step that started at `pos`, consumed `bits` and wrote the
    // code `code` (or an escape pair when `literal`); `longest` is the
    // longest match where it started (`bits` for a greedy code step).
    void step_end(const dict_state<P>& d, std::uint64_t pos, std::uint64_t bits,
                  std::uint64_t longest, token code, bool literal) {
        if (!literal) {
            code_bits += bits;
            longest_bits += longest;
        }
        if (!t.steps) return;
        trace_steps& s = t.step;
        if (s.count == s.capacity) resize_steps(s, 2 * s.capacity);
        const std::uint64_t i = s.count++;
        s.bit_offset.get()[i] = pos;
        s.match_bits.get()[i] = static_cast<std::uint32_t>(bits);
        s.token_value.get()[i] = code;
        s.literal.get()[i] = literal;
        s.dict_entries.get()[i] = d.dict_entries;
        s.reset.get()[i] = d.counters.resets != resets_before;
        float mean = NAN;
        if constexpr (P.round >= 3) {
            if (d.gate.stale > 0 && d.gate.filled > 0)
                mean = static_cast<float>(static_cast<double>(d.gate.sum) / d.gate.filled);
        }
        s.stale_mean.get()[i] = mean;
        s.longest_bits.get()[i] = static_cast<std::uint32_t>(longest);
    }

    // After the last step: the rows up to the input's end, and what the
    // rows' coded sizes need: the run's token count, and its tokens when
    // their code lengths depend on their values (`tokens` null for the
    // legacy writer, whose widths depend on a token's place alone).
    void finish(const dict_state<P>& d, const token* tokens, std::uint64_t token_count) {
        if (!block_bits) return;
        while (t.rows.size() * block_bits < nbits) close_row(d, token_count);
        t.token_count = token_count;
        if (tokens) t.tokens.assign(tokens, tokens + token_count);
    }
};

// The recorder of a traced parse loop, into the trace it is given; a
// placeholder for the untraced loop, which records nothing.
template <round_profile P, bool traced>
auto make_recorder(parse_trace* trace, std::uint64_t nbits) {
    if constexpr (traced)
        return step_recorder<P>(*trace, nbits);
    else
        return 0;
}

}  // namespace bitlex
