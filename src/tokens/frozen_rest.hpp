// The parses of a frozen dictionary that go to a pool's threads, in a unit
// of their own: the token encoder's serial loop keeps its matcher inlined
// (with these beside it in one unit, the compiler called the matcher from
// the loop, 9-16 % more instructions on one thread).
//
//   frozen_rest_greedy      the greedy parse's rest (frozen_parse.hpp)
//   frozen_rest_flexible    the flexible parse's rest, split and stitched in
//                           the same way (flexible_stepper)
//   least_cost_rest_parallel  the least-cost parse's blocks side by side
#pragma once

#include <cstdint>

#include "core/dict.hpp"
#include "core/match_bound.hpp"
#include "core/parse_cost.hpp"
#include "core/progress_meter.hpp"
#include "core/work_pool.hpp"
#include "tokens/frozen_parse.hpp"
#include "tokens/token_buffer.hpp"

namespace bitlex {

// The greedy parse of the bits [pos, f.nbits) on the pool's threads into
// `out`; returns f.nbits.
template <round_profile P>
std::uint64_t frozen_rest_greedy(const frozen_parse<P>& f, std::uint64_t pos, frozen_output& out,
                                 work_pool* pool, progress_meter* meter);

// The flexible parse of the bits [pos, f.nbits) over the frozen dictionary,
// its frozen match bound and costs (f.picks set: the parse counts its
// shorter picks in out.tally); returns f.nbits.
template <round_profile P>
std::uint64_t frozen_rest_flexible(const frozen_parse<P>& f, std::uint64_t pos, frozen_output& out,
                                   work_pool* pool, progress_meter* meter, const match_bound& bound,
                                   const cost_table& costs, bool comp);

// The least-cost parse of [pos, nbits) over the frozen dictionary d, the
// least_cost_rest of the token encoder on the pool's threads: lcp_passes
// passes, the counting ones over one block in lcp_sample_every; its tokens
// appended to tb and its counters to d's.
template <round_profile P>
void least_cost_rest_parallel(dict_state<P>& d, const std::uint8_t* data, std::uint64_t pos,
                              std::uint64_t nbits, const token_counts& at_freeze,
                              const cost_model& model, token_buffer& tb, std::uint64_t& raw_bits,
                              int width, int var, progress_meter* meter, std::uint64_t& report_at,
                              work_pool* pool, int lcp_passes, std::uint32_t lcp_sample_every);

}  // namespace bitlex
