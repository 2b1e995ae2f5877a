// Helpers for the tests: run a container writer or reader, or the token
// encoder, for any round profile, with the results in vectors.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "bitlex/alloc.hpp"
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
    const written_container<P> w = k == coder::huff ? compress_huff_mem<P>(in.data(), in.size(), p)
                                                    : compress_ans_mem<P>(in.data(), in.size(), p);
    return {bytes(w.data(), w.data() + w.len), w.figures.table_bytes, w.figures.distinct,
            w.figures.entropy, *w.dict};
}

// Reads with the reader of the given kind into out; returns its result.
template <round_profile P>
decode_status read_status(coder k, const bytes& c, bytes& out) {
    const decoded d = k == coder::huff ? decompress_huff_mem<P>(c.data(), c.size())
                                       : decompress_ans_mem<P>(c.data(), c.size());
    if (d.ok()) out.assign(d.data(), d.data() + d.len);
    return d.status;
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

// A token encoder run with its results in vectors.
template <round_profile P>
struct encoded_run {
    std::vector<token> tokens;
    bytes lit;
    std::uint64_t raw_bits;
    dict_state<P> d;  // arrays released; counters kept
};

template <round_profile P>
encoded_run<P> encode(const bytes& in, const codec_params<P>& p) {
    const token_run<P> r = encode_tokens<P>(in.data(), in.size(), p);
    encoded_run<P> e{};
    e.tokens.assign(r.token_data(), r.token_data() + r.token_count);
    e.lit.assign(r.lit_data(), r.lit_data() + r.lit_len);
    e.raw_bits = r.raw_bits;
    e.d = *r.dict;
    return e;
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
