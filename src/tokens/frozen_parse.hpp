// The token encoder's parse of a full dictionary without reset, on the
// threads of a work pool, token for token the parse of one thread.
//
// Why it can be split. Without reset a full dictionary never changes again:
// no entry is added, no reset comes (the staleness gate only ever decides
// resets), and a step's previous code no longer matters. So a step from bit
// p (its match, a literal run and the learning pass over it, which adds
// nothing) is fixed by p and the input alone, and so is the whole parse from
// p on. Two parses that ever stand at the same bit go on together.
//
// Chunks. The input left is cut into chunks of chunk_bits bits. A thread
// parses chunk k from its first bit s_k as if a step began there, until a
// step ends at or past s_{k+1} (at e_k); its tokens, literal bytes and
// counters go to one of `window` slots. The chunks are stitched in order
// (by whichever thread finishes the next one in line): with the true parse
// standing at r (s_k at first; a chunk always starts where a parse could),
// the chunk's steps are walked (each token's length is its entry's, an
// escape pair's its run's) until one starts at r: from there the chunk's
// parse is the true parse, and its tokens are appended; until then the true
// parse is stepped on from r itself (a repair: 3-4 steps on average). A
// chunk that the repair overtakes is dropped whole. The counters of the
// chunk's steps before the meeting point (their literal runs and learning
// steps) are taken off again.
//
// Memory and order. A chunk is parsed only once fewer than `window` chunks
// before it wait to be stitched, so the slots (tokens, literal bytes) stay a
// few mebibytes a thread whatever the input; the stitched tokens go to the
// run's own buffers, as the serial loop would have put them.
//
// Counters: the token count follows from the buffer, the raw bits from the
// token indices (code_width_sum); literal runs, their bytes and the
// learning steps come from the tallies. The staleness window is not fed:
// without reset it decides nothing.
#pragma once

#include <cassert>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "bitlex/alloc.hpp"
#include "bitlex/token.hpp"
#include "core/bits.hpp"
#include "core/dict.hpp"
#include "core/dict_match.hpp"
#include "core/progress_meter.hpp"
#include "core/work_pool.hpp"
#include "tokens/literal_runs.hpp"
#include "tokens/token_buffer.hpp"

namespace bitlex {

// Chunks of the frozen parse: at least frozen_chunk_min bytes each, about
// eight per thread for a short rest, at most frozen_chunk_max; a rest of
// fewer than two chunks stays on one thread.
inline constexpr std::uint64_t frozen_chunk_min = std::uint64_t{64} << 10;
inline constexpr std::uint64_t frozen_chunk_max = std::uint64_t{512} << 10;

// What a stretch of the frozen parse adds to the run's counters besides its
// tokens.
struct frozen_tally {
    std::uint64_t lit_runs = 0;
    std::uint64_t lit_bytes = 0;
    std::uint64_t virt_steps = 0;
    std::uint64_t shorter_picks = 0;  // a parse that may take a shorter entry
};

// The settings of a frozen step.
template <round_profile P>
struct frozen_parse {
    const dict_state<P>* d;
    const std::uint8_t* data;
    std::uint64_t nbits;
    bool runs;  // literal runs can start (escapes on, dictionary large enough)
    std::int32_t lit;
    literal_settings ls;
    bool learn;
    std::int32_t learnlen;
    bool lit_escape;
    bool picks = false;  // the parse may take a shorter entry than the longest
};

// The learning steps of a pass over the bits [begin, end) of a full
// dictionary without reset: the pass's matches as learning_pass makes them,
// counted (it adds nothing and decides nothing else).
template <round_profile P>
std::uint64_t frozen_learning_steps(const frozen_parse<P>& f, std::uint64_t begin,
                                    std::uint64_t end) {
    std::uint64_t steps = 0;
    for (std::uint64_t i = begin; i < end;) {
        const auto [v, m] = dict_match(*f.d, f.data, i, end);
        if (v < 0) break;
        steps += 1;
        if (m < f.learnlen) {
            i += 8;
        } else {
            if (!f.d->config.comp && i + static_cast<std::uint64_t>(m) >= end) break;
            i += static_cast<std::uint64_t>(m);
        }
    }
    return steps;
}

// The literal run that a step from bit pos (< nbits) whose longest match
// has m bits starts, if any: its escape pair into tb, its bytes at
// lit[lit_len], its counters into t, and the bit after it returned; else pos.
template <round_profile P>
inline std::uint64_t frozen_run(const frozen_parse<P>& f, std::uint64_t pos, std::int32_t m,
                                token_buffer& tb, std::uint8_t* lit, std::uint64_t& lit_len,
                                frozen_tally& t) {
    if (f.runs && m < f.lit && f.nbits - pos >= 8) {
        const std::uint32_t n = literal_run_scan(*f.d, f.data, f.nbits, pos, m, f.ls);
        if (static_cast<std::int64_t>(n) >= f.ls.minrun) {
            if constexpr (P.round >= 2) {
                if (f.learn) t.virt_steps += frozen_learning_steps(f, pos, pos + 8ull * n);
            }
            reserve_tokens(tb, 2);
            put_token(tb, escape_code);
            put_token(tb, n);
            copy_run_bytes(lit + lit_len, f.data, pos, n);
            lit_len += n;
            t.lit_runs += 1;
            t.lit_bytes += n;
            return pos + 8ull * n;
        }
    }
    return pos;
}

// One step of the greedy parse from bit pos (< nbits): its tokens into tb,
// a run's bytes at lit[lit_len], its counters into t. Returns where the
// next step starts.
template <round_profile P>
inline std::uint64_t frozen_step(const frozen_parse<P>& f, std::uint64_t pos, token_buffer& tb,
                                 std::uint8_t* lit, std::uint64_t& lit_len, frozen_tally& t) {
    const auto [c, m] = dict_match(*f.d, f.data, pos, f.nbits);
    if (const std::uint64_t q = frozen_run(f, pos, m, tb, lit, lit_len, t); q != pos) return q;
    reserve_tokens(tb, 1);
    put_token(tb, static_cast<std::uint32_t>(c));
    return pos + static_cast<std::uint64_t>(m);
}

// What steps a frozen parse: the greedy parse's steps, or those of another
// parse whose choice at a bit reads only the input, the frozen dictionary
// and what else is fixed with it (the flexible parse's frozen costs). Each
// chunk in flight, and the stitcher, has one (a stepper may hold scratch).
template <round_profile P>
struct greedy_stepper {
    const frozen_parse<P>* f;
    std::uint64_t step(std::uint64_t pos, token_buffer& tb, std::uint8_t* lit,
                       std::uint64_t& lit_len, frozen_tally& t) {
        return frozen_step(*f, pos, tb, lit, lit_len, t);
    }
};

// The bits the token at tokens[i] (a step's first token) covers, and the
// tokens of its step.
template <round_profile P>
inline std::uint64_t frozen_token_bits(const frozen_parse<P>& f, const token* tokens,
                                       std::uint64_t i, std::uint64_t& step_tokens) {
    if (f.lit_escape && tokens[i] == escape_code) {
        step_tokens = 2;
        return 8ull * tokens[i + 1];
    }
    step_tokens = 1;
    return f.d->entries[tokens[i]].length;
}

// Where a run's output goes: the encoder's token buffer, literal side
// buffer and counters.
struct frozen_output {
    token_buffer* tb;
    std::uint8_t* lit;
    std::uint64_t* lit_len;
    frozen_tally tally;
};

namespace frozen_detail {

struct slot {
    token_buffer tb;
    owned_array<std::uint8_t> lit;
    std::uint64_t lit_len = 0;
    frozen_tally tally;
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    std::uint64_t chunk = UINT64_MAX;  // the chunk it holds once parsed
};

template <round_profile P, class Stepper>
struct stitcher {
    const frozen_parse<P>& f;
    frozen_output& out;
    std::uint64_t at;  // where the true parse stands
    Stepper& stepper;  // for the true parse's own steps

    // Appends chunk s where the true parse meets it, stepping the true parse
    // on until it does.
    void stitch(const slot& s) {
        const token* tokens = s.tb.data.get();
        std::uint64_t q = s.begin, i = 0, lit_skip = 0;
        frozen_tally dropped;
        for (;;) {
            while (q < at && i < s.tb.count) {
                std::uint64_t n;
                const std::uint64_t bits = frozen_token_bits(f, tokens, i, n);
                if (n == 2) {
                    dropped.lit_runs += 1;
                    dropped.lit_bytes += tokens[i + 1];
                    lit_skip += tokens[i + 1];
                    if constexpr (P.round >= 2) {
                        if (f.learn) dropped.virt_steps += frozen_learning_steps(f, q, q + bits);
                    }
                } else if (f.picks) {
                    // A pick shorter than the longest match there.
                    dropped.shorter_picks += static_cast<std::uint64_t>(
                                                 dict_match(*f.d, f.data, q, f.nbits).len) != bits;
                }
                q += bits;
                i += n;
            }
            if (q == at) break;
            if (q < at) return;  // the chunk lies wholly behind the true parse
            at = stepper.step(at, *out.tb, out.lit, *out.lit_len, out.tally);
        }
        const std::uint64_t n = s.tb.count - i;
        reserve_tokens(*out.tb, n);
        if (n) std::memcpy(out.tb->data.get() + out.tb->count, tokens + i, n * sizeof(token));
        out.tb->count += n;
        const std::uint64_t lit_n = s.lit_len - lit_skip;
        if (lit_n) std::memcpy(out.lit + *out.lit_len, s.lit.get() + lit_skip, lit_n);
        *out.lit_len += lit_n;
        out.tally.lit_runs += s.tally.lit_runs - dropped.lit_runs;
        out.tally.lit_bytes += s.tally.lit_bytes - dropped.lit_bytes;
        out.tally.virt_steps += s.tally.virt_steps - dropped.virt_steps;
        out.tally.shorter_picks += s.tally.shorter_picks - dropped.shorter_picks;
        at = s.end;
    }
};

}  // namespace frozen_detail

// Whether the rest of a parse from bit `pos` goes to the pool's threads.
inline bool frozen_parse_pays(const work_pool* pool, std::uint64_t pos, std::uint64_t nbits) {
    return pool_threads(pool) > 1 && nbits > pos && (nbits - pos) / 8 >= 2 * frozen_chunk_min;
}

// The chunk size for a rest of `rest_bits` bits on `threads` threads.
inline std::uint64_t frozen_chunk_bits(std::uint64_t rest_bits, int threads) {
    std::uint64_t bytes = rest_bits / 8 / (8 * static_cast<std::uint64_t>(threads));
    if (bytes < frozen_chunk_min) bytes = frozen_chunk_min;
    if (bytes > frozen_chunk_max) bytes = frozen_chunk_max;
    return 8 * bytes;
}

// Parses the bits [pos, nbits) on the pool's threads in chunks of
// chunk_bits (at least 1) into `out`, step for step as a stepper from
// make_stepper() steps from pos (one for each chunk in flight and one for
// the stitcher); reports the stitched position to the meter. Returns nbits.
template <round_profile P, class MakeStepper>
std::uint64_t parse_frozen_parallel(const frozen_parse<P>& f, std::uint64_t pos, frozen_output& out,
                                    work_pool* pool, progress_meter* meter,
                                    std::uint64_t chunk_bits, MakeStepper make_stepper) {
    using frozen_detail::slot;
    using stepper = decltype(make_stepper());
    assert(chunk_bits >= 1);
    const std::uint64_t threads = static_cast<std::uint64_t>(pool_threads(pool));
    const std::uint64_t chunk_bytes = (chunk_bits + 7) / 8;
    const std::uint64_t chunks = (f.nbits - pos + chunk_bits - 1) / chunk_bits;
    const std::uint64_t window = 2 * threads < chunks ? 2 * threads : chunks;

    std::vector<slot> slots(window);
    std::vector<stepper> steppers;
    steppers.reserve(window + 1);
    for (std::uint64_t i = 0; i <= window; ++i) steppers.push_back(make_stepper());
    std::mutex m;
    std::condition_variable cv;
    std::uint64_t stitched = 0;
    std::uint64_t waiting = 0;  // threads waiting for a slot
    bool failed = false;
    std::uint64_t report_at = meter ? meter->next : progress_never;
    frozen_detail::stitcher<P, stepper> st{f, out, pos, steppers[window]};

    auto parse_chunk = [&](std::uint64_t k) {
        try {
            {
                std::unique_lock<std::mutex> lock(m);
                waiting += 1;
                cv.wait(lock, [&] { return failed || k < stitched + window; });
                waiting -= 1;
                if (failed) return;
            }
            slot& s = slots[k % window];
            s.begin = pos + k * chunk_bits;
            const std::uint64_t stop =
                f.nbits - s.begin > chunk_bits ? s.begin + chunk_bits : f.nbits;
            if (!s.tb.data) {
                s.tb = token_buffer_of(chunk_bytes);
                // A run's bytes come from the chunk and at most one run past it.
                s.lit.reset(alloc_array<std::uint8_t>(chunk_bytes + literal_max_run + 9));
            }
            s.tb.count = 0;
            s.lit_len = 0;
            s.tally = frozen_tally{};
            std::uint64_t p = s.begin;
            stepper& sp = steppers[k % window];
            while (p < stop) p = sp.step(p, s.tb, s.lit.get(), s.lit_len, s.tally);
            s.end = p;
            bool wake = false;
            {
                std::lock_guard<std::mutex> lock(m);
                s.chunk = k;
                while (!failed && stitched < chunks && slots[stitched % window].chunk == stitched) {
                    st.stitch(slots[stitched % window]);
                    stitched += 1;
                    if (st.at >= report_at) report_at = progress_report(meter, st.at);
                }
                wake = waiting > 0;
            }
            if (wake) cv.notify_all();
        } catch (...) {
            {
                std::lock_guard<std::mutex> lock(m);
                failed = true;
            }
            cv.notify_all();
            throw;
        }
    };
    pool_run(pool, chunks, parse_chunk);
    assert(st.at == f.nbits);
    return st.at;
}

// The greedy parse's frozen rest on the pool's threads.
template <round_profile P>
std::uint64_t parse_frozen_parallel(const frozen_parse<P>& f, std::uint64_t pos, frozen_output& out,
                                    work_pool* pool, progress_meter* meter,
                                    std::uint64_t chunk_bits) {
    return parse_frozen_parallel(f, pos, out, pool, meter, chunk_bits,
                                 [&] { return greedy_stepper<P>{&f}; });
}

}  // namespace bitlex
