// Canonical Huffman code: length construction, canonical assignment and the
// table-driven token decoder.
//
// Layout: every per-value table (token_freq, code_len, codes) has 65536
// entries indexed by token value. The per-length tables (len_count,
// first_code, first_index) have 17 entries indexed by code length; entry 0 is
// unused. sorted_tokens lists the used values by (length, value) ascending,
// so the values of length L are sorted_tokens[first_index[L] ...].
//
// The decoder's tables (huff_decode_tables) are a 4 KiB table of code
// lengths by the next 12 bits, the 16 limits of the lengths' ranges, and the
// used values by (length, value) with a base per length to index them.
#include "entropy/huffman.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <vector>

#include "bitlex/alloc.hpp"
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
const sort_item* sort_by_count(const std::uint32_t* token_freq, std::uint32_t span, std::int32_t n,
                               sort_item* items, sort_item* scratch) {
    std::int32_t k = 0;
    std::uint32_t all_or = 0, all_and = ~0u;
    for (std::uint32_t v = 0; v < span; ++v) {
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
    owned_array<std::int32_t> parent(
        alloc_array<std::int32_t>(static_cast<std::uint64_t>(n) + inner));
    std::int32_t leaf = 0;
    std::uint64_t taken = 0;
    auto take = [&](std::uint64_t made) -> std::uint64_t {
        if (leaf < n && (taken == made || leaves[leaf].key <= freq.get()[taken])) {
            return static_cast<std::uint64_t>(leaf++);
        }
        return static_cast<std::uint64_t>(n) + taken++;
    };
    auto freq_of = [&](std::uint64_t node) -> std::uint64_t {
        return node < static_cast<std::uint64_t>(n)
                   ? leaves[node].key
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
                       std::int32_t* distinct, std::uint32_t span) {
    std::int32_t n = 0;
    for (std::uint32_t v = 0; v < span; ++v) {
        code_len[v] = 0;
        if (token_freq[v]) ++n;
    }
    *distinct = n;
    if (n == 0) return;
    if (n == 1) {
        for (std::uint32_t v = 0; v < span; ++v) {
            if (token_freq[v]) code_len[v] = 1;
        }
        return;
    }
    owned_array<sort_item> items(alloc_array<sort_item>(2 * static_cast<std::uint64_t>(n)));
    const sort_item* sorted = sort_by_count(token_freq, span, n, items.get(), items.get() + n);
    tree_lengths(sorted, n, code_len);
    limit_lengths(sorted, n, code_len);
}

void huff_canonical(const std::uint8_t* code_len, std::int32_t* codes, std::uint32_t* len_count,
                    std::uint32_t* first_code, std::uint32_t* first_index,
                    std::int32_t* sorted_tokens, std::uint32_t span) {
    for (int l = 0; l <= huff_max_len; ++l) len_count[l] = first_code[l] = 0;
    for (std::uint32_t v = 0; v < span; ++v) {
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
    for (std::uint32_t v = 0; v < span; ++v) {
        if (code_len[v]) codes[v] = static_cast<std::int32_t>(next_code[code_len[v]]++);
    }

    first_index[1] = 0;
    for (int l = 2; l <= huff_max_len; ++l) first_index[l] = first_index[l - 1] + len_count[l - 1];

    // One sweep in ascending value appends each value at the running position
    // of its length, which orders sorted_tokens by (length, value).
    std::uint32_t* next_index = alloc_array<std::uint32_t>(huff_max_len + 1);
    std::memcpy(next_index, first_index, sizeof(std::uint32_t) * (huff_max_len + 1));
    for (std::uint32_t v = 0; v < span; ++v) {
        if (code_len[v]) sorted_tokens[next_index[code_len[v]]++] = static_cast<std::int32_t>(v);
    }
    release(next_index);
}

void huff_canonical_of_used(const token* values, const std::uint8_t* lens, std::uint32_t n,
                            std::uint32_t* len_count, std::uint32_t* first_code,
                            std::uint32_t* first_index, std::int32_t* sorted_tokens) {
    for (int l = 0; l <= huff_max_len; ++l) len_count[l] = first_code[l] = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        assert(lens[i] >= 1 && lens[i] <= huff_max_len);
        assert(i == 0 || values[i] > values[i - 1]);
        ++len_count[lens[i]];
    }
    std::uint32_t code = 0;
    for (int l = 0; l < huff_max_len; ++l) {
        code = (code + len_count[l]) * 2;
        first_code[l + 1] = code;
    }
    first_index[1] = 0;
    for (int l = 2; l <= huff_max_len; ++l) first_index[l] = first_index[l - 1] + len_count[l - 1];
    // The values come in ascending order, so appending each at the running
    // position of its length orders them by (length, value), as the sweep of
    // huff_canonical does.
    std::uint32_t next_index[huff_max_len + 1];
    std::memcpy(next_index, first_index, sizeof(next_index));
    for (std::uint32_t i = 0; i < n; ++i)
        sorted_tokens[next_index[lens[i]]++] = static_cast<std::int32_t>(values[i]);
}

// ---------------------------------------------------------------------------
// Decoding
//
// A token's code is the shortest prefix of the remaining bits that is a code:
// with v_L the value of the next L bits, the first L = 1..16 for which
// v_L - first_code[L] < len_count[L] (unsigned; this also rejects
// v_L < first_code[L], since first_code <= 2^31 and v_L < 2^16).
//
// With v the value of the next 16 bits, the codes of length L are the values
// v in [first_code[L] << (16 - L), limit[L]), limit[L] = min(first_code[L] +
// len_count[L], 2^L) << (16 - L). As first_code[L + 1] = 2 (first_code[L] +
// len_count[L]), the range of L + 1 starts where that of L ends, unless the
// codes of L already reach 2^16 (an over-full table), after which every
// range is empty. So the ranges follow each other without gaps from 0 up to
// limit[16], and the length is a non-decreasing function of v: the first L
// with v < limit[L], none from limit[16] on. This holds for any length
// table, incomplete and over-full ones included.
//
// The decoder reads that length from `len_of`, indexed by the top 12 bits of
// v: 4 KiB that stay in the first-level cache, so the step from one token to
// the next (the length, then the shift of the bit buffer) waits for no slower
// load. An index whose 16 values have codes of different lengths (one that a
// limit falls inside, at most 16 of the 4096) is marked, and the length is
// then found by comparing v with the limits. The token is symbols[base[L] +
// v_L], the value of rank v_L - first_code[L] among the codes of length L;
// that load starts the next token's chain of no one.
//
// Running out of bits: a token decoded with bits past the payload end padded
// as zeros is accepted only when its length fits in the real bits. The
// bit-serial decoder would have failed in the other cases, either because no
// length up to the remaining bit count matched (then it needed one more bit
// than there is) or because no length matched at all.

namespace {

constexpr int len_index_shift = 64 - len_index_bits;
constexpr int len_values_per_index = 1 << (huff_max_len - len_index_bits);

// The code length of the 16-bit value v (0 for none), from `from` up: v lies
// at or past the codes shorter than `from`.
inline unsigned length_from(const huff_decode_tables& dt, std::uint32_t v, unsigned from) {
    unsigned l = from;
    while (l <= static_cast<unsigned>(huff_max_len) && v >= dt.limit[l]) ++l;
    return l <= static_cast<unsigned>(huff_max_len) ? l : 0;
}

void build_decode_tables(const std::uint32_t* len_count, const std::uint32_t* first_code,
                         const std::uint32_t* first_index, const std::int32_t* sorted_tokens,
                         huff_decode_tables* dt) {
    std::uint64_t used = 0;
    for (int l = 1; l <= huff_max_len; ++l) {
        const std::uint64_t fits = std::uint64_t{1} << l;
        const std::uint64_t end =
            std::min<std::uint64_t>(std::uint64_t{first_code[l]} + len_count[l], fits);
        dt->limit[l] = static_cast<std::uint32_t>(end << (huff_max_len - l));
        assert(dt->limit[l] >= dt->limit[l - 1]);
        dt->base[l] = first_index[l] - first_code[l];
        used += len_count[l];
    }
    dt->symbols = alloc_array<token>(used ? used : 1);
    for (std::uint64_t i = 0; i < used; ++i) dt->symbols[i] = static_cast<token>(sorted_tokens[i]);
    // Both ends of each index's values, walked up the limits.
    unsigned lo = 1, hi = 1;
    for (std::uint32_t k = 0; k < (std::uint32_t{1} << len_index_bits); ++k) {
        const std::uint32_t first = k * len_values_per_index;
        const std::uint32_t last = first + len_values_per_index - 1;
        while (lo <= static_cast<unsigned>(huff_max_len) && first >= dt->limit[lo]) ++lo;
        while (hi <= static_cast<unsigned>(huff_max_len) && last >= dt->limit[hi]) ++hi;
        const unsigned l_first = lo <= static_cast<unsigned>(huff_max_len) ? lo : 0;
        const unsigned l_last = hi <= static_cast<unsigned>(huff_max_len) ? hi : 0;
        dt->len_of[k] =
            static_cast<std::uint8_t>(l_first == l_last ? l_first : len_mixed | l_first);
    }
}

// Consumes the next code: stores its token and returns true, or returns
// false when no code matches or (with check_len, needed only near the
// payload end) the code is longer than the valid bits. `bitbuf` holds the
// next bit at bit 63 and zeros past the payload end.
template <bool check_len>
inline bool take_token(const huff_decode_tables& dt, std::uint64_t* bitbuf, unsigned* bitcount,
                       token* out) {
    const std::uint64_t b = *bitbuf;
    unsigned len = dt.len_of[b >> len_index_shift];
    if (__builtin_expect(len >= len_mixed, 0))
        len = length_from(dt, static_cast<std::uint32_t>(b >> 48), len & ~unsigned{len_mixed});
    if (len == 0 || (check_len && len > *bitcount)) return false;
    *out = dt.symbols[static_cast<std::uint32_t>(dt.base[len] + (b >> (64 - len)))];
    *bitbuf = b << len;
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
    bool any = false;
    for (int l = 1; l <= huff_max_len; ++l) any |= len_count[l] != 0;
    // No code at all: the first token fails, for want of bits or of a code.
    if (!any)
        return refuse(payload_len * 8 < huff_max_len ? decode_status::truncated
                                                     : decode_status::bad_payload);
    build_decode_tables(len_count, first_code, first_index, sorted_tokens, &r.tables);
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
    release(r.tables.symbols);
    r.tables.symbols = nullptr;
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

// ---------------------------------------------------------------------------
// Decoding on several threads
//
// The payload from the reader's position on is cut into stretches, one per
// thread, each about the bits the wanted tokens should take (the mean code
// length so far). A thread decodes its stretch from its first bit, whether
// or not a code begins there, until it has passed the stretch's last bit or
// a token fails, noting where every 64th token begins. The true stream is
// then followed stretch by stretch: from where it stands (p) and from the
// stretch's first bit (q), whichever is behind decodes one token, until the
// two meet; the stretch's tokens from there on are the true stream's (the
// stream from a bit on is fixed by the payload alone). Tokens the true
// stream takes before the meeting are its own (a repair). A stretch passed
// without a meeting is dropped. The stretches' tokens are then copied into
// place on the threads. Whatever is left (a failed token, the payload's
// end, tokens past the stretches) is decoded by huff_decode_some from where
// the stitched stream ends, so every verdict is that of one thread.

namespace {

constexpr std::uint64_t stretch_step = 64;
constexpr std::uint64_t stretch_min_tokens = std::uint64_t{1} << 14;
constexpr std::uint64_t repair_limit = 4096;

struct huff_stretch {
    owned_array<token> tokens;
    std::uint64_t cap = 0;
    std::uint64_t count = 0;
    std::vector<std::uint64_t> marks;  // marks[m]: the bit where token m * stretch_step begins
    std::uint64_t begin = 0;
    std::uint64_t end = 0;  // where its last token ends, or where its failed token begins
    bool failed = false;
};

// A copy of r standing at payload bit `bit`, as if it had decoded the
// tokens up to there; it shares r's tables and is never freed itself.
huff_reader reader_at(const huff_reader& r, std::uint64_t bit) {
    huff_reader x = r;
    const std::uint8_t* const end = r.payload + r.payload_len;
    x.in = r.payload + bit / 8;
    x.bitbuf = 0;
    x.bitcount = 0;
    x.failure = decode_status::ok;
    // At most 56 bits: the fast loop's refill wants fewer than 64.
    while (x.bitcount <= 48 && x.in != end) {
        x.bitbuf |= std::uint64_t{*x.in++} << (56 - x.bitcount);
        x.bitcount += 8;
    }
    const unsigned skip = static_cast<unsigned>(bit % 8);
    x.bitbuf <<= skip;
    x.bitcount -= skip;
    return x;
}

void decode_stretch(const huff_reader& r, huff_stretch& s, std::uint64_t stop) {
    huff_reader x = reader_at(r, s.begin);
    s.count = 0;
    s.marks.clear();
    s.failed = false;
    std::uint64_t at = s.begin;
    while (at < stop && s.count + stretch_step <= s.cap) {
        s.marks.push_back(at);
        if (!huff_decode_some(x, s.tokens.get() + s.count, stretch_step)) {
            // Which token failed: one at a time from the mark.
            x = reader_at(r, at);
            while (huff_decode_some(x, s.tokens.get() + s.count, 1)) s.count += 1;
            s.failed = true;
            at = huff_bits_used(x);  // a failed token takes no bits
            break;
        }
        s.count += stretch_step;
        at = huff_bits_used(x);
    }
    s.end = at;
}

// Where token i (at most s.count) of a stretch begins.
std::uint64_t stretch_position(const huff_reader& r, const huff_stretch& s, std::uint64_t i) {
    if (i == s.count) return s.end;
    const std::uint64_t m = i / stretch_step;
    huff_reader x = reader_at(r, s.marks[m]);
    token skipped[stretch_step];
    if (i > m * stretch_step) (void)huff_decode_some(x, skipped, i - m * stretch_step);
    return huff_bits_used(x);
}

struct stretch_copy {
    std::uint64_t from;  // the stretch's index
    std::uint64_t count;
    std::uint64_t to;  // the stream's index
};

}  // namespace

bool huff_decode_some_parallel(huff_reader& r, token* tokens, std::uint64_t count,
                               work_pool* pool) {
    const std::uint64_t threads = static_cast<std::uint64_t>(pool_threads(pool));
    if (threads < 2 || r.failure != decode_status::ok || count < 2 * stretch_min_tokens)
        return huff_decode_some(r, tokens, count);
    const std::uint64_t from = huff_bits_used(r);
    const std::uint64_t bits = r.payload_len * 8;
    if (from >= bits) return huff_decode_some(r, tokens, count);
    // The bits the tokens should take, a little short so that the stretches
    // rarely give more than asked for.
    const double per =
        r.decoded >= 4096 ? static_cast<double>(from) / static_cast<double>(r.decoded) : 12.0;
    std::uint64_t span = static_cast<std::uint64_t>(per * static_cast<double>(count) * 0.98);
    if (span > bits - from) span = bits - from;
    std::uint64_t parts = count / stretch_min_tokens;
    if (parts > threads) parts = threads;
    if (span < parts * 1024) return huff_decode_some(r, tokens, count);

    std::vector<huff_stretch> st(parts);
    const std::uint64_t piece = span / parts;
    pool_run(pool, parts, [&](std::uint64_t j) {
        huff_stretch& s = st[j];
        s.begin = from + j * piece;
        const std::uint64_t stop = j + 1 == parts ? from + span : s.begin + piece;
        // Every token takes a bit at least.
        s.cap = stop - s.begin + stretch_step;
        if (s.cap > count + stretch_step) s.cap = count + stretch_step;
        s.tokens.reset(alloc_array<token>(s.cap));
        s.marks.reserve(s.cap / stretch_step + 1);
        decode_stretch(r, s, stop);
    });

    // Follow the true stream through the stretches.
    std::uint64_t k = 0, p = from;
    std::vector<stretch_copy> copies(parts, stretch_copy{0, 0, 0});
    bool stop = false;
    std::uint64_t repairs = 0;
    for (std::uint64_t j = 0; j < parts && !stop && k < count; ++j) {
        const huff_stretch& s = st[j];
        std::uint64_t ia = 0, qa = s.begin;
        bool have_a = false, have_b = false;
        huff_reader a, b;
        for (;;) {
            if (qa == p) {
                const std::uint64_t take = s.count - ia < count - k ? s.count - ia : count - k;
                copies[j] = stretch_copy{ia, take, k};
                k += take;
                if (take < s.count - ia) {
                    p = stretch_position(r, s, ia + take);
                } else {
                    p = s.end;
                    stop = s.failed;  // the token at p fails: decoded alone below
                }
                break;
            }
            if (qa < p) {
                if (ia == s.count) break;  // the stretch lies behind the true stream
                if (!have_a) {
                    a = reader_at(r, qa);
                    have_a = true;
                }
                token t;
                (void)huff_decode_some(a, &t, 1);  // decoded once already
                qa = huff_bits_used(a);
                ia += 1;
                continue;
            }
            if (++repairs > repair_limit) {
                stop = true;
                break;
            }
            if (!have_b) {
                b = reader_at(r, p);
                have_b = true;
            }
            if (!huff_decode_some(b, tokens + k, 1)) {
                stop = true;  // a true token fails: decoded alone below
                break;
            }
            k += 1;
            p = huff_bits_used(b);
            if (k == count) break;
        }
    }
    pool_run(pool, parts, [&](std::uint64_t j) {
        const stretch_copy& c = copies[j];
        if (c.count)
            std::memcpy(tokens + c.to, st[j].tokens.get() + c.from, c.count * sizeof(token));
    });

    const huff_reader at = reader_at(r, p);
    r.in = at.in;
    r.bitbuf = at.bitbuf;
    r.bitcount = at.bitcount;
    r.decoded += k;
    if (k == count) return true;
    if (huff_decode_some(r, tokens + k, count - k)) return true;
    std::memset(tokens, 0, k * sizeof(token));
    return false;
}

}  // namespace bitlex
