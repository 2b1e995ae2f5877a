// Canonical Huffman code: length construction, canonical assignment and the
// table-driven token decoder.
//
// Layout: every per-value table (token_freq, code_len, codes) has 65536
// entries indexed by token value. The per-length tables (len_count,
// first_code, first_index) have 17 entries indexed by code length; entry 0 is
// unused. sorted_tokens lists the used values by (length, value) ascending,
// so the values of length L are sorted_tokens[first_index[L] ...].
//
// The decoder's lookup tables hold one 32-bit entry per bit pattern:
//   bits 0..4   code length 1..16 (0: no code has this prefix)
//   bit  7      "see the subtable" flag (primary table only)
//   bits 8..31  token value, or the offset of the subtable
#include "entropy/huffman.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "core/alloc.hpp"
#include "core/bits.hpp"
#include "entropy/sort_item.hpp"

namespace bitlex {

namespace {

// ---------------------------------------------------------------------------
// Length construction

// The n used values in merge order, count ascending and then value
// ascending: a stable LSD radix sort on the count, a byte at a time, from
// value order. A byte that is the same in every count takes no pass. Returns
// whichever of the two arrays holds the result.
const sort_item* sort_by_count(const std::uint32_t* token_freq, std::int32_t n, sort_item* items,
                               sort_item* scratch) {
    std::int32_t k = 0;
    std::uint32_t all_or = 0, all_and = ~0u;
    for (std::uint32_t v = 0; v < token_alphabet; ++v) {
        if (!token_freq[v]) continue;
        items[k++] = sort_item{v, token_freq[v]};
        all_or |= token_freq[v];
        all_and &= token_freq[v];
    }
    assert(k == n);
    for (unsigned shift = 0; shift < 32; shift += 8) {
        if ((((all_or ^ all_and) >> shift) & 0xFF) == 0) continue;
        std::uint32_t at[256] = {};
        for (std::int32_t i = 0; i < n; ++i) ++at[(items[i].key >> shift) & 0xFF];
        std::uint32_t sum = 0;
        for (std::uint32_t& a : at) {
            const std::uint32_t c = a;
            a = sum;
            sum += c;
        }
        for (std::int32_t i = 0; i < n; ++i)
            scratch[at[(items[i].key >> shift) & 0xFF]++] = items[i];
        std::swap(items, scratch);
    }
    return items;
}

// Tree depths of the n >= 2 used values, given in merge order, by repeated
// merging of the two smallest nodes. Depths above 16 are stored as 16 (the
// first step of the length limit).
//
// Merge order: frequency ascending, then node number ascending, where the
// leaves are numbered 0..n-1 in ascending token value and the internal
// nodes n, n+1, ... in creation order. Node numbers are unique, so this is a
// strict total order: at equal frequency a leaf comes before any internal
// node, a lower token value before a higher one and an older internal node
// before a newer one. Two queues give exactly this order: the leaves sorted
// by (count, value), and the internal nodes in creation order, whose
// frequencies never decrease; of the two heads the leaf goes first unless
// the internal node's frequency is smaller. The first node taken becomes
// the 0-child, the second the 1-child (which only the depths below need).
void tree_lengths(const sort_item* leaves, std::int32_t n, std::uint8_t* code_len) {
    // Frequencies of the internal nodes, then the parent of every node
    // (leaf j at j, internal node i at n + i), whose slots of the internal
    // nodes later hold their depths.
    const std::uint64_t inner = static_cast<std::uint64_t>(n) - 1;
    owned_array<std::uint64_t> freq(alloc_array<std::uint64_t>(inner));
    owned_array<std::int32_t> parent(alloc_array<std::int32_t>(static_cast<std::uint64_t>(n) + inner));
    std::int32_t leaf = 0;
    std::uint64_t taken = 0;
    auto take = [&](std::uint64_t made) -> std::uint64_t {
        if (leaf < n && (taken == made || leaves[leaf].key <= freq.get()[taken])) {
            return static_cast<std::uint64_t>(leaf++);
        }
        return static_cast<std::uint64_t>(n) + taken++;
    };
    auto freq_of = [&](std::uint64_t node) -> std::uint64_t {
        return node < static_cast<std::uint64_t>(n) ? leaves[node].key
                                                    : freq.get()[node - static_cast<std::uint64_t>(n)];
    };
    for (std::uint64_t made = 0; made < inner; ++made) {
        const std::uint64_t a = take(made);
        const std::uint64_t b = take(made);
        freq.get()[made] = freq_of(a) + freq_of(b);
        parent.get()[a] = static_cast<std::int32_t>(static_cast<std::uint64_t>(n) + made);
        parent.get()[b] = static_cast<std::int32_t>(static_cast<std::uint64_t>(n) + made);
    }
    // Depths: the root (the last node made) at 0, every other internal node
    // one below its parent, which was made after it.
    std::int32_t* depth = parent.get();
    depth[n + static_cast<std::int32_t>(inner) - 1] = 0;
    for (std::int64_t i = static_cast<std::int64_t>(inner) - 2; i >= 0; --i)
        depth[n + i] = depth[parent.get()[n + i]] + 1;
    for (std::int32_t j = 0; j < n; ++j)
        code_len[leaves[j].value] =
            static_cast<std::uint8_t>(std::clamp(depth[parent.get()[j]] + 1, 1, huff_max_len));
}

// Length limit on lengths already clamped to 16: while the Kraft sum
// K = sum 2^(16 - len) exceeds 2^16, lengthen the rarest value (the merge
// order: count ascending, then value ascending) one bit at a time until it
// reaches 16, then move on to the next rarest. The result may be an
// incomplete code; it is not rebalanced.
void limit_lengths(const sort_item* items, std::int32_t m, std::uint8_t* code_len) {
    std::uint64_t kraft = 0;
    for (std::int32_t i = 0; i < m; ++i)
        kraft += std::uint64_t{1} << (huff_max_len - code_len[items[i].value]);
    const std::uint64_t full = std::uint64_t{1} << huff_max_len;
    std::int32_t cursor = 0;
    while (kraft > full) {
        while (cursor < m && code_len[items[cursor].value] == huff_max_len) ++cursor;
        if (cursor == m) break;
        std::uint8_t& len = code_len[items[cursor].value];
        kraft -= std::uint64_t{1} << (huff_max_len - 1 - len);
        ++len;
    }
}

}  // namespace

void huff_code_lengths(const std::uint32_t* token_freq, std::uint8_t* code_len,
                       std::int32_t* distinct) {
    std::int32_t n = 0;
    for (std::uint32_t v = 0; v < token_alphabet; ++v) {
        code_len[v] = 0;
        if (token_freq[v]) ++n;
    }
    *distinct = n;
    if (n == 0) return;
    if (n == 1) {
        for (std::uint32_t v = 0; v < token_alphabet; ++v) {
            if (token_freq[v]) code_len[v] = 1;
        }
        return;
    }
    owned_array<sort_item> items(alloc_array<sort_item>(2 * static_cast<std::uint64_t>(n)));
    const sort_item* sorted = sort_by_count(token_freq, n, items.get(), items.get() + n);
    tree_lengths(sorted, n, code_len);
    limit_lengths(sorted, n, code_len);
}

void huff_canonical(const std::uint8_t* code_len, std::int32_t* codes, std::uint32_t* len_count,
                    std::uint32_t* first_code, std::uint32_t* first_index,
                    std::int32_t* sorted_tokens) {
    for (int l = 0; l <= huff_max_len; ++l) len_count[l] = first_code[l] = 0;
    for (std::uint32_t v = 0; v < token_alphabet; ++v) {
        assert(code_len[v] <= huff_max_len);
        if (code_len[v]) ++len_count[code_len[v]];
    }

    // first_code[L] = (first_code[L-1] + len_count[L-1]) * 2. Even for an
    // over-full table (more codes than fit) this is at most 65536 * 2^15 =
    // 2^31, and every code stays below 2^31, so it fits an int32 entry.
    std::uint32_t code = 0;
    for (int l = 0; l < huff_max_len; ++l) {
        code = (code + len_count[l]) * 2;
        first_code[l + 1] = code;
    }

    std::uint32_t next_code[huff_max_len + 1];
    std::memcpy(next_code, first_code, sizeof(next_code));
    for (std::uint32_t v = 0; v < token_alphabet; ++v) {
        if (code_len[v]) codes[v] = static_cast<std::int32_t>(next_code[code_len[v]]++);
    }

    first_index[1] = 0;
    for (int l = 2; l <= huff_max_len; ++l) first_index[l] = first_index[l - 1] + len_count[l - 1];

    // One sweep in ascending value appends each value at the running position
    // of its length, which orders sorted_tokens by (length, value).
    std::uint32_t* next_index = alloc_array<std::uint32_t>(huff_max_len + 1);
    std::memcpy(next_index, first_index, sizeof(std::uint32_t) * (huff_max_len + 1));
    for (std::uint32_t v = 0; v < token_alphabet; ++v) {
        if (code_len[v]) sorted_tokens[next_index[code_len[v]]++] = static_cast<std::int32_t>(v);
    }
    release(next_index);
}

// ---------------------------------------------------------------------------
// Decoding
//
// A token's code is the shortest prefix of the remaining bits that is a code:
// with v_L the value of the next L bits, the first L = 1..16 for which
// v_L - first_code[L] < len_count[L] (unsigned; this also rejects
// v_L < first_code[L], since first_code <= 2^31 and v_L < 2^16). The decoder
// finds that L with two table lookups that were filled by applying the same
// rule to every bit pattern:
//   - the primary table, indexed by the next `root_bits` bits, resolves every
//     code of at most root_bits bits;
//   - a pattern that no such code matches but that some longer code starts
//     with points to a subtable of 2^(max_len - root_bits) entries indexed by
//     the following bits.
// This holds for any length table, also incomplete or over-full ones: only
// codes that fit their length can match, and each entry records the first
// length that matches rather than assuming a prefix-free code. (With the
// canonical first_code the codes of different lengths never share a prefix,
// over-full tables included, so "first filled wins" never actually has to
// choose; it keeps the tables right for any first_code.)
//
// Running out of bits: a token decoded with bits past the payload end padded
// as zeros is accepted only when its length fits in the real bits. The
// bit-serial decoder would have failed in the other cases, either because no
// length up to the remaining bit count matched (then it needed one more bit
// than there is) or because no length matched at all.

namespace {

constexpr int primary_bits_min = 10;

// Index bits of the primary table: the fewest (from primary_bits_min up to
// max_len) whose codes take at least 31/32 of the code space, so that 31 of
// 32 tokens resolve with one lookup when the code fits the token counts.
// A code of low entropy keeps a small table that stays in the first-level
// cache; the 16-bit tokens of a large dictionary, coded in 12-15 bits on
// average, get a one-level table of up to 2^16 entries (256 KiB), still
// cheaper than a second lookup for most tokens.
int primary_bits(const std::uint32_t* len_count, int max_len) {
    std::uint64_t covered = 0;  // in units of 2^-huff_max_len of the code space
    for (int l = 1; l <= max_len; ++l) {
        covered += std::uint64_t{len_count[l]} << (huff_max_len - l);
        if (l >= primary_bits_min && covered * 32 >= (std::uint64_t{31} << huff_max_len)) return l;
    }
    return max_len;
}
constexpr std::uint32_t entry_sub = 0x80;
constexpr std::uint32_t entry_len_mask = 0x1F;

// Range of codes of length l that fit in l bits: [lo, hi).
inline void code_range(const std::uint32_t* len_count, const std::uint32_t* first_code, int l,
                       std::uint64_t* lo, std::uint64_t* hi) {
    *lo = first_code[l];
    *hi =
        std::min<std::uint64_t>(std::uint64_t{first_code[l]} + len_count[l], std::uint64_t{1} << l);
}

// Writes `entry` into the `span` entries from `at` that are still empty, so
// that the shortest matching length, filled first, wins.
inline void fill_empty(std::uint32_t* table, std::uint64_t at, std::uint64_t span,
                       std::uint32_t entry) {
    for (std::uint64_t i = at; i < at + span; ++i) {
        if (!table[i]) table[i] = entry;
    }
}

void build_decode_tables(const std::uint32_t* len_count, const std::uint32_t* first_code,
                         const std::uint32_t* first_index, const std::int32_t* sorted_tokens,
                         int max_len, huff_decode_tables* dt) {
    const int root = primary_bits(len_count, max_len);
    const int sub_bits = max_len - root;
    dt->root_bits = root;
    dt->sub_bits = sub_bits;
    dt->primary = alloc_zeroed<std::uint32_t>(std::uint64_t{1} << root);

    for (int l = 1; l <= root; ++l) {
        std::uint64_t lo, hi;
        code_range(len_count, first_code, l, &lo, &hi);
        for (std::uint64_t c = lo; c < hi; ++c) {
            std::uint32_t tok =
                static_cast<std::uint32_t>(sorted_tokens[first_index[l] + (c - lo)]);
            fill_empty(dt->primary, c << (root - l), std::uint64_t{1} << (root - l),
                       (tok << 8) | static_cast<std::uint32_t>(l));
        }
    }
    if (sub_bits == 0) return;

    // Give a subtable to every primary pattern that no short code matches
    // but that is the prefix of some longer code.
    std::uint32_t subtables = 0;
    for (int l = root + 1; l <= max_len; ++l) {
        std::uint64_t lo, hi;
        code_range(len_count, first_code, l, &lo, &hi);
        if (lo >= hi) continue;
        for (std::uint64_t p = lo >> (l - root); p <= (hi - 1) >> (l - root); ++p) {
            if (!dt->primary[p]) dt->primary[p] = ((subtables++ << sub_bits) << 8) | entry_sub;
        }
    }
    dt->sub = alloc_zeroed<std::uint32_t>(std::uint64_t{subtables} << sub_bits);

    for (int l = root + 1; l <= max_len; ++l) {
        std::uint64_t lo, hi;
        code_range(len_count, first_code, l, &lo, &hi);
        const int extra = l - root;  // bits of the code below the primary index
        const std::uint64_t span = std::uint64_t{1} << (max_len - l);
        for (std::uint64_t c = lo; c < hi; ++c) {
            std::uint32_t pe = dt->primary[c >> extra];
            if (!(pe & entry_sub)) continue;  // a shorter code owns this prefix
            std::uint64_t low = c & ((std::uint64_t{1} << extra) - 1);
            std::uint32_t tok =
                static_cast<std::uint32_t>(sorted_tokens[first_index[l] + (c - lo)]);
            fill_empty(dt->sub + (pe >> 8), low << (max_len - l), span,
                       (tok << 8) | static_cast<std::uint32_t>(l));
        }
    }
}

// Table entry of the next code in `bitbuf` (next bit at bit 63, zeros past
// the payload end); 0 when no code matches.
inline std::uint32_t lookup(const huff_decode_tables& dt, std::uint64_t bitbuf) {
    std::uint32_t e = dt.primary[bitbuf >> (64 - dt.root_bits)];
    if (e & entry_sub) {
        e = dt.sub[(e >> 8) + ((bitbuf << dt.root_bits) >> (64 - dt.sub_bits))];
    }
    return e;
}

// Consumes the next code: stores its token and returns true, or returns
// false when no code matches or (with check_len, needed only near the
// payload end) the code is longer than the valid bits.
template <bool check_len>
inline bool take_token(const huff_decode_tables& dt, std::uint64_t* bitbuf, unsigned* bitcount,
                       token* out) {
    std::uint32_t e = lookup(dt, *bitbuf);
    unsigned len = e & entry_len_mask;
    if (!e || (check_len && len > *bitcount)) return false;
    *out = static_cast<token>(e >> 8);
    *bitbuf <<= len;
    *bitcount -= len;
    return true;
}

}  // namespace

decode_status huff_reader_start(huff_reader& r, const std::uint32_t* len_count,
                                const std::uint32_t* first_code, const std::uint32_t* first_index,
                                const std::int32_t* sorted_tokens, const std::uint8_t* payload,
                                std::uint64_t payload_len, std::uint64_t count) {
    r = huff_reader{};
    r.payload = payload;
    r.payload_len = payload_len;
    r.count = count;
    huff_reader_restart(r);
    if (count == 0) return decode_status::ok;
    int max_len = 0;
    for (int l = 1; l <= huff_max_len; ++l) {
        if (len_count[l]) max_len = l;
    }
    // No code at all: the first token fails, for want of bits or of a code.
    if (max_len == 0)
        return refuse(payload_len * 8 < huff_max_len ? decode_status::truncated
                                                     : decode_status::bad_payload);
    build_decode_tables(len_count, first_code, first_index, sorted_tokens, max_len, &r.tables);
    return decode_status::ok;
}

void huff_reader_restart(huff_reader& r) {
    r.in = r.payload;
    r.bitbuf = 0;
    r.bitcount = 0;
    r.decoded = 0;
    r.failure = decode_status::ok;
}

void huff_reader_free(huff_reader& r) {
    release(r.tables.primary);
    release(r.tables.sub);
    r.tables.primary = nullptr;
    r.tables.sub = nullptr;
}

bool huff_decode_some(huff_reader& r, token* tokens, std::uint64_t count) {
    if (r.failure != decode_status::ok) return false;
    const huff_decode_tables& dt = r.tables;
    // Bit buffer: the next unread bit is bit 63 of `bitbuf`; its top
    // `bitcount` bits are valid. The bits below them are either zero or
    // already the bits of the bytes at `in` (the fast refill reads ahead), so
    // OR-ing those bytes in again changes nothing. Once `in` reaches `end`,
    // everything below the valid bits is zero.
    const std::uint8_t* in = r.in;
    const std::uint8_t* const end = r.payload + r.payload_len;
    std::uint64_t bitbuf = r.bitbuf;
    unsigned bitcount = r.bitcount;
    std::uint64_t i = 0;

    // Fast loop: at least 8 bytes left, so a refill brings the buffer to
    // 56..63 valid bits (whole bytes are taken until fewer than 8 bits stay
    // free: bitcount + 8 * floor((63 - bitcount) / 8) = bitcount | 56),
    // enough for three codes of at most 16 bits without any bound check.
    constexpr unsigned refill_bits = 56;
    static_assert(3 * huff_max_len <= static_cast<int>(refill_bits));
    bool ok = true;
    while (ok && count - i >= 3 && end - in >= 8) {
        bitbuf |= load_be64(in) >> bitcount;
        in += (63 - bitcount) >> 3;
        bitcount |= refill_bits;
        ok = take_token<false>(dt, &bitbuf, &bitcount, &tokens[i]) &&
             take_token<false>(dt, &bitbuf, &bitcount, &tokens[i + 1]) &&
             take_token<false>(dt, &bitbuf, &bitcount, &tokens[i + 2]);
        i += 3;
    }

    // Tail: one token at a time, refilled byte by byte near the end, and each
    // code checked against the valid bits.
    for (; ok && i < count; ++i) {
        if (end - in >= 8) {
            bitbuf |= load_be64(in) >> bitcount;
            in += (63 - bitcount) >> 3;
            bitcount |= refill_bits;
        } else {
            while (bitcount <= 56 && in != end) {
                bitbuf |= std::uint64_t{*in++} << (56 - bitcount);
                bitcount += 8;
            }
        }
        ok = take_token<true>(dt, &bitbuf, &bitcount, &tokens[i]);
    }
    r.in = in;
    r.bitbuf = bitbuf;
    r.bitcount = bitcount;
    r.decoded += count;
    if (ok) return true;
    // A failed token left the buffer as it was. With 16 valid bits in hand
    // it matched no code; with fewer, the bit-serial decoder would have
    // needed a bit past the payload first. The tokens of this call are
    // zeroed, the good ones before the failure too.
    r.failure = refuse(bitcount >= static_cast<unsigned>(huff_max_len) ? decode_status::bad_payload
                                                                       : decode_status::truncated);
    std::memset(tokens, 0, count * sizeof(token));
    return false;
}

std::uint64_t huff_bits_used(const huff_reader& r) {
    return r.payload_len * 8 -
           (static_cast<std::uint64_t>(r.payload + r.payload_len - r.in) * 8 + r.bitcount);
}

decode_status huff_decode_tokens(const std::uint32_t* len_count, const std::uint32_t* first_code,
                                 const std::uint32_t* first_index,
                                 const std::int32_t* sorted_tokens, const std::uint8_t* payload,
                                 std::uint64_t payload_len, token* tokens, std::uint64_t count,
                                 std::uint64_t* bits_used) {
    *bits_used = 0;
    huff_reader r;
    decode_status s = huff_reader_start(r, len_count, first_code, first_index, sorted_tokens,
                                        payload, payload_len, count);
    if (s == decode_status::ok && !huff_decode_some(r, tokens, count)) s = r.failure;
    huff_reader_free(r);
    if (s != decode_status::ok) return s;
    *bits_used = huff_bits_used(r);
    return decode_status::ok;
}

}  // namespace bitlex
