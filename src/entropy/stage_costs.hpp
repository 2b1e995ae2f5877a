// What a token stream costs in the container of an entropy stage: the cost
// tables by which the least-cost parse estimates a code (parse_cost.hpp),
// and the exact bytes a writer makes of a stream, by which a parse other
// than greedy is held against the greedy one.
#pragma once

#include <cstdint>

#include "bitlex/options.hpp"
#include "bitlex/token.hpp"
#include "core/parse_cost.hpp"

namespace bitlex {

// The stage's cost of each code given the counts of a stream. rANS: the
// cost of the code's scaled frequency, -log2(scaled / 2^20); a code the
// counts do not use costs use_cost(0, n), its table row and the length of a
// code seen once. Huffman: use_cost itself, log2((n + 1) / (f + 1/2)), no
// model of its own: the whole code lengths of the counts, tried in its
// place, left the least-cost parse 0.03-0.3 % larger on every file of the
// standard corpus (they tie codes a fraction of a bit apart). The legacy
// stage has none.
cost_model stage_cost_model(entropy_stage ent);

// The bytes of the code table and the coded tokens that the stage's writer
// makes of a stream (the header and the literal section, the same for any
// parse of one input with one set of options, apart).
std::uint64_t stage_body_bytes(entropy_stage ent, const token* tokens, std::uint64_t count);

}  // namespace bitlex
