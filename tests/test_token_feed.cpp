// The token decoder on a stream fed in pieces: the same result as on the
// whole stream for every piece size (escape pairs split across pieces, the
// prefix-table decision taken over a fed stream), and a bad token ends the
// decoding without the rest of the stream being asked for.
#include <gtest/gtest.h>

#include <random>

#include "codec_helpers.hpp"
#include "core/prefix_tables.hpp"
#include "tokens/token_decoder.hpp"

namespace bitlex {
namespace {

using namespace test;

// Feeds a stream held in a vector, or an endless repetition of one value,
// counting the tokens asked for.
struct counted_source {
    const std::vector<token>* tokens = nullptr;  // null: `value` forever
    token value = 0;
    std::uint64_t next = 0;
    std::uint64_t asked = 0;
};

bool counted_next(void* s, token* out, std::uint64_t n) {
    counted_source& c = *static_cast<counted_source*>(s);
    for (std::uint64_t i = 0; i < n; ++i) out[i] = c.tokens ? (*c.tokens)[c.next + i] : c.value;
    c.next += n;
    c.asked += n;
    return true;
}

void counted_restart(void* s) {
    static_cast<counted_source*>(s)->next = 0;
}

token_feed fed(counted_source& src, std::uint64_t total, std::vector<token>& buf) {
    token_feed f;
    f.total = total;
    f.buf = buf.data();
    f.cap = buf.size();
    f.window = f.buf;
    f.source = &src;
    f.next = counted_next;
    f.restart = counted_restart;
    return f;
}

struct outcome {
    decode_status status;
    bytes out;
    bool tables;  // the decoder's decision to keep prefix tables
    bool operator==(const outcome&) const = default;
};

template <round_profile P>
outcome run_decoder(token_feed& f, std::uint64_t input_bits, const codec_params<P>& s,
                    const bytes& lit) {
    outcome r{decode_status::ok, {}, decoder_keeps_tables<P>(f, input_bits, s, lit.size())};
    const decoded_run<P> d =
        decompress_tokens<P>(f, input_bits, s, lit.data(), lit.size(), final_dict::whole);
    r.status = d.output.status;
    if (d.output.ok()) {
        r.out.assign(d.output.data(), d.output.data() + d.output.len);
        if constexpr (P.prefix_tables) {
            EXPECT_EQ(d.dict->tables.node16 != nullptr, r.tables);
        }
    }
    return r;
}

// Every stream is decoded whole and fed in pieces of 2, 3, 5 and 64 tokens;
// the results must agree, on the writer's streams and on damaged ones.
template <round_profile P>
void check_pieces_agree(const bytes& in, const codec_params<P>& p, std::uint32_t seed) {
    const encoded_run<P> e = encode<P>(in, p);
    const codec_params<P>& s = p;
    std::mt19937 rng(seed);
    std::vector<std::vector<token>> streams = {e.tokens};
    for (int k = 0; k < 6; ++k) {
        std::vector<token> t = e.tokens;
        if (t.empty()) break;
        const std::size_t at = rng() % t.size();
        if (k % 3 == 0)
            t.resize(at);
        else
            t[at] = static_cast<token>(k % 3 == 1 ? t[at] ^ 1 : escape_code);
        streams.push_back(t);
    }
    for (const std::vector<token>& t : streams) {
        token_feed whole = feed_of_array(t.data(), t.size());
        const outcome want = run_decoder<P>(whole, in.size() * 8, s, e.lit);
        for (std::size_t cap : {2, 3, 5, 64}) {
            counted_source src{&t};
            std::vector<token> buf(cap);
            token_feed f = fed(src, t.size(), buf);
            EXPECT_EQ(run_decoder<P>(f, in.size() * 8, s, e.lit), want)
                << "pieces of " << cap << ", " << t.size() << " tokens";
        }
        if (&t == &streams[0]) {
            EXPECT_EQ(want.status, decode_status::ok);
        }
    }
}

template <round_profile P>
codec_params<P> learning_params(std::int32_t comp) {
    codec_params<P> p;
    p.width = 10;
    p.comp = comp;
    p.lit = 10;
    if constexpr (P.round >= 2) {
        p.learn = 1;
        p.learnlen = 8;
    }
    if constexpr (P.round >= 4) {
        p.stale = 12;
        p.stalewin = 32;
    }
    return p;
}

TEST(TokenFeed, PiecesDecodeAsTheWholeStream) {
    const bytes mostly_runs = text_then_noise(2500, 4000);
    const bytes mostly_text = text_then_noise(9000, 500);
    for (std::int32_t comp : {0, 1}) {
        check_pieces_agree<profile_r1>(mostly_runs, learning_params<profile_r1>(comp), 1);
        check_pieces_agree<profile_r4>(mostly_runs, learning_params<profile_r4>(comp), 2);
        for (const bytes* in : {&mostly_runs, &mostly_text})
            check_pieces_agree<profile_r4f>(*in, learning_params<profile_r4f>(comp), 3);
    }
    // The fed prefix-table decision (learning with reset) is taken both ways.
    codec_params<profile_r4f> p = learning_params<profile_r4f>(1);
    p.width = 12;
    p.reset = 1;
    for (const auto& [in, tables] :
         {std::pair{&mostly_text, false}, std::pair{&mostly_runs, true}}) {
        const encoded_run<profile_r4f> e = encode<profile_r4f>(*in, p);
        counted_source src{&e.tokens};
        std::vector<token> buf(5);
        token_feed f = fed(src, e.tokens.size(), buf);
        EXPECT_EQ(run_decoder<profile_r4f>(f, in->size() * 8, p, e.lit).tables, tables);
    }
}

template <round_profile P>
outcome run_endless(token value, std::uint64_t total, std::uint64_t input_bits, bool learn,
                    counted_source& src, std::vector<token>& buf) {
    src.value = value;
    token_feed f = fed(src, total, buf);
    codec_params<P> s;
    if (learn) {
        s.lit = 1;
        s.learn = 1;
        s.learnlen = 8;
    }
    return run_decoder<P>(f, input_bits, s, {});
}

TEST(TokenFeed, BadTokenEndsTheStreamEarly) {
    // A stream claiming 2^40 tokens of a value that is no code is refused
    // having asked for one window; one of good tokens is refused as soon as
    // the output is complete, for the tokens it has left over, having asked
    // for no more than one window past them; the same tokens without the
    // surplus decode. bitlex-r4f with learning looks no further either: the
    // runs of an accepted stream cannot carry more than the (empty) literal
    // section.
    using enum decode_status;
    const std::uint64_t endless = std::uint64_t{1} << 40;
    struct example {
        bool r4f;
        token value;
        std::uint64_t total;
        std::uint64_t input_bits;
        decode_status status;
        std::uint64_t max_asked;
    };
    const example cases[] = {
        {false, 7, endless, std::uint64_t{1} << 24, bad_token, 4096},
        {true, 7, endless, std::uint64_t{1} << 24, bad_token, 4096},
        {false, 0, endless, 1000, trailing_data, 1000 + 4096},
        {true, 0, endless, 1000, trailing_data, 1000 + 4096},
        {false, 0, 1000, 1000, ok, 1000},
        {true, 0, 1000, 1000, ok, 1000},
    };
    for (const example& c : cases) {
        counted_source src;
        std::vector<token> buf(4096);
        const outcome r =
            c.r4f ? run_endless<profile_r4f>(c.value, c.total, c.input_bits, true, src, buf)
                  : run_endless<profile_r4>(c.value, c.total, c.input_bits, false, src, buf);
        EXPECT_EQ(r.status, c.status) << c.r4f << " " << c.value << " " << c.total;
        EXPECT_LE(src.asked, c.max_asked) << c.r4f << " " << c.value << " " << c.total;
        if (c.status == ok) {
            EXPECT_EQ(r.out, bytes(125, 0));
        }
    }
}

}  // namespace
}  // namespace bitlex
