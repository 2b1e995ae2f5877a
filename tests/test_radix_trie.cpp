// The path-compressed trie of the bitlex-r4f encoder against a plain binary
// trie of the same strings.
//
// The dictionaries are those of real encoder runs (bitlex-r4's final entries,
// reset off): their strings are added to both tries in code order, and after
// every add the longest matches of the path-compressed trie, and the paths
// (every entry that is a prefix of the input, radix_path.hpp) alone and in
// batches (radix_batch.hpp), are compared with those of the plain one at
// starts and ends around every length the compressed walk treats apart
// (under 16 bits, the 16 bits of a lookup value, the 57-bit chains, the end
// of the input), and once more when the full trie is settled and walks start
// from its skip table (radix_skip.hpp). Each run's token stream
// must also equal bitlex-r4's whole, on inputs long enough for bitlex-r4f
// to keep this trie.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bitlex/alloc.hpp"
#include "core/coding_options.hpp"
#include "core/dict_adds.hpp"
#include "core/dict_match.hpp"
#include "core/radix_batch.hpp"
#include "core/radix_dict.hpp"
#include "core/radix_path.hpp"
#include "core/radix_skip.hpp"
#include "core/radix_trie.hpp"
#include "test_data.hpp"
#include "tokens/token_encoder.hpp"

namespace bitlex {
namespace {

using test::bytes;
constexpr round_profile R4 = profile_r4;
constexpr round_profile R4F = profile_r4f;

struct options {
    const char* what;
    coding_options set;
};

// The tokens of one encoder run, its final dictionary handed to `keep`.
template <round_profile P>
std::vector<token> encode(const bytes& in, const options& o, owned_dict<P>& keep) {
    token_run<P> r =
        encode_tokens<P>(in.data(), in.size(), codec_params_of<P>(o.set), final_dict::whole);
    keep = std::move(r.dict);
    return std::vector<token>(r.token_data(), r.token_data() + r.token_count);
}

// The strings of a dictionary's entries, as bit vectors.
std::vector<std::vector<std::uint8_t>> strings_of(const dict_state<R4>& d) {
    std::vector<std::vector<std::uint8_t>> s(d.dict_entries);
    for (std::uint32_t c = 0; c < d.dict_entries; ++c) {
        const dict_entry& e = d.entries[c];
        if (e.first == -1) s[c] = {static_cast<std::uint8_t>(e.second)};
        if (e.first < 0) continue;
        s[c] = s[static_cast<std::uint32_t>(e.first)];
        if (d.config.comp)
            s[c].insert(s[c].end(), s[static_cast<std::uint32_t>(e.second)].begin(),
                        s[static_cast<std::uint32_t>(e.second)].end());
        else
            s[c].push_back(static_cast<std::uint8_t>(e.second));
    }
    return s;
}

// The reference: a binary trie in which a string keeps the first code given.
struct plain_trie {
    std::vector<std::int32_t> child0{-1}, child1{-1}, code{-1};

    void add(const std::vector<std::uint8_t>& bits, std::int32_t c) {
        std::size_t n = 0;
        for (std::uint8_t b : bits) {
            std::vector<std::int32_t>& next = b ? child1 : child0;
            if (next[n] < 0) {
                next[n] = static_cast<std::int32_t>(code.size());
                child0.push_back(-1);
                child1.push_back(-1);
                code.push_back(-1);
            }
            n = static_cast<std::size_t>(next[n]);
        }
        if (code[n] < 0) code[n] = c;
    }

    // Every entry on the path through [start, end), shortest first.
    std::vector<path_step> path(const bytes& in, std::uint64_t end, std::uint64_t start) const {
        std::vector<path_step> out;
        std::size_t n = 0;
        for (std::uint64_t i = start; i < end; ++i) {
            const std::int32_t next = bit_at(in.data(), i) ? child1[n] : child0[n];
            if (next < 0) break;
            n = static_cast<std::size_t>(next);
            if (code[n] >= 0)
                out.push_back(path_step{static_cast<std::uint16_t>(code[n]),
                                        static_cast<std::uint16_t>(i - start + 1)});
        }
        return out;
    }

    void match(const bytes& in, std::uint64_t end, std::uint64_t start, std::int32_t& c,
               std::int32_t& m) const {
        c = -1;
        m = 0;
        std::size_t n = 0;
        for (std::uint64_t i = start; i < end; ++i) {
            const std::int32_t next = bit_at(in.data(), i) ? child1[n] : child0[n];
            if (next < 0) break;
            n = static_cast<std::size_t>(next);
            if (code[n] >= 0) {
                c = code[n];
                m = static_cast<std::int32_t>(i - start + 1);
            }
        }
    }
};

// Packs a bit vector MSB first, with 8 zero bytes of slack.
bytes pack(const std::vector<std::uint8_t>& bits) {
    bytes out(bits.size() / 8 + 9, 0);
    for (std::size_t i = 0; i < bits.size(); ++i)
        if (bits[i]) out[i / 8] |= static_cast<std::uint8_t>(0x80u >> (i % 8));
    return out;
}

std::uint32_t lookup_value(const std::vector<std::uint8_t>& bits) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 16; ++i) v = (v << 1) | (i < bits.size() ? bits[i] : 0);
    return v;
}

// Replays the dictionary of an encoder run into both tries; returns the
// number of mismatching matches and counts duplicates.
std::uint64_t replay(const bytes& in, const options& o, std::uint64_t& dups,
                     std::uint64_t& skip_slots) {
    owned_dict<R4> kept;
    encode(in, o, kept);
    const dict_state<R4>& d = *kept;
    const auto strings = strings_of(d);
    const std::uint64_t nbits = in.size() * 8;
    radix_trie t;
    radix_create(t, nbits, d.dict_entries, o.set.lmax);
    plain_trie ref;
    ref.add(strings[0], 0);
    ref.add(strings[1], 1);
    const std::uint64_t lengths[] = {1,  2,  15, 16, 17, 23, 24, 31, 32, 33,
                                     40, 56, 57, 58, 72, 73, 74, 90, 130};
    const std::uint64_t nl = std::size(lengths);
    std::uint64_t mismatches = 0;
    std::uint64_t probe = 0;
    auto check = [&](std::uint64_t starts, bool with_paths) {
        for (std::uint64_t k = 0; k < starts && nbits > 0; ++k) {
            const std::uint64_t start = (probe++ * 7919) % nbits;
            const std::uint64_t ends[3] = {nbits, start + lengths[(start * 7 + 5) % nl],
                                           start + lengths[(start * 3 + 11) % nl]};
            for (std::uint64_t end : ends) {
                if (end > nbits) continue;
                std::int32_t c0, m0, c1, m1;
                ref.match(in, end, start, c0, m0);
                {
                    const match found = radix_match(t, in.data(), start, end);
                    c1 = found.code;
                    m1 = found.len;
                }
                mismatches += c0 != c1 || m0 != m1;
                if (!with_paths) continue;
                // The path, alone and (for one probe in eight) at a run of
                // consecutive starts, and the matches at a batch of starts
                // walked side by side.
                path_step got[max_path_steps];
                const std::uint32_t np = radix_path(t, in.data(), start, end, got);
                mismatches += std::vector<path_step>(got, got + np) != ref.path(in, end, start);
                if (probe % 8 != 0) continue;
                const std::uint32_t n = static_cast<std::uint32_t>(
                    std::min<std::uint64_t>(end - start, radix_detail::batch_lanes));
                std::vector<path_step> paths(std::size_t{n} * max_path_steps);
                std::uint32_t counts[radix_detail::batch_lanes];
                radix_paths_at(t, in.data(), end, start, n, paths.data(), max_path_steps, counts);
                std::uint64_t batch[radix_detail::batch_lanes];
                path_step longest[radix_detail::batch_lanes];
                for (std::uint32_t j = 0; j < n; ++j) batch[j] = start + (j * 5) % (end - start);
                radix_match_many(t, in.data(), end, batch, n, longest);
                for (std::uint32_t j = 0; j < n; ++j) {
                    const std::vector<path_step> at(
                        paths.begin() + std::ptrdiff_t{j} * max_path_steps,
                        paths.begin() + std::ptrdiff_t{j} * max_path_steps + counts[j]);
                    mismatches += at != ref.path(in, end, start + j);
                    ref.match(in, end, batch[j], c0, m0);
                    mismatches += longest[j].code != c0 || longest[j].len != m0;
                }
            }
        }
    };
    for (std::uint32_t c = 2; c < d.dict_entries; ++c) {
        const dict_entry& e = d.entries[c];
        if (e.first < 0) continue;  // the escape entry
        const auto& s = strings[c];
        const auto& base = strings[static_cast<std::uint32_t>(e.first)];
        const std::vector<std::uint8_t> tail(s.begin() + static_cast<std::ptrdiff_t>(base.size()),
                                             s.end());
        const bytes packed = pack(tail);
        const bool dup = radix_detail::add(t, static_cast<std::uint32_t>(e.first),
                                           static_cast<std::uint32_t>(base.size()), lookup_value(s),
                                           packed.data(), packed.size(), 0, tail.size(), c);
        std::int32_t probe_code, probe_len;
        ref.match(pack(s), s.size(), 0, probe_code, probe_len);
        EXPECT_EQ(dup, probe_len == static_cast<std::int32_t>(s.size())) << "code " << c;
        dups += dup;
        ref.add(s, static_cast<std::int32_t>(c));
        // The new string now matches itself whole, as the code it took or
        // the older code of a duplicate.
        const bytes whole = pack(s);
        radix_trie own = t;  // the same trie, read over the string's own bits
        own.data_bytes = whole.size();
        own.fast = false;
        std::int32_t own_code, own_len;
        {
            const match found = radix_match(own, whole.data(), 0, s.size());
            own_code = found.code;
            own_len = found.len;
        }
        EXPECT_EQ(own_len, static_cast<std::int32_t>(s.size())) << "code " << c;
        EXPECT_EQ(own_code, dup ? probe_code : static_cast<std::int32_t>(c)) << "code " << c;
        check(c < 300 ? 40 : 3, c % 256 == 0);
    }
    check(3000, false);
    check(400, true);
    // Settled, and walked from the skip table's slots.
    radix_settle(t);
    radix_skip_build(t);
    for (std::uint64_t i = 0; i <= t.skip_mask; ++i) skip_slots += t.skip[i].at != 0;
    check(3000, false);
    check(400, true);
    radix_release(t);
    return mismatches;
}

bytes repeat(std::initializer_list<std::uint8_t> unit, std::size_t n) {
    bytes out;
    while (out.size() < n) out.insert(out.end(), unit.begin(), unit.end());
    out.resize(n);
    return out;
}

// Copies of one random block, each with one bit flipped: long unbranching
// chains that branch off one another at every depth.
bytes flipped_copies(std::size_t n) {
    const bytes block = test::make_random(97, 11);
    bytes out;
    std::uint32_t x = 7;
    while (out.size() < n) {
        const std::size_t at = out.size();
        out.insert(out.end(), block.begin(), block.end());
        x = x * 1103515245u + 12345u;
        out[at + (x >> 8) % block.size()] ^= static_cast<std::uint8_t>(1u << ((x >> 4) & 7));
    }
    out.resize(n);
    return out;
}

struct named_input {
    const char* what;
    bytes data;
};

std::vector<named_input> inputs(std::size_t n) {
    return {
        {"prose", test::make_prose(n)},
        {"source", test::make_source(n)},
        {"executable", test::make_executable(n)},
        {"random", test::make_random(n)},
        {"zeros", bytes(n, 0x00)},  // one deep chain: chains of 57 bits, extended and split
        {"0x55", repeat({0x55}, n)},
        {"two words", repeat({'a', 'b', 'r', 'a', 'c', 'a', 'd', 'a', 'b', 'r', 'a', ' '}, n)},
        {"flipped copies", flipped_copies(n)},
    };
}

coding_options with(std::int32_t width, std::int32_t lmax = 128, std::int32_t comp = 1,
                    std::int32_t lit = 0, std::int32_t learn = 0) {
    coding_options o;
    o.width = width;
    o.lmax = lmax;
    o.comp = comp;
    o.lit = lit;
    o.learn = learn;
    return o;
}

const options all_options[] = {
    {"defaults", {}},
    {"W=10", with(10)},
    {"W=10 plain", with(10, 128, 0)},
    {"W=12 plain lmax 1024", with(12, 1024, 0)},
    {"W=12 lmax 1024", with(12, 1024)},
    {"W=11 lmax 57", with(11, 57)},
    {"W=11 lmax 58", with(11, 58)},
    {"W=10 lmax 16", with(10, 16)},
    {"W=10 lmax 17 plain", with(10, 17, 0)},
    {"W=3", with(3)},
    {"W=11 lit 14 learn 1", with(11, 128, 1, 14, 1)},
};

TEST(RadixTrie, MatchesEqualAPlainTrieAfterEveryAdd) {
    std::uint64_t dups = 0, skip_slots = 0;
    for (const named_input& in : inputs(3000)) {
        for (const options& o : all_options) {
            SCOPED_TRACE(std::string(in.what) + ", " + o.what);
            EXPECT_EQ(replay(in.data, o, dups, skip_slots), 0u);
        }
    }
    EXPECT_GT(dups, 0u);
    EXPECT_GT(skip_slots, 0u);
}

// Whole runs on inputs long enough for bitlex-r4f to keep the trie: the
// same tokens as bitlex-r4, which walks the binary trie bit by bit.
TEST(RadixTrie, EncoderRunsEqualTheBitSerialWalk) {
    const std::size_t n = radix_min_bits / 8 + 3000;
    for (const named_input& in : inputs(n)) {
        for (const options& o : all_options) {
            SCOPED_TRACE(std::string(in.what) + ", " + o.what);
            owned_dict<R4F> d;
            const std::vector<token> mine = encode(in.data, o, d);
            EXPECT_TRUE(d->tables.radix.top != nullptr && d->trie.nodes == nullptr);
            owned_dict<R4> d4;
            EXPECT_EQ(mine, encode(in.data, o, d4));
            EXPECT_EQ(d->counters.dup_adds, d4->counters.dup_adds);
            EXPECT_EQ(d->counters.max_entry_len, d4->counters.max_entry_len);
        }
    }
}

// A decoder's adds (bitlex-r4f without reset: into this trie, from the
// entries' rows) against bitlex-r4's (the binary trie), entry for entry,
// including adds built on a duplicate of more than 16 bits, which only a
// stream no encoder wrote asks for: afterwards every match into a buffer of
// those strings is the same, at every start and end, and so are the
// duplicate counts.
TEST(RadixTrie, DecoderAddsEqualTheBinaryTrie) {
    const dict_config c{.width = 16,
                        .lmax = 128,
                        .comp = true,
                        .reset = false,
                        .lit_escape = false,
                        .with_trie = true,
                        .with_strings = true,
                        .input_bits = radix_min_bits};
    owned_dict<R4> d4;
    owned_dict<R4F> df;
    dict_create(*d4, c);
    dict_config cf = c;
    cf.with_trie = false;
    dict_create(*df, cf);
    radix_dict_create(*df, nullptr, radix_min_bits);
    // {first part, second part}: 2 = 01, 3 = 0101, 4 = 8 bits, 5 = 16 bits,
    // 6 = 5 + 0 (17 bits) and 8 = 4 + 7 = 4 + (4 + 0), the same 17 bits: a
    // duplicate, on which 9, 10 and 14 build (14 repeats 11 = 6 + 0), and
    // the second part of 12 and 15.
    const std::pair<std::int32_t, std::int32_t> adds[] = {{0, 1}, {2, 2},   {3, 3}, {4, 4}, {5, 0},
                                                          {4, 0}, {4, 7},   {8, 1}, {8, 5}, {6, 0},
                                                          {9, 8}, {10, 10}, {8, 0}, {1, 8}};
    for (const auto& [p, q] : adds) {
        dec_add_composite(*d4, p, q);
        dec_add_composite(*df, p, q);
    }
    ASSERT_TRUE(df->tables.radix.top != nullptr);
    EXPECT_EQ(df->counters.dup_adds, d4->counters.dup_adds);
    EXPECT_GT(df->counters.dup_adds, 0u);
    // Every string once, then every string once more after one bit.
    std::vector<std::uint8_t> buf(1024);
    std::uint64_t at = 0;
    for (int round = 0; round < 2; ++round) {
        at += static_cast<std::uint64_t>(round);
        for (std::uint32_t code = 0; code < d4->dict_entries; ++code) {
            const std::uint8_t* row = entry_string(*d4, code);
            for (std::uint32_t i = 0; i < d4->entry_len[code]; ++i, ++at)
                if (bit_at(row, i)) buf[at >> 3] |= static_cast<std::uint8_t>(0x80u >> (at & 7));
        }
    }
    ASSERT_LE(at, 8 * buf.size());
    radix_set_data(df->tables.radix, 8 * buf.size(), c.lmax);
    for (std::uint64_t s = 0; s < at; ++s) {
        for (const std::uint64_t end : {at, std::min(at, s + 17), std::min(at, s + 40)}) {
            EXPECT_EQ(dict_match(*df, buf.data(), s, end), longest_match(*d4, buf.data(), s, end))
                << "start " << s << ", end " << end;
        }
    }
}

}  // namespace
}  // namespace bitlex
