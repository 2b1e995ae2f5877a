// Longest matches at several starts through the path-compressed trie of
// radix_trie.hpp, walked side by side: each round takes one chain step of
// every walk still going and starts the loads of its next step before the
// other walks' steps, so that the walks' cache misses overlap instead of
// following one another. Each result is exactly radix_match's.
//
// The flexible parse asks for the matches after its candidates this way
// (flexible_pick.hpp): a dozen independent walks a step. The least-cost
// parse asks for the paths (radix_path.hpp) at runs of consecutive
// positions the same way (radix_paths_at).
#pragma once

#include <bit>
#include <cstdint>

#include "core/radix_path.hpp"
#include "core/radix_trie.hpp"
#include "core/trie_path.hpp"

namespace bitlex {

namespace radix_detail {

inline constexpr std::uint32_t batch_lanes = 16;

struct batch_lane {
    std::uint64_t start;
    std::uint64_t limit;
    std::uint64_t k;         // depth of the next chain's first bit
    std::uint64_t edge;      // index of the next chain's edge
    std::uint64_t best_len;  // as in radix_walk
    std::uint64_t best_hits;
    std::uint64_t best_at;
    std::uint32_t v;
    std::uint32_t top_best;
};

inline void batch_fetch(const radix_trie& t, const std::uint8_t* data, batch_lane& l,
                        std::uint64_t node) {
    const std::uint64_t w = radix_window_any(data, t.data_bytes, l.start + l.k);
    l.edge = 2 * node + (w >> 63);
    __builtin_prefetch(t.edges + l.edge);
    __builtin_prefetch(t.entries + l.edge);
}

inline path_step batch_result(const radix_trie& t, const batch_lane& l) {
    if (l.best_len)
        return path_step{t.codes[l.best_at + radix_popcount(l.best_hits) - 1],
                         static_cast<std::uint16_t>(l.best_len)};
    const std::uint32_t best = l.top_best ^ radix_root_best(l.v);
    return path_step{static_cast<std::uint16_t>(best & 0xFFFF),
                     static_cast<std::uint16_t>(best >> 16)};
}

}  // namespace radix_detail

// The longest match at each of n starts (each below end) into out.
inline void radix_match_many(const radix_trie& t, const std::uint8_t* data, std::uint64_t end,
                             const std::uint64_t* starts, std::uint32_t n, path_step* out) {
    using namespace radix_detail;
    for (std::uint32_t base = 0; base < n; base += batch_lanes) {
        const std::uint32_t count = n - base < batch_lanes ? n - base : batch_lanes;
        batch_lane lanes[batch_lanes];
        std::uint32_t walking[batch_lanes];
        std::uint32_t nw = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            batch_lane& l = lanes[i];
            l.start = starts[base + i];
            assert(l.start < end);
            l.limit = end - l.start;
            if (l.limit < 16) {
                const match m = radix_match(t, data, l.start, end);
                out[base + i] = path_step{static_cast<std::uint16_t>(m.code),
                                          static_cast<std::uint16_t>(m.len)};
                continue;
            }
            l.v = static_cast<std::uint32_t>(radix_window_any(data, t.data_bytes, l.start) >> 48);
            __builtin_prefetch(t.top + l.v);
            walking[nw++] = i;
        }
        std::uint32_t live = 0;
        for (std::uint32_t j = 0; j < nw; ++j) {
            batch_lane& l = lanes[walking[j]];
            const radix_top top = t.top[l.v];
            l.top_best = top.best;
            l.best_len = 0;
            l.k = 16;
            if (top.node == 0 || l.limit == 16) {
                out[base + walking[j]] = batch_result(t, l);
                continue;
            }
            batch_fetch(t, data, l, top.node - 1);
            walking[live++] = walking[j];
        }
        nw = live;
        while (nw > 0) {
            live = 0;
            for (std::uint32_t j = 0; j < nw; ++j) {
                batch_lane& l = lanes[walking[j]];
                const radix_edge e = t.edges[l.edge];
                const std::uint64_t w = radix_window_any(data, t.data_bytes, l.start + l.k);
                const std::uint64_t elen = edge_len(e);
                std::uint64_t m = static_cast<std::uint64_t>(std::countl_zero(w ^ e.label));
                if (m > elen) m = elen;
                if (m > l.limit - l.k) m = l.limit - l.k;
                const std::uint64_t hit =
                    t.entries[l.edge] & radix_top_mask(static_cast<std::uint32_t>(m));
                if (hit) {
                    l.best_len = l.k + 64 - static_cast<std::uint64_t>(std::countr_zero(hit));
                    l.best_hits = hit;
                    l.best_at = edge_codes(e);
                }
                if (m < elen || e.child < 0 || l.k + elen >= l.limit) {
                    out[base + walking[j]] = batch_result(t, l);
                    continue;
                }
                l.k += elen;
                batch_fetch(t, data, l, static_cast<std::uint64_t>(e.child));
                walking[live++] = walking[j];
            }
            nw = live;
        }
    }
}

// The paths (radix_path) at the n consecutive positions from `first` (each
// below end): path j into paths + j * stride (room for stride steps, at
// least the run's lmax), its length into counts[j]. At most batch_lanes.
inline void radix_paths_at(const radix_trie& t, const std::uint8_t* data, std::uint64_t end,
                           std::uint64_t first, std::uint32_t n, path_step* paths,
                           std::uint32_t stride, std::uint32_t* counts) {
    using namespace radix_detail;
    assert(n <= batch_lanes);
    batch_lane lanes[batch_lanes];
    std::uint32_t walking[batch_lanes];
    std::uint32_t nw = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        batch_lane& l = lanes[i];
        l.start = first + i;
        assert(l.start < end);
        l.limit = end - l.start;
        if (l.limit <= 16) {
            counts[i] = radix_path(t, data, l.start, end, paths + std::size_t{i} * stride);
            continue;
        }
        l.v = static_cast<std::uint32_t>(radix_window_any(data, t.data_bytes, l.start) >> 48);
        __builtin_prefetch(t.top + l.v);
        walking[nw++] = i;
    }
    std::uint32_t live = 0;
    for (std::uint32_t j = 0; j < nw; ++j) {
        const std::uint32_t i = walking[j];
        batch_lane& l = lanes[i];
        path_step* out = paths + std::size_t{i} * stride;
        const radix_top top = t.top[l.v];
        const std::uint64_t w = static_cast<std::uint64_t>(l.v) << 48;
        out[0] = path_step{static_cast<std::uint16_t>(l.v >> 15), 1};
        std::uint32_t c = 1;
        const std::uint64_t short_max = (top.best ^ radix_root_best(l.v)) >> 16;
        // Written whatever they hold, kept where they name an entry: no
        // branch on what a load gives.
        for (std::uint64_t len = 2; len <= short_max; ++len) {
            const std::uint16_t code = t.short_codes[(std::uint64_t{1} << len) | (w >> (64 - len))];
            out[c] = path_step{code, static_cast<std::uint16_t>(len)};
            c += code != 0;
        }
        counts[i] = c;
        l.k = 16;
        if (top.node == 0) continue;
        batch_fetch(t, data, l, top.node - 1);
        walking[live++] = i;
    }
    nw = live;
    while (nw > 0) {
        live = 0;
        for (std::uint32_t j = 0; j < nw; ++j) {
            const std::uint32_t i = walking[j];
            batch_lane& l = lanes[i];
            path_step* out = paths + std::size_t{i} * stride;
            const radix_edge e = t.edges[l.edge];
            const std::uint64_t w = radix_window_any(data, t.data_bytes, l.start + l.k);
            const std::uint64_t elen = edge_len(e);
            std::uint64_t m = static_cast<std::uint64_t>(std::countl_zero(w ^ e.label));
            if (m > elen) m = elen;
            if (m > l.limit - l.k) m = l.limit - l.k;
            std::uint64_t hit = t.entries[l.edge] & radix_top_mask(static_cast<std::uint32_t>(m));
            const std::uint16_t* codes = t.codes + edge_codes(e);
            std::uint32_t c = counts[i];
            while (hit) {
                const int b = std::countl_zero(hit);
                out[c++] = path_step{*codes++, static_cast<std::uint16_t>(l.k + b + 1)};
                hit &= ~(std::uint64_t{1} << (63 - b));
            }
            counts[i] = c;
            if (m < elen || e.child < 0 || l.k + elen >= l.limit) continue;
            l.k += elen;
            batch_fetch(t, data, l, static_cast<std::uint64_t>(e.child));
            walking[live++] = i;
        }
        nw = live;
    }
}

}  // namespace bitlex
