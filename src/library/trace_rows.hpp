// The coded size of each row of a parse_trace, once the entropy stage has
// fixed the code lengths: each token at its final code length (the Huffman
// code's length, log2 of the rANS total over the token's scaled frequency,
// or the legacy code's width at its place in the stream), literal bytes at
// 8 bits, and the coding table's bits shared out by token count.
#pragma once

#include <cstdint>

#include "bitlex/parse_trace.hpp"
#include "core/option_table.hpp"

namespace bitlex {

// Fills every row's coded_bits from t.tokens and then releases them.
// `table_bytes` is the writer's table size; width and var are the run's
// (they give the legacy widths).
void trace_coded_bits(parse_trace& t, entropy_stage ent, std::uint64_t table_bytes, int width,
                      int var);

}  // namespace bitlex
