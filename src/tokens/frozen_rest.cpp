// The parses of a frozen dictionary on a pool's threads (frozen_rest.hpp).
#include "tokens/frozen_rest.hpp"

#include <cassert>
#include <cstring>
#include <memory>
#include <vector>

#include "bitlex/alloc.hpp"
#include "core/bits.hpp"
#include "core/dict_match.hpp"
#include "core/dict_path.hpp"
#include "core/flexible_pick.hpp"
#include "core/least_cost_parse.hpp"

namespace bitlex {

namespace {

// The flexible parse's step over a frozen dictionary, as the loop below
// makes it once the dictionary and its costs are frozen: the input's trie
// path at the step, a literal run where the longest match starts one, else
// the pick among the path's entries (flexible_pick) on the frozen costs and
// the frozen match bound. It reads nothing that changes, so it is a
// function of the position (frozen_parse.hpp splits and stitches it like
// the greedy step). Its paths and the pick's scratch are its own.
template <round_profile P>
struct flexible_stepper {
    // The paths at the step and at the end of its longest match; the second
    // is the next step's when the pick is the longest (ahead_pos: where it
    // was taken, ahead_n its steps).
    struct scratch {
        path_step paths[2][max_path_steps];
        int here = 0;
        std::uint32_t ahead_n = 0;
        std::uint64_t ahead_pos = UINT64_MAX;
        pick_scratch pick;
    };
    const frozen_parse<P>* f;
    const match_bound* bound;
    const cost_table* costs;
    bool comp;
    std::unique_ptr<scratch> s = std::make_unique<scratch>();

    std::uint64_t step(std::uint64_t pos, token_buffer& tb, std::uint8_t* lit,
                       std::uint64_t& lit_len, frozen_tally& t) {
        const dict_state<P>& d = *f->d;
        const std::uint8_t* const data = f->data;
        const std::uint64_t nbits = f->nbits;
        std::uint32_t np;
        if (s->ahead_pos == pos) {
            s->here ^= 1;
            np = s->ahead_n;
        } else {
            np = dict_path(d, data, pos, nbits, s->paths[s->here]);
        }
        s->ahead_pos = UINT64_MAX;
        const path_step* const path = s->paths[s->here];
        std::int32_t c = path[np - 1].code, m = path[np - 1].len;
        if (const std::uint64_t q = frozen_run(*f, pos, m, tb, lit, lit_len, t); q != pos) return q;
        if (np > 1) {
            const std::uint64_t q_last = pos + static_cast<std::uint64_t>(m);
            path_step last_after{0, 0};
            if (q_last < nbits) {
                s->ahead_n = dict_path(d, data, q_last, nbits, s->paths[s->here ^ 1]);
                s->ahead_pos = q_last;
                last_after = s->paths[s->here ^ 1][s->ahead_n - 1];
            }
            const std::int32_t* const cost = costs->cost.get();
            const path_step pick = flexible_pick(
                path, np, pos, last_after, comp, s->pick,
                [&](const std::uint64_t* starts, std::uint32_t count, path_step* out) {
                    dict_match_many(d, data, nbits, starts, count, out);
                },
                [&](std::uint64_t q) { return match_bound_at(*bound, data, nbits, q); },
                [&](std::uint16_t p, std::uint16_t after, bool has_after) {
                    return std::int64_t{cost[p]} + (has_after ? cost[after] : 0);
                });
            if (pick.len != m) {
                s->ahead_pos = UINT64_MAX;
                t.shorter_picks += 1;
                c = pick.code;
                m = pick.len;
            }
        }
        reserve_tokens(tb, 1);
        put_token(tb, static_cast<std::uint32_t>(c));
        return pos + static_cast<std::uint64_t>(m);
    }
};

}  // namespace

template <round_profile P>
std::uint64_t frozen_rest_greedy(const frozen_parse<P>& f, std::uint64_t pos, frozen_output& out,
                                 work_pool* pool, progress_meter* meter) {
    return parse_frozen_parallel(f, pos, out, pool, meter,
                                 frozen_chunk_bits(f.nbits - pos, pool_threads(pool)));
}

template <round_profile P>
std::uint64_t frozen_rest_flexible(const frozen_parse<P>& f, std::uint64_t pos, frozen_output& out,
                                   work_pool* pool, progress_meter* meter, const match_bound& bound,
                                   const cost_table& costs, bool comp) {
    return parse_frozen_parallel(f, pos, out, pool, meter,
                                 frozen_chunk_bits(f.nbits - pos, pool_threads(pool)), [&] {
                                     return flexible_stepper<P>{&f, &bound, &costs, comp};
                                 });
}

// least_cost_rest on the threads of a pool: the blocks are solved side by
// side (any thread may solve any block: its ends are fixed, its costs
// those of the pass), each thread with its own scratch. A counting pass
// adds each thread's counts up afterwards; the last pass solves a window of
// blocks at a time, two a thread, each thread also counting the picks
// shorter than the longest match, and appends the window's tokens in
// order. The tokens, counts and costs are those of one thread. The
// staleness window is not fed: without reset it decides nothing.
template <round_profile P>
void least_cost_rest_parallel(dict_state<P>& d, const std::uint8_t* data, std::uint64_t pos,
                              std::uint64_t nbits, const token_counts& at_freeze,
                              const cost_model& model, token_buffer& tb, std::uint64_t& raw_bits,
                              int width, int var, progress_meter* meter, std::uint64_t& report_at,
                              work_pool* pool, int lcp_passes, std::uint32_t lcp_sample_every) {
    const std::uint32_t codes = d.dict_cap;
    const std::uint64_t threads = static_cast<std::uint64_t>(pool_threads(pool));
    std::vector<std::uint64_t> starts;
    for (std::uint64_t a = pos; a < nbits; a = lcp_block_end(a, nbits)) starts.push_back(a);
    const std::uint64_t blocks = starts.size();
    auto end_of = [&](std::uint64_t i) { return i + 1 < blocks ? starts[i + 1] : nbits; };
    std::vector<lcp_scratch> scratch(threads);
    const std::uint64_t window = 2 * threads;
    std::vector<owned_array<path_step>> steps(window);
    std::vector<std::uint64_t> counts(window), shorter(window);
    const frozen_trie frozen = lcp_frozen_trie(d);
    lcp_costs costs = lcp_costs_of(frozen, cost_table_of(model, at_freeze, codes));
    for (int pass = 1; pass <= lcp_passes; ++pass) {
        if (pass < lcp_passes) {
            // Blocks sampled by their place in the input, as one thread
            // samples them; each thread counts into a table of its own.
            std::vector<std::uint64_t> sampled;
            for (std::uint64_t i = 0; i < blocks; ++i)
                if ((starts[i] / lcp_block_bits) % lcp_sample_every == 0 || starts[i] == pos)
                    sampled.push_back(i);
            std::vector<token_counts> mine(threads);
            pool_run(pool, threads, [&](std::uint64_t w) {
                mine[w] = make_token_counts(at_freeze.values);
                owned_array<path_step> out(alloc_array<path_step>(lcp_block_bits));
                for (std::uint64_t j = w; j < sampled.size(); j += threads) {
                    const std::uint64_t i = sampled[j];
                    const std::uint64_t n = least_cost_block(d, data, starts[i], end_of(i), costs,
                                                             scratch[w], out.get());
                    for (std::uint64_t k = 0; k < n; ++k) {
                        mine[w].f.get()[out.get()[k].code] += lcp_sample_every;
                        mine[w].n += lcp_sample_every;
                    }
                }
            });
            token_counts next = make_token_counts(at_freeze.values);
            std::memcpy(next.f.get(), at_freeze.f.get(), sizeof(std::uint32_t) * at_freeze.values);
            next.n = at_freeze.n;
            for (const token_counts& m : mine) {
                for (std::uint32_t v = 0; v < next.values; ++v) next.f.get()[v] += m.f.get()[v];
                next.n += m.n;
            }
            costs = lcp_costs_of(frozen, cost_table_of(model, next, codes));
            continue;
        }
        for (std::uint64_t first = 0; first < blocks; first += window) {
            const std::uint64_t in_window = blocks - first < window ? blocks - first : window;
            pool_run(pool, threads, [&](std::uint64_t w) {
                for (std::uint64_t j = w; j < in_window; j += threads) {
                    const std::uint64_t i = first + j;
                    if (!steps[j]) steps[j].reset(alloc_array<path_step>(lcp_block_bits));
                    const path_step* st = steps[j].get();
                    counts[j] = least_cost_block(d, data, starts[i], end_of(i), costs, scratch[w],
                                                 steps[j].get());
                    std::uint64_t picks = 0, p = starts[i];
                    for (std::uint64_t k = 0; k < counts[j]; ++k) {
                        picks += st[k].len != dict_match(d, data, p, nbits).len;
                        p += st[k].len;
                    }
                    assert(p == end_of(i));
                    shorter[j] = picks;
                }
            });
            for (std::uint64_t j = 0; j < in_window; ++j) {
                const std::uint64_t i = first + j;
                if (starts[i] >= report_at) report_at = progress_report(meter, starts[i]);
                const std::uint64_t n = counts[j];
                reserve_tokens(tb, n);
                const path_step* st = steps[j].get();
                for (std::uint64_t k = 0; k < n; ++k) put_token(tb, st[k].code);
                raw_bits += code_width_sum(tb.count - n, tb.count, width, var);
                d.counters.tokens += n;
                d.counters.shorter_picks += shorter[j];
            }
        }
    }
}

#define BITLEX_INSTANTIATE(P)                                                                    \
    template std::uint64_t frozen_rest_greedy<P>(const frozen_parse<P>&, std::uint64_t,          \
                                                 frozen_output&, work_pool*, progress_meter*);   \
    template std::uint64_t frozen_rest_flexible<P>(const frozen_parse<P>&, std::uint64_t,        \
                                                   frozen_output&, work_pool*, progress_meter*,  \
                                                   const match_bound&, const cost_table&, bool); \
    template void least_cost_rest_parallel<P>(                                                   \
        dict_state<P>&, const std::uint8_t*, std::uint64_t, std::uint64_t, const token_counts&,  \
        const cost_model&, token_buffer&, std::uint64_t&, int, int, progress_meter*,             \
        std::uint64_t&, work_pool*, int, std::uint32_t);
BITLEX_FOR_EACH_PROFILE(BITLEX_INSTANTIATE)
#undef BITLEX_INSTANTIATE

}  // namespace bitlex
