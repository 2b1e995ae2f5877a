// The token encoder: the input parsed into a stream of 16-bit tokens.
#pragma once

#include <cstdint>

#include "bitlex/alloc.hpp"
#include "bitlex/parse_trace.hpp"
#include "bitlex/token.hpp"
#include "core/codec_params.hpp"
#include "core/dict.hpp"
#include "core/parse_cost.hpp"
#include "core/progress_meter.hpp"
#include "core/work_pool.hpp"

namespace bitlex {

// One parse of an input: the tokens, the literal side buffer (the bytes of
// every literal run, in stream order), the tokens' widths as plain codes
// (the raw-bit total of the token dump) and the final dictionary.
template <round_profile P>
struct token_run {
    owned_array<token> tokens;  // always allocated
    std::uint64_t token_count = 0;
    owned_array<std::uint8_t> lit;  // always allocated
    std::uint64_t lit_len = 0;
    std::uint64_t raw_bits = 0;
    owned_dict<P> dict;

    const token* token_data() const { return tokens.get(); }
    const std::uint8_t* lit_data() const { return lit.get(); }
};

// Parses len bytes into tokens with the round's coding parameters, by the
// parse they name (params.parse). The final dictionary comes whole with
// final_dict::whole, else with its arrays released. A meter, when given,
// hears of the parse (stage parse, positions in input bits); a trace, when
// given, records it (bitlex/parse_trace.hpp: the traced loop, a loop of its
// own). With a pool of
// several threads the greedy parse of a full dictionary without reset goes
// to them (frozen_parse.hpp); the tokens are those of one thread. The
// optimal parse costs codes by `model` (the entropy stage's,
// entropy/stage_costs.hpp).
template <round_profile P>
token_run<P> encode_tokens(const std::uint8_t* data, std::uint64_t len,
                           const codec_params<P>& params, final_dict keep = final_dict::counters,
                           progress_meter* meter = nullptr, parse_trace* trace = nullptr,
                           work_pool* pool = nullptr, const cost_model& model = {});

}  // namespace bitlex
