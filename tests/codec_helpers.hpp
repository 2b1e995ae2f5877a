// Helpers for the tests: run a container writer or reader, or the token
// encoder, for any round profile, with the results in vectors.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "core/alloc.hpp"
#include "entropy/ans_container.hpp"
#include "entropy/huff_container.hpp"
#include "status_print.hpp"
#include "test_data.hpp"
#include "tokens/token_decoder.hpp"
#include "tokens/token_encoder.hpp"

namespace bitlex::test {

enum class coder { huff, ans };

template <round_profile P>
struct written {
    bytes c;
    std::uint64_t table_bytes;
    std::int32_t distinct;
    double entropy;
    dict_state<P> d;  // arrays released; counters kept
};

template <round_profile P>
written<P> write(coder k, const bytes& in, const codec_params<P>& p) {
    std::uint8_t* out = nullptr;
    std::uint64_t n = 0;
    written<P> w{};
    int s = k == coder::huff ? compress_huff_mem<P>(in.data(), in.size(), p, &out, &n, &w.d,
                                                    &w.table_bytes, &w.distinct, &w.entropy)
                             : compress_ans_mem<P>(in.data(), in.size(), p, &out, &n, &w.d,
                                                   &w.table_bytes, &w.distinct, &w.entropy);
    EXPECT_EQ(s, 0);
    w.c.assign(out, out + n);
    release(out);
    dict_free(w.d);
    return w;
}

// Reads with the reader of the given kind into out; returns its result.
template <round_profile P>
decode_status read_status(coder k, const bytes& c, bytes& out) {
    std::uint8_t* o = nullptr;
    std::uint64_t n = 0;
    const decode_status s = k == coder::huff ? decompress_huff_mem<P>(c.data(), c.size(), &o, &n)
                                             : decompress_ans_mem<P>(c.data(), c.size(), &o, &n);
    if (s == decode_status::ok) {
        out.assign(o, o + n);
        release(o);
    }
    return s;
}

// Reads with the reader of the given kind; false when rejected.
template <round_profile P>
bool read(coder k, const bytes& c, bytes& out) {
    return read_status<P>(k, c, out) == decode_status::ok;
}

template <round_profile P>
bool round_trips(coder k, const bytes& in, const codec_params<P>& p) {
    bytes back;
    return read<P>(k, write<P>(k, in, p).c, back) && back == in;
}

template <round_profile P>
struct token_run {
    std::vector<token> tokens;
    bytes lit;
    std::uint64_t raw_bits;
    dict_state<P> d;  // arrays released; counters kept
};

template <round_profile P>
token_run<P> encode(const bytes& in, const codec_params<P>& p) {
    token* t = nullptr;
    std::uint64_t n = 0;
    token_run<P> e{};
    std::uint8_t* lit = nullptr;
    std::uint64_t lit_len = 0;
    EXPECT_EQ(encode_tokens<P>(in.data(), in.size(), p, &t, &n, &e.d, &e.raw_bits, &lit, &lit_len),
              0);
    e.tokens.assign(t, t + n);
    e.lit.assign(lit, lit + lit_len);
    release(t);
    release(lit);
    dict_free(e.d);
    return e;
}

// The decoder settings a container written with p would carry.
template <round_profile P>
stream_settings<P> settings_of(const codec_params<P>& p) {
    stream_settings<P> s;
    s.width = p.width;
    s.lmax = p.lmax;
    s.comp = p.comp;
    s.reset = p.reset;
    s.lit_mode = p.lit > 0;
    if constexpr (P.round >= 2) {
        s.learn = p.lit > 0 ? p.learn : 0;
        s.learnlen = p.learnlen;
    }
    if constexpr (P.round >= 3) {
        s.stale = p.stale;
        s.stalewin = p.stalewin;
    }
    if constexpr (P.round >= 4) {
        s.stalemrun = p.stalemrun;
        s.stalemingap = p.stalemingap;
    }
    return s;
}

// Text followed by random bytes: a dictionary that grows past 1024 codes on
// the text, then meets input it matches poorly.
inline bytes text_then_noise(std::size_t text, std::size_t noise, std::uint32_t seed = 5) {
    bytes b = make_prose(text, seed);
    bytes r = make_random(noise, seed);
    b.insert(b.end(), r.begin(), r.end());
    return b;
}

}  // namespace bitlex::test
