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
//
// The flexible and optimal parses (bitlex/parse_mode.hpp) take the input's
// trie path at step 2 in place of the longest match alone, and in step 4
// write the entry flexible_pick chooses on it; everything after (the
// staleness window, the add, the reset) goes by the entry written, as the
// decoder's does. The optimal parse, once the dictionary is full without
// reset and without literal runs, parses the rest by least-cost blocks.
// Learning passes and the literal-run scan keep the longest match: the
// decoder makes the same passes, and a run's decision is the encoder's own.
#include "tokens/token_encoder.hpp"

#include <cassert>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "bitlex/alloc.hpp"
#include "core/bits.hpp"
#include "core/dict_adds.hpp"
#include "core/dict_match.hpp"
#include "core/dict_path.hpp"
#include "core/flexible_pick.hpp"
#include "core/frozen_flexible.hpp"
#include "core/least_cost_parse.hpp"
#include "core/match_bound.hpp"
#include "core/parse_cost.hpp"
#include "core/prefix_tables.hpp"
#include "core/reset_policy.hpp"
#include "core/step_recorder.hpp"
#include "tokens/frozen_parse.hpp"
#include "tokens/frozen_rest.hpp"
#include "tokens/learning.hpp"
#include "tokens/literal_runs.hpp"
#include "tokens/token_buffer.hpp"

namespace bitlex {

namespace {

inline constexpr std::uint64_t initial_token_cap = 65536;

// Passes of the least-cost parse: each but the last only counts its tokens,
// whose counts (with those of the stream before the dictionary froze) give
// the next pass its costs. A second pass made the standard corpus 0.3-1.1 %
// smaller than the first alone, a third and fourth 0.1 % at most. A pass
// that only counts solves one block in lcp_sample_every, chosen by its place
// in the input (so the costs are the same whatever the split), its tokens
// counted that many times: at 2 the files came out 0.06-0.3 % larger than
// with every block and the parse 25 % faster (at 4: 0.1-0.5 %, 35 %).
inline constexpr int lcp_passes = 2;
inline constexpr std::uint32_t lcp_sample_every = 2;

// What the flexible and optimal parses keep beside the dictionary: the
// counts of the tokens written so far (the tie-break's costs while the
// dictionary grows), the bound that passes over candidates, the input's
// trie paths, and the costs frozen with a dictionary that is full without
// reset, which every later choice reads instead of the running counts.
struct flex_state {
    token_counts counts;
    match_bound bound;
    cost_table frozen;
    bool is_frozen = false;
    pick_scratch pick;
    // The path at the step's start, and in a frozen dictionary the path at
    // the end of the step's longest match (`ahead_pos`), from which the
    // longest candidate's reach is read and which the next step takes when
    // the pick was the longest.
    path_step paths[2][max_path_steps];
    int here = 0;
    std::uint32_t ahead_n = 0;
    std::uint64_t ahead_pos = UINT64_MAX;
    // bitlex-r4f once frozen: the trie's frozen copy, and the steps through
    // it (frozen_flexible.hpp), whose scratch holds the path at the step's
    // start.
    frozen_trie trie;
    frozen_flex fx{};
    frozen_flex_scratch fxs;
    bool fast = false;
};

// The least-cost parse of [pos, nbits) over the frozen dictionary, its
// code tokens appended to the buffer: lcp_passes passes over the same
// blocks, the costs of the first from the counts at the freeze, of each
// later one from those and the tokens of the pass before.
template <round_profile P, bool traced, class Recorder>
void least_cost_rest(dict_state<P>& d, const std::uint8_t* data, std::uint64_t pos,
                     std::uint64_t nbits, const token_counts& at_freeze, const cost_model& model,
                     token_buffer& tb, std::uint64_t& raw_bits, int width, int var,
                     progress_meter* meter, std::uint64_t& report_at, Recorder& rec) {
    const std::uint32_t codes = d.dict_cap;
    const frozen_trie frozen = lcp_frozen_trie(d);
    lcp_costs costs = lcp_costs_of(frozen, cost_table_of(model, at_freeze, codes));
    lcp_scratch scratch;
    owned_array<path_step> steps(alloc_array<path_step>(lcp_block_bits));
    for (int pass = 1; pass <= lcp_passes; ++pass) {
        const bool last = pass == lcp_passes;
        token_counts next;
        if (!last) {
            next = make_token_counts(at_freeze.values);
            std::memcpy(next.f.get(), at_freeze.f.get(), sizeof(std::uint32_t) * at_freeze.values);
            next.n = at_freeze.n;
        }
        for (std::uint64_t a = pos; a < nbits;) {
            const std::uint64_t b = lcp_block_end(a, nbits);
            // A pass that only counts takes one block in lcp_sample_every
            // (by the block's place in the input), each token counted as
            // many times.
            if (!last && (a / lcp_block_bits) % lcp_sample_every != 0 && a != pos) {
                a = b;
                continue;
            }
            const std::uint64_t n = least_cost_block(d, data, a, b, costs, scratch, steps.get());
            const path_step* st = steps.get();
            if (!last) {
                for (std::uint64_t k = 0; k < n; ++k) {
                    next.f.get()[st[k].code] += lcp_sample_every;
                    next.n += lcp_sample_every;
                }
                a = b;
                continue;
            }
            reserve_tokens(tb, n);
            std::uint64_t p = a;
            for (std::uint64_t k = 0; k < n; ++k) {
                if (p >= report_at) report_at = progress_report(meter, p);
                if constexpr (traced) rec.step_begin(d, p, tb.count);
                const std::int32_t lm = dict_match(d, data, p, nbits).len;
                d.counters.shorter_picks += st[k].len != lm;
                raw_bits += static_cast<std::uint64_t>(code_width(tb.count, width, var));
                tb.data.get()[tb.count++] = static_cast<token>(st[k].code);
                d.counters.tokens += 1;
                if constexpr (P.round >= 3) stale_update(d, st[k].len);
                if constexpr (traced)
                    rec.step_end(d, p, st[k].len, static_cast<std::uint64_t>(lm), st[k].code,
                                 false);
                p += st[k].len;
            }
            assert(p == b);
            a = b;
        }
        if (!last) costs = lcp_costs_of(frozen, cost_table_of(model, next, codes));
    }
}

// The parse loop; `traced` adds the calls of a step_recorder around every
// step, and the untraced loop has none of them. `flex`: the flexible parse,
// and the optimal with the least-cost parse of a frozen dictionary; the
// greedy loop has none of their code.
template <round_profile P, bool traced, bool flex>
token_run<P> parse_input(const std::uint8_t* data, std::uint64_t len, const codec_params<P>& params,
                         final_dict keep, progress_meter* meter, parse_trace* trace,
                         work_pool* pool, const cost_model& model) {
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
        make_recorder<P, traced>(trace, nbits);
    // Once a dictionary without reset is full, the rest of the parse may go
    // to the pool's threads (frozen_parse.hpp); the loop stops there. The
    // flexible parse stops where its costs freeze (flex_rest).
    bool flex_rest = false;
    std::uint32_t frozen_at =
        !flex && !traced && !reset && pool_threads(pool) > 1 ? d.dict_cap : UINT32_MAX;
    [[maybe_unused]] std::conditional_t<flex, std::unique_ptr<flex_state>, int> fs{};
    [[maybe_unused]] const bool optimal = params.parse == parse_mode::optimal;
    if constexpr (flex) {
        fs = std::make_unique<flex_state>();
        fs->counts = make_token_counts(d.dict_cap > 256 ? d.dict_cap : 256);
        fs->bound = make_match_bound(d);
    }
    while (pos < nbits) {
        if (d.dict_entries == frozen_at) {
            if (frozen_parse_pays(pool, pos, nbits)) break;
            frozen_at = UINT32_MAX;
        }
        if (pos >= report_at) report_at = progress_report(meter, pos);
        if constexpr (flex) {
            if (!fs->is_frozen) match_bound_follow(fs->bound, d);
            if (!fs->is_frozen && !reset && d.dict_entries == d.dict_cap) {
                // Full without reset: the dictionary no longer changes, and
                // neither do the costs its parse reads from here on.
                fs->is_frozen = true;
                if (optimal && !lit_escape) {
                    if (!traced && pool_threads(pool) > 1)
                        least_cost_rest_parallel<P>(d, data, pos, nbits, fs->counts, model, tb,
                                                    raw_bits, width, var, meter, report_at, pool,
                                                    lcp_passes, lcp_sample_every);
                    else
                        least_cost_rest<P, traced>(d, data, pos, nbits, fs->counts, model, tb,
                                                   raw_bits, width, var, meter, report_at, rec);
                    pos = nbits;
                    break;
                }
                fs->frozen = cost_table_of_counts(fs->counts, d.dict_cap);
                // The rest of the flexible parse to the pool's threads.
                if (!traced && pool_threads(pool) > 1 && frozen_parse_pays(pool, pos, nbits)) {
                    flex_rest = true;
                    break;
                }
                fs->trie = lcp_frozen_trie(d);
                if (fs->trie.t) {
                    fs->fast = true;
                    fs->fx = frozen_flex{&fs->trie,
                                         data,
                                         nbits,
                                         fs->frozen.cost.get(),
                                         &fs->bound,
                                         comp,
                                         frozen_flex_vector_supported()};
                    frozen_flex_reserve(fs->fxs, static_cast<std::uint32_t>(lmax));
                    fs->fxs.here.at = UINT64_MAX;
                }
            }
        }
        if constexpr (traced) rec.step_begin(d, pos, tb.count);
        if constexpr (P.round >= 3) {
            if (stale_recheck(d)) prev = -1;
        }
        std::int32_t c, m;
        [[maybe_unused]] std::uint32_t np = 0;
        [[maybe_unused]] std::int32_t longest = 0;  // m before a shorter pick
        if constexpr (flex) {
            if (fs->fast) {
                // The path the last pick ended at, or a walk of its own.
                if (fs->fxs.here.at != pos) frozen_path_at(fs->fx, fs->fxs, pos);
                np = frozen_path_count(fs->fxs.here);
                const path_step st = frozen_path_longest(fs->fx, fs->fxs.here);
                c = st.code;
                m = st.len;
            } else {
                if (fs->ahead_pos == pos) {
                    fs->here ^= 1;
                    np = fs->ahead_n;
                } else {
                    np = dict_path(d, data, pos, nbits, fs->paths[fs->here]);
                }
                fs->ahead_pos = UINT64_MAX;
                assert(np >= 1);
                c = fs->paths[fs->here][np - 1].code;
                m = fs->paths[fs->here][np - 1].len;
            }
        } else {
            const match found = dict_match(d, data, pos, nbits);
            c = found.code;
            m = found.len;
        }
        assert(c >= 0 && m > 0);  // codes 0 and 1 always match
        longest = m;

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
                if constexpr (flex) {
                    if (!fs->is_frozen) {
                        count_token(fs->counts, static_cast<token>(escape_code));
                        count_token(fs->counts, static_cast<token>(n));
                    }
                }
                copy_run_bytes(lit_buf + lit_len, data, pos, n);
                lit_len += n;
                pos += 8ull * n;
                d.counters.lit_runs += 1;
                d.counters.lit_bytes += n;
                if constexpr (traced)
                    rec.step_end(d, pos - 8ull * n, 8ull * n, static_cast<std::uint64_t>(m),
                                 escape_code, true);
                continue;
            }
        }

        if constexpr (flex) {
            if (fs->fast) {
                const path_step pick = frozen_flexible_pick(fs->fx, fs->fxs);
                if (pick.len != m) {
                    d.counters.shorter_picks += 1;
                    c = pick.code;
                    m = pick.len;
                }
            } else if (np > 1) {
                flex_state& f = *fs;
                const path_step* const path = f.paths[f.here];
                const std::uint64_t q_last = pos + static_cast<std::uint64_t>(m);
                path_step last_after{0, 0};
                if (q_last < nbits) {
                    if (f.is_frozen) {
                        // The path there: the next step's, if the pick is the longest.
                        f.ahead_n = dict_path(d, data, q_last, nbits, f.paths[f.here ^ 1]);
                        f.ahead_pos = q_last;
                        last_after = f.paths[f.here ^ 1][f.ahead_n - 1];
                    } else {
                        dict_match_many(d, data, nbits, &q_last, 1, &last_after);
                    }
                }
                const auto longest_many = [&](const std::uint64_t* starts, std::uint32_t count,
                                              path_step* out) {
                    dict_match_many(d, data, nbits, starts, count, out);
                };
                const auto pair_cost = [&](std::uint16_t pick, std::uint16_t after,
                                           bool has_after) {
                    if (f.is_frozen)
                        return std::int64_t{f.frozen.cost.get()[pick]} +
                               (has_after ? f.frozen.cost.get()[after] : 0);
                    const std::uint32_t* cf = f.counts.f.get();
                    const std::uint64_t n = f.counts.n;
                    std::int64_t cost = use_cost(cf[pick], n);
                    if (has_after) cost += use_cost(cf[after] + (after == pick ? 1u : 0u), n + 1);
                    return cost;
                };
                const auto bound_at = [&](std::uint64_t q) {
                    return match_bound_at(f.bound, data, nbits, q);
                };
                const path_step pick = flexible_pick(path, np, pos, last_after, comp, f.pick,
                                                     longest_many, bound_at, pair_cost);
                if (pick.len != m) {
                    f.ahead_pos = UINT64_MAX;
                    d.counters.shorter_picks += 1;
                    c = pick.code;
                    m = pick.len;
                }
            }
            // A frozen dictionary's choices read the frozen costs alone.
            if (!fs->is_frozen) count_token(fs->counts, static_cast<token>(c));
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
                         static_cast<std::uint64_t>(longest), tb.data.get()[tb.count - 1], false);
    }
    if (pos < nbits) {
        const std::uint64_t before = tb.count;
        bool learn_on = false;
        if constexpr (P.round >= 2) learn_on = learn;
        const frozen_parse<P> f{
            &d,         data,     nbits,    lit_escape && d.dict_entries >= literal_min_dict,
            lit,        ls,       learn_on, learnlen,
            lit_escape, flex_rest};
        frozen_output out{&tb, lit_buf, &lit_len, {}};
        if constexpr (flex) {
            if (flex_rest) {
                pos = frozen_rest_flexible(f, pos, out, pool, meter, fs->bound, fs->frozen, comp);
                d.counters.shorter_picks += out.tally.shorter_picks;
            }
        }
        if (pos < nbits) pos = frozen_rest_greedy(f, pos, out, pool, meter);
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
                           parse_trace* trace, work_pool* pool, const cost_model& model) {
    if (params.parse == parse_mode::greedy) {
        if (trace)
            return parse_input<P, true, false>(data, len, params, keep, meter, trace, pool, model);
        return parse_input<P, false, false>(data, len, params, keep, meter, trace, pool, model);
    }
    if (trace)
        return parse_input<P, true, true>(data, len, params, keep, meter, trace, pool, model);
    return parse_input<P, false, true>(data, len, params, keep, meter, trace, pool, model);
}

#define BITLEX_INSTANTIATE(P)                                                                   \
    template token_run<P> encode_tokens<P>(const std::uint8_t*, std::uint64_t,                  \
                                           const codec_params<P>&, final_dict, progress_meter*, \
                                           parse_trace*, work_pool*, const cost_model&);
BITLEX_FOR_EACH_PROFILE(BITLEX_INSTANTIATE)
#undef BITLEX_INSTANTIATE

}  // namespace bitlex
