// The token encoder's parse loop.
//
// Each step, from bit `pos`:
//   1. (round 3 on) re-check a declined reset;
//   2. find the longest match c of m bits;
//   3. with literal escapes, decide whether a literal run starts here; a run
//      is an escape pair (2, n), n bytes copied to the side buffer, and (round
//      2 on, with learning) a silent learning pass over the run's bits;
//   4. otherwise write the code token c and (round 3 on) feed m to the
//      staleness window;
//   5. add an entry: plain (c extended by the next input bit) or composite
//      (the previous code followed by c); reset a dictionary that the add
//      filled. A plain add is mirrored by the decoder one token late, so its
//      reset waits for the next code token.
#include "tokens/token_encoder.hpp"

#include <cassert>
#include <cstring>
#include <type_traits>
#include <utility>

#include "bitlex/alloc.hpp"
#include "core/bits.hpp"
#include "core/prefix_tables.hpp"
#include "core/reset_policy.hpp"
#include "core/step_recorder.hpp"
#include "tokens/dict_adds.hpp"
#include "tokens/frozen_parse.hpp"
#include "tokens/learning.hpp"
#include "tokens/literal_runs.hpp"
#include "tokens/match.hpp"
#include "tokens/token_buffer.hpp"

namespace bitlex {

namespace {

inline constexpr std::uint64_t initial_token_cap = 65536;

// The parse loop; `traced` adds the calls of a step_recorder around every
// step, and the untraced loop has none of them.
template <round_profile P, bool traced>
token_run<P> parse_input(const std::uint8_t* data, std::uint64_t len, const codec_params<P>& params,
                         final_dict keep, progress_meter* meter, work_pool* pool) {
    if (len > UINT64_MAX / 8) throw std::bad_alloc();
    const std::uint64_t nbits = len * 8;
    const int width = params.width;
    const int var = params.var;
    const std::int32_t lmax = params.lmax;
    const bool comp = params.comp != 0;
    const bool reset = params.reset != 0;
    const std::int32_t lit = params.lit;
    const bool lit_escape = lit > 0;

    // bitlex-r4f on inputs of at least radix_min_bits: without reset it
    // matches and adds through its path-compressed trie alone, with reset
    // through the prefix tables where their upkeep pays. Shorter inputs walk
    // the binary trie as the other programs do.
    const bool radix = radix_wanted<P>(reset, nbits);

    owned_dict<P> dict;
    dict_state<P>& d = *dict;
    dict_create(d, dict_config{.width = width,
                               .lmax = lmax,
                               .comp = comp,
                               .reset = reset,
                               .lit_escape = lit_escape,
                               .with_trie = !radix,
                               .with_strings = false,
                               .input_bits = nbits});
    if constexpr (P.round >= 3) stale_setup(d, params);
    if constexpr (P.prefix_tables) {
        if (radix)
            radix_dict_create(d, data, nbits);
        else if (nbits >= radix_min_bits && prefix_tables_pay(d.config.width, reset))
            prefix_tables_create(d, true);
    }

    literal_settings ls{lit, params.minrun, 255};
    bool learn = false;
    std::int32_t learnlen = 0;
    if constexpr (P.round >= 2) {
        ls.cap = params.litmax;
        learn = params.learn == 1;
        learnlen = params.learnlen;
    }

    token_buffer tb = token_buffer_of(initial_token_cap);
    owned_array<std::uint8_t> lit_guard(alloc_array<std::uint8_t>(len + 1));
    std::uint8_t* const lit_buf = lit_guard.get();
    std::uint64_t lit_len = 0;
    std::uint64_t raw_bits = 0;

    std::uint64_t pos = 0;
    std::int32_t prev = -1;
    bool pending_reset = false;
    std::uint64_t report_at = progress_begin(meter, progress_stage::parse, nbits, len);
    [[maybe_unused]] std::conditional_t<traced, step_recorder<P>, int> rec =
        make_recorder<P, traced>(meter, nbits);
    // Once a dictionary without reset is full, the rest of the parse may go
    // to the pool's threads (frozen_parse.hpp); the loop stops there.
    std::uint32_t frozen_at = !traced && !reset && pool_threads(pool) > 1 ? d.dict_cap : UINT32_MAX;
    while (pos < nbits) {
        if (d.dict_entries == frozen_at) {
            if (frozen_parse_pays(pool, pos, nbits)) break;
            frozen_at = UINT32_MAX;
        }
        if (pos >= report_at) report_at = progress_report(meter, pos);
        if constexpr (traced) rec.step_begin(d, pos, tb.count);
        if constexpr (P.round >= 3) {
            if (stale_recheck(d)) prev = -1;
        }
        std::int32_t c, m;
        dict_match(d, data, nbits, pos, c, m);
        assert(c >= 0 && m > 0);  // codes 0 and 1 always match

        if (lit_escape && d.dict_entries >= literal_min_dict && m < lit && nbits - pos >= 8) {
            std::uint32_t n = literal_run_scan(d, data, nbits, pos, m, ls);
            if (static_cast<std::int64_t>(n) >= ls.minrun) {
                if constexpr (P.round >= 2) {
                    if (learn)
                        prev =
                            learning_pass<P, false>(d, data, pos, pos + 8ull * n, prev, learnlen);
                    else
                        prev = -1;
                } else {
                    prev = -1;
                }
                // A run's bytes are copied from the input once: the side
                // buffer (len + 1 bytes) never fills.
                assert(n >= 1 && n <= literal_max_run && lit_len + n <= len);
                reserve_tokens(tb, 2);
                raw_bits += static_cast<std::uint64_t>(code_width(tb.count, width, var));
                raw_bits += static_cast<std::uint64_t>(code_width(tb.count + 1, width, var));
                put_token(tb, escape_code);
                put_token(tb, n);
                d.counters.tokens += 2;
                copy_run_bytes(lit_buf + lit_len, data, pos, n);
                lit_len += n;
                pos += 8ull * n;
                d.counters.lit_runs += 1;
                d.counters.lit_bytes += n;
                if constexpr (traced) rec.step_end(d, pos - 8ull * n, 8ull * n, escape_code, true);
                continue;
            }
        }

        reserve_tokens(tb, 1);
        raw_bits += static_cast<std::uint64_t>(code_width(tb.count, width, var));
        assert(static_cast<std::uint32_t>(c) < d.dict_entries);
        tb.data.get()[tb.count++] = static_cast<token>(c);
        d.counters.tokens += 1;
        if constexpr (P.round >= 3) stale_update(d, m);

        const std::uint64_t q = pos + static_cast<std::uint64_t>(m);
        if (!comp) {
            bool due = false;
            // A matched entry's length is the match length m.
            if (q < nbits && m < lmax && d.dict_entries < d.dict_cap) {
                enc_add_plain(d, c, bit_at(data, q));
                due = reset && d.dict_entries == d.dict_cap;
            }
            if (pending_reset) {
                if (reset_full_dict(d)) c = -1;
                pending_reset = false;
            } else {
                pending_reset = due;
            }
        } else if (prev != -1 && d.dict_entries < d.dict_cap &&
                   d.entries[prev].length + m <= lmax) {
            enc_add_composite(d, prev, c, data, pos, q);
            if (reset && d.dict_entries == d.dict_cap && reset_full_dict(d)) c = -1;
        }
        prev = c;
        pos = q;
        if constexpr (traced)
            rec.step_end(d, pos - static_cast<std::uint64_t>(m), static_cast<std::uint64_t>(m),
                         tb.data.get()[tb.count - 1], false);
    }
    if (pos < nbits) {
        const std::uint64_t before = tb.count;
        bool learn_on = false;
        if constexpr (P.round >= 2) learn_on = learn;
        const frozen_parse<P> f{
            &d,        data, nbits,    lit_escape && d.dict_entries >= literal_min_dict,
            lit,       ls,   learn_on, learnlen,
            lit_escape};
        frozen_output out{&tb, lit_buf, &lit_len, {}};
        pos = parse_frozen_parallel(f, pos, out, pool, meter,
                                    frozen_chunk_bits(nbits - pos, pool_threads(pool)));
        d.counters.tokens += tb.count - before;
        d.counters.lit_runs += out.tally.lit_runs;
        d.counters.lit_bytes += out.tally.lit_bytes;
        if constexpr (P.round >= 2) d.counters.virt_steps += out.tally.virt_steps;
        raw_bits += code_width_sum(before, tb.count, width, var);
    }
    if constexpr (traced) rec.finish(d, tb.data.get(), tb.count);

    if (keep == final_dict::counters) dict_free(d);
    token_run<P> run;
    run.tokens = std::move(tb.data);
    run.token_count = tb.count;
    run.lit = std::move(lit_guard);
    run.lit_len = lit_len;
    run.raw_bits = raw_bits;
    run.dict = std::move(dict);
    return run;
}

}  // namespace

template <round_profile P>
token_run<P> encode_tokens(const std::uint8_t* data, std::uint64_t len,
                           const codec_params<P>& params, final_dict keep, progress_meter* meter,
                           work_pool* pool) {
    if (meter && meter->trace) return parse_input<P, true>(data, len, params, keep, meter, pool);
    return parse_input<P, false>(data, len, params, keep, meter, pool);
}

#define BITLEX_INSTANTIATE(P)                                                                   \
    template token_run<P> encode_tokens<P>(const std::uint8_t*, std::uint64_t,                  \
                                           const codec_params<P>&, final_dict, progress_meter*, \
                                           work_pool*);
BITLEX_FOR_EACH_PROFILE(BITLEX_INSTANTIATE)
#undef BITLEX_INSTANTIATE

}  // namespace bitlex
