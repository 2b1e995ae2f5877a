// rANS coder: frequency scaling, cumulative frequencies, the decoder's rank
// tables, encoder and decoder.
//
// Layout: scaled (65536 entries) holds each token value's frequency out of
// 2^20, 0 for unused values; cum_freq (65537 entries) its prefix sums, so the
// value t owns the slots cum_freq[t] .. cum_freq[t + 1] - 1. The decoder
// finds a slot's owner through the rank tables (ans_build_ranks: the used
// values' frequencies and slot starts by rank, and the rank owning the first
// slot of each bucket of 32), not a table of every slot. The stream is the
// encoder's final 32-bit state, little-endian, followed by the
// renormalisation bytes in the order the decoder reads them.
#include "entropy/ans_coder.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "bitlex/alloc.hpp"
#include "core/bits.hpp"
#include "entropy/sort_item.hpp"

namespace bitlex {

namespace {

// Renormalisation: the encoder emits bytes while x >= f * 2^11, which keeps
// the new state (x / f) * 2^20 + x % f + b below 2^31.
constexpr std::uint32_t ans_enc_shift = 11;
constexpr std::uint32_t ans_slot_mask = ans_total - 1;

bool pair_desc_less(const sort_item& a, const sort_item& b) {
    return cmp_pair_desc(a, b) < 0;
}

}  // namespace

// Scaling rule, with N = token_count and c a used value's count:
//   q = floor(c * 2^20 / N) (64-bit), frequency = max(q, 1), and the
//   remainder r = (c * 2^20) mod N kept as a 32-bit number.
//   Sum S < 2^20: the 2^20 - S largest remainders get one more unit; equal
//   remainders go to the lower value first.
//   Sum S > 2^20 (values raised to 1 overfill it): the excess is taken off
//   the largest frequencies, the lower value first among equal ones, never
//   lowering a frequency below 1.
void ans_scale_freqs(const std::uint32_t* token_freq, std::uint64_t token_count,
                     std::uint32_t* scaled, std::uint32_t span) {
    assert(token_count > 0);
    std::uint32_t used = 0;
    for (std::uint32_t t = 0; t < span; ++t) used += token_freq[t] != 0;
    sort_item* items = alloc_array<sort_item>(used);

    std::uint64_t sum = 0;
    std::uint32_t n = 0;
    for (std::uint32_t t = 0; t < span; ++t) {
        const std::uint64_t c = token_freq[t];
        if (!c) {
            scaled[t] = 0;
            continue;
        }
        const std::uint64_t q = (c << ans_scale_bits) / token_count;
        const std::uint64_t r = (c << ans_scale_bits) % token_count;
        scaled[t] = q ? static_cast<std::uint32_t>(q) : 1;
        sum += scaled[t];
        items[n++] = sort_item{t, static_cast<std::uint32_t>(r)};
    }

    if (sum < ans_total) {
        // The deficit is always below the number of used values, since each
        // floor loses less than one unit; the bound only guards the array.
        const std::uint64_t deficit = std::min<std::uint64_t>(ans_total - sum, n);
        std::sort(items, items + n, pair_desc_less);
        for (std::uint64_t k = 0; k < deficit; ++k) ++scaled[items[k].value];
    } else if (sum > ans_total) {
        for (std::uint32_t k = 0; k < n; ++k) items[k].key = scaled[items[k].value];
        std::sort(items, items + n, pair_desc_less);
        std::uint64_t excess = sum - ans_total;
        for (std::uint32_t k = 0; k < n && excess > 0; ++k) {
            std::uint32_t& f = scaled[items[k].value];
            const std::uint64_t d = std::min<std::uint64_t>(excess, f - 1);
            f -= static_cast<std::uint32_t>(d);
            excess -= d;
        }
    }
    release(items);
}

void ans_cum_freq(const std::uint32_t* scaled, std::uint32_t* cum_freq, std::uint32_t span) {
    cum_freq[0] = 0;
    for (std::uint32_t t = 0; t < span; ++t) cum_freq[t + 1] = cum_freq[t] + scaled[t];
}

void ans_encode_some(ans_encoder& e, const token* tokens, std::uint64_t count,
                     const std::uint32_t* scaled, const std::uint32_t* cum_freq,
                     std::uint8_t* scratch) {
    // At most 3 bytes per token (a state below 2^31 and a frequency of at
    // least 1), and room for the state after them.
    assert(e.pos >= ans_state_bytes && count <= (e.pos - ans_state_bytes) / 3);
    std::uint32_t x = e.x;
    std::uint64_t pos = e.pos;
    for (std::uint64_t i = count; i-- > 0;) {
        const token t = tokens[i];
        const std::uint32_t f = scaled[t];
        const std::uint32_t x_max = f << ans_enc_shift;
        while (x >= x_max) {
            scratch[--pos] = static_cast<std::uint8_t>(x);
            x >>= 8;
        }
        x = ((x / f) << ans_scale_bits) + (x % f) + cum_freq[t];
    }
    e.x = x;
    e.pos = pos;
}

std::uint64_t ans_encode_end(ans_encoder& e, std::uint8_t* scratch) {
    assert(e.pos >= ans_state_bytes);
    e.pos -= ans_state_bytes;
    store_le(scratch + e.pos, e.x, ans_state_bytes);
    return e.pos;
}

std::uint64_t ans_encode(const token* tokens, std::uint64_t count, const std::uint32_t* scaled,
                         const std::uint32_t* cum_freq, std::uint8_t* scratch,
                         std::uint64_t scratch_len) {
    assert(scratch_len >= 16 && count <= (scratch_len - 16) / 3);
    ans_encoder e = ans_encode_start(scratch_len);
    ans_encode_some(e, tokens, count, scaled, cum_freq, scratch);
    return ans_encode_end(e, scratch);
}

void ans_build_ranks(const std::uint32_t* scaled, const std::uint32_t* cum_freq, ans_sym* syms,
                     token* values, std::uint16_t* buckets) {
    assert(cum_freq[token_alphabet] == ans_total);
    std::uint32_t distinct = 0;
    for (std::uint32_t t = 0; t < token_alphabet; ++t) {
        if (scaled[t] == 0) continue;
        syms[distinct] = ans_sym{scaled[t], cum_freq[t]};
        values[distinct] = static_cast<token>(t);
        ++distinct;
    }
    ans_finish_ranks(syms, distinct, buckets);
}

void ans_finish_ranks(ans_sym* syms, std::uint32_t distinct, std::uint16_t* buckets) {
    assert(distinct > 0 && syms[0].cum == 0);
    assert(syms[distinct - 1].cum + syms[distinct - 1].freq == ans_total);
    syms[distinct] = ans_sym{0, ans_total};
    std::uint32_t k = 0;
    for (std::uint32_t b = 0; b < ans_buckets; ++b) {
        const std::uint32_t first_slot = b << ans_bucket_bits;
        while (syms[k + 1].cum <= first_slot) ++k;
        buckets[b] = static_cast<std::uint16_t>(k);
    }
}

std::uint64_t ans_token_bound(std::uint64_t stream_len, std::uint32_t f_max, std::uint32_t f_low) {
    assert(stream_len >= ans_state_bytes && f_low >= 1 && f_low <= f_max && f_max <= ans_total);
    if (f_max == ans_total) return 0;
    const double rho = static_cast<double>(f_max) / ans_total;
    const double cost = std::log2(1 / rho);
    const double lambda = std::max(cost - std::log2(9.0 / 8.0), -std::log2(1 - (1 - rho) * 8 / 9));
    const double lambda2 = std::max(cost - 1, -std::log2(1 - (1 - rho) / 2));
    const double bits = 32 + 8 * static_cast<double>(stream_len - ans_state_bytes);
    const double bound = bits / lambda + 3 / lambda2 + static_cast<double>(f_max) / f_low + 4;
    const double with_margin = bound * (1 + 1e-9) + 16;
    return with_margin >= 0x1p64 ? UINT64_MAX : static_cast<std::uint64_t>(with_margin);
}

ans_reader ans_decode_start(const std::uint8_t* stream, std::uint64_t stream_len) {
    assert(stream_len >= ans_state_bytes);
    (void)stream_len;
    return ans_reader{static_cast<std::uint32_t>(load_le(stream, ans_state_bytes)), ans_state_bytes,
                      false};
}

// Decoding step: slot = x mod 2^20, its owner t is the token, and
// x = f * (x / 2^20) + slot - b (f and b of t: those of its rank). Refill: while x < 2^23 and bytes
// remain, x = x * 256 + next byte.
//
// With at least 4 bytes left and x >= 1 the refill takes exactly
// n = [x < 2^23] + [x < 2^15] + [x < 2^7] bytes (x * 256^n + bytes reaches
// 2^23 exactly when x * 256^n does), so it is done without a loop. Only
// x = 0, which a valid stream reaches at most near its end, can need more.
void ans_decode_some(ans_reader& r, const std::uint8_t* stream, std::uint64_t stream_len,
                     std::uint64_t count, const ans_sym* syms, const token* values,
                     const std::uint16_t* buckets, token* tokens) {
    std::uint32_t x = r.x;
    std::uint64_t pos = r.pos;
    bool zero_refill = r.zero_refill;
    std::uint64_t i = 0;

    for (; i < count && stream_len - pos >= 4; ++i) {
        const std::uint32_t slot = x & ans_slot_mask;
        const std::uint32_t k = ans_rank_of_slot(syms, buckets, slot);
        tokens[i] = values[k];
        x = syms[k].freq * (x >> ans_scale_bits) + slot - syms[k].cum;
        zero_refill |= x == 0;  // with 4 bytes left, a state of 0 refills

        const std::uint32_t n =
            (x < ans_lower_bound) + (x < (ans_lower_bound >> 8)) + (x < (ans_lower_bound >> 16));
        const std::uint64_t next = std::uint64_t{stream[pos]} << 24 |
                                   std::uint64_t{stream[pos + 1]} << 16 |
                                   std::uint64_t{stream[pos + 2]} << 8 | stream[pos + 3];
        x = static_cast<std::uint32_t>((std::uint64_t{x} << (8 * n)) | (next >> (32 - 8 * n)));
        pos += n;
        while (x < ans_lower_bound && pos < stream_len) x = (x << 8) | stream[pos++];
    }

    for (; i < count; ++i) {
        const std::uint32_t slot = x & ans_slot_mask;
        const std::uint32_t k = ans_rank_of_slot(syms, buckets, slot);
        tokens[i] = values[k];
        x = syms[k].freq * (x >> ans_scale_bits) + slot - syms[k].cum;
        zero_refill |= x == 0 && pos < stream_len;
        while (x < ans_lower_bound && pos < stream_len) x = (x << 8) | stream[pos++];
    }
    r.x = x;
    r.pos = pos;
    r.zero_refill = zero_refill;
}

}  // namespace bitlex
