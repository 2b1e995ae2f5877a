// What a code costs, as the parses that choose between entries estimate it:
// the cost model of the flexible parse's tie-break and the cost tables of
// the least-cost parse.
//
// Costs are integers in 1/65536 bits (`cost_unit`), so that every
// comparison is exact and every program, and any thread, makes the same
// choice. log2 is computed in integers (fixed_log2: a table of 1024 values
// of log2 on [1, 2), made at compile time by repeated squaring, and linear
// interpolation between them, within 2^-20 of the true value).
//
// The running estimate: a code used f times in the n tokens written so far
// costs log2((n + 1) / (f + 1/2)) bits, and its first use (f = 0) adds
// `table_row_bits` for its row in the code table:
//
//   use_cost(f, n) = log2(n + 1) - log2(2f + 1) + 1 + (f == 0 ? 16 : 0)
//
// `token_counts` keeps f for every token value and n. A cost table gives
// each code one fixed cost (a frozen dictionary's parse reads nothing else):
// cost_table_of_counts fills it with use_cost at the counts as they stand.
#pragma once

#include <array>
#include <bit>
#include <cassert>
#include <cstdint>

#include "bitlex/alloc.hpp"
#include "bitlex/token.hpp"

namespace bitlex {

inline constexpr std::int64_t cost_unit = 65536;  // 1 bit
inline constexpr std::int64_t table_row_bits = 16;

namespace cost_detail {

inline constexpr int log2_table_bits = 10;

__extension__ typedef unsigned __int128 u128;

// log2(1 + i / 1024) in units of 2^-24 bits, for i = 0..1024, by repeated
// squaring of the mantissa (Q62) and rounding.
constexpr std::array<std::uint32_t, (1 << log2_table_bits) + 1> make_log2_table() {
    std::array<std::uint32_t, (1 << log2_table_bits) + 1> t{};
    for (std::uint32_t i = 0; i <= (1u << log2_table_bits); ++i) {
        // y = 1 + i/1024 in Q62.
        u128 y = (static_cast<u128>(1024 + i) << 62) / 1024;
        std::uint64_t frac = 0;
        for (int b = 0; b < 26; ++b) {
            y = (y * y) >> 62;
            frac <<= 1;
            if (y >= (static_cast<u128>(2) << 62)) {
                frac |= 1;
                y >>= 1;
            }
        }
        // 26 fraction bits, rounded to 24 (1 + i/1024 < 2, so frac < 2^26).
        std::uint64_t r = (frac + 2) >> 2;
        t[i] = static_cast<std::uint32_t>(i == (1u << log2_table_bits) ? (1u << 24) : r);
    }
    return t;
}

inline constexpr auto log2_table = make_log2_table();

}  // namespace cost_detail

// log2(x) in cost units, x >= 1.
constexpr std::int64_t fixed_log2(std::uint64_t x) {
    assert(x >= 1);
    const int e = std::bit_width(x) - 1;
    // The mantissa's bits below the leading one, as 40 bits after the point.
    const std::uint64_t m = e >= 40 ? (x >> (e - 40)) : (x << (40 - e));
    const std::uint64_t f = m & ((std::uint64_t{1} << 40) - 1);
    const std::uint64_t i = f >> (40 - cost_detail::log2_table_bits);
    const std::uint64_t rest = f & ((std::uint64_t{1} << (40 - cost_detail::log2_table_bits)) - 1);
    const std::uint64_t lo = cost_detail::log2_table[i];
    const std::uint64_t hi = cost_detail::log2_table[i + 1];
    // Interpolated, in 2^-24 bits, then down to cost units with rounding.
    const std::uint64_t frac24 = lo + (((hi - lo) * rest) >> (40 - cost_detail::log2_table_bits));
    return static_cast<std::int64_t>(e) * cost_unit +
           static_cast<std::int64_t>((frac24 + 128) >> 8);
}

// The running estimate of a code used f times among n tokens.
constexpr std::int64_t use_cost(std::uint64_t f, std::uint64_t n) {
    return fixed_log2(n + 1) - fixed_log2(2 * f + 1) + cost_unit +
           (f == 0 ? table_row_bits * cost_unit : 0);
}

// How often each token value has been written, and how many tokens.
struct token_counts {
    owned_array<std::uint32_t> f;  // by token value, `values` of them
    std::uint32_t values = 0;
    std::uint64_t n = 0;
};

// Counts for token values below `values` (every code of a dictionary of
// dict_cap codes, and every run length of a literal run).
inline token_counts make_token_counts(std::uint32_t values) {
    token_counts c;
    c.f.reset(alloc_zeroed<std::uint32_t>(values));
    c.values = values;
    return c;
}

inline void count_token(token_counts& c, token t) {
    assert(t < c.values);
    c.f.get()[t] += 1;
    c.n += 1;
}

// A cost for each code below `codes`, in cost units.
struct cost_table {
    owned_array<std::int32_t> cost;
    std::uint32_t codes = 0;
};

// use_cost of every code below `codes` at the counts as they stand.
inline cost_table cost_table_of_counts(const token_counts& c, std::uint32_t codes) {
    cost_table t;
    t.cost.reset(alloc_array<std::int32_t>(codes ? codes : 1));
    t.codes = codes;
    for (std::uint32_t v = 0; v < codes; ++v) {
        const std::uint64_t f = v < c.values ? c.f.get()[v] : 0;
        t.cost.get()[v] = static_cast<std::int32_t>(use_cost(f, c.n));
    }
    return t;
}

// How an entropy stage would cost each code, given the counts of a token
// stream: the least-cost parse asks it for the table of each pass. Without
// one (`fill` null) the running estimate use_cost serves.
struct cost_model {
    void (*fill)(const void* context, const token_counts& counts, cost_table& out) = nullptr;
    const void* context = nullptr;
};

inline cost_table cost_table_of(const cost_model& m, const token_counts& c, std::uint32_t codes) {
    if (!m.fill) return cost_table_of_counts(c, codes);
    cost_table t;
    t.cost.reset(alloc_array<std::int32_t>(codes ? codes : 1));
    t.codes = codes;
    m.fill(m.context, c, t);
    return t;
}

}  // namespace bitlex
