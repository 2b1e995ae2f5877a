// The choice of the flexible parse at one step: which entry of the input's
// trie path (trie_path.hpp) to take instead of the longest.
//
// Each entry on the path is a candidate; its reach is its length plus the
// longest match right after it (on the dictionary as it stands before the
// step's own add; 0 at the end of the input). The candidate that reaches
// farthest is taken. Among those that reach equally far, with `cost_ties`,
// the one whose pick and greedy code after it cost least together
// (pair_cost, parse_cost.hpp), and then the longer; without `cost_ties`
// (plain entries, where the cheapest codes are the one-bit ones and the
// tie-break would collapse the parse onto them) simply the longer.
//
// The choice reads only the path, the matches after it and the costs, so it
// is a function of the position wherever the dictionary and the cost table
// no longer change (a full dictionary without reset, its costs frozen with
// it): a parse from any position there makes the same steps.
//
// Work. The longest candidate's match is found first (by the caller, who
// may take it from the path there, which is the next step's path when the
// pick is the longest); its reach R bounds the others: a candidate of length l whose match bound
// (match_bound.hpp) b has l + b < R can neither reach farther nor tie, and is passed over without
// its match. The matches of the rest are asked for together (longest_many), so that a matcher may
// overlap their loads.
#pragma once

#include <cassert>
#include <cstdint>

#include "core/trie_path.hpp"

namespace bitlex {

// What a pick needs per candidate, kept by the caller (room for
// max_path_steps of each).
struct pick_scratch {
    std::uint64_t starts[max_path_steps];
    std::uint32_t index[max_path_steps];
    path_step after[max_path_steps];
};

// last_after: the longest match after the longest candidate ({0, 0} at the
// end of the input), which the caller finds first. longest_many(starts,
// count, out): the longest match at each start (each below `end`) into out.
// bound_at(q) -> std::uint32_t: at least the length of the match at q.
// pair_cost(pick, after, has_after) -> std::int64_t: the cost of the pick and
// of the code after it (none at the end of the input).
template <class LongestMany, class BoundAt, class PairCost>
inline path_step flexible_pick(const path_step* path, std::uint32_t n, std::uint64_t pos,
                               path_step last_after, bool cost_ties, pick_scratch& s,
                               LongestMany&& longest_many, BoundAt&& bound_at,
                               PairCost&& pair_cost) {
    assert(n >= 1);
    // The longest candidate's reach bounds the others.
    const std::uint64_t reach_last = path[n - 1].len + std::uint64_t{last_after.len};
    // The candidates that might reach as far, longest first.
    std::uint32_t k = 0;
    for (std::uint32_t i = n - 1; i-- > 0;) {
        const std::uint64_t q = pos + path[i].len;
        if (path[i].len + std::uint64_t{bound_at(q)} < reach_last) continue;
        s.starts[k] = q;
        s.index[k++] = i;
    }
    if (k == 0) return path[n - 1];
    longest_many(s.starts, k, s.after);
    std::uint32_t best = n - 1;
    std::uint64_t best_reach = reach_last;
    path_step best_after = last_after;
    std::int64_t best_cost = 0;
    bool best_costed = false;
    for (std::uint32_t j = 0; j < k; ++j) {
        const std::uint32_t i = s.index[j];
        const path_step after = s.after[j];
        const std::uint64_t reach = path[i].len + std::uint64_t{after.len};
        if (reach > best_reach) {
            best = i;
            best_reach = reach;
            best_after = after;
            best_costed = false;
            continue;
        }
        if (reach < best_reach || !cost_ties) continue;
        if (!best_costed) {
            best_cost = pair_cost(path[best].code, best_after.code, best_after.len != 0);
            best_costed = true;
        }
        const std::int64_t cost = pair_cost(path[i].code, after.code, after.len != 0);
        if (cost < best_cost) {
            best = i;
            best_after = after;
            best_cost = cost;
        }
    }
    return path[best];
}

}  // namespace bitlex
