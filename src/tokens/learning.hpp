// Learning inside a literal run: both sides parse the run's bits silently
// with longest matches ("virtual tokens") and add entries as if those tokens
// had been written. Nothing shows in the token stream.
//
// The pass covers the bits [begin, end) of `bits`: the encoder passes the
// input and the run's bit positions, the decoder the run's bytes in the
// literal side buffer from bit 0. Both make the same matches, adds, resets
// and staleness calls in the same order, so their dictionaries stay equal.
#pragma once

#include <cassert>
#include <cstdint>

#include "core/dict.hpp"
#include "core/dict_adds.hpp"
#include "core/dict_match.hpp"
#include "core/reset_policy.hpp"

namespace bitlex {

// Runs one pass and returns the previous code it leaves: the last virtual
// token's code, or -1 when the pass's last step reset the dictionary.
template <round_profile P, bool decoder>
std::int32_t learning_pass(dict_state<P>& d, const std::uint8_t* bits, std::uint64_t begin,
                           std::uint64_t end, std::int32_t prev, std::int32_t learnlen) {
    static_assert(P.round >= 2);
    std::uint64_t i = begin;
    while (i < end) {
        // A matched entry's length is the match length m.
        const auto [v, m] = dict_match(d, bits, i, end);
        if (v < 0) break;
        assert(m > 0 && static_cast<std::uint64_t>(m) <= end - i);
        if constexpr (P.round >= 3) stale_update(d, m);
        d.counters.virt_steps += 1;
        bool recheck_reset = false;
        if constexpr (P.round >= 3) {
            recheck_reset = stale_recheck(d) != 0;
            d.counters.pass_recheck_resets += recheck_reset;
        }
        if (m < learnlen) {
            // Short virtual token: no entry; step one byte on.
            prev = recheck_reset ? -1 : v;
            i += 8;
            continue;
        }
        if (d.config.comp) {
            if (recheck_reset) {
                prev = v;  // no entry; the next add may build on this old code
            } else if (prev != -1 && d.dict_entries < d.dict_cap &&
                       d.entries[prev].length + m <= d.config.lmax) {
                if constexpr (decoder)
                    dec_add_composite(d, prev, v);
                else
                    enc_add_composite(d, prev, v, bits, i, i + static_cast<std::uint64_t>(m));
                d.counters.virt_adds += 1;
                prev = v;
                if (d.config.reset && d.dict_entries == d.dict_cap && reset_full_dict(d)) prev = -1;
            } else {
                prev = v;
            }
            i += static_cast<std::uint64_t>(m);
        } else {
            // The bit after this virtual token lies outside the run: no plain
            // entry can be formed, and the pass ends.
            if (i + static_cast<std::uint64_t>(m) >= end) {
                prev = v;
                break;
            }
            prev = v;
            if (m < d.config.lmax && d.dict_entries < d.dict_cap) {
                unsigned b = bit_at(bits, i + static_cast<std::uint64_t>(m));
                if constexpr (decoder)
                    dec_add_plain(d, v, b);
                else
                    enc_add_plain(d, v, b);
                d.counters.virt_adds += 1;
                if (d.config.reset && d.dict_entries == d.dict_cap && reset_full_dict(d)) prev = -1;
            }
            i += static_cast<std::uint64_t>(m);
        }
    }
    return prev;
}

}  // namespace bitlex
