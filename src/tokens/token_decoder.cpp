// The token decoder's loop: the encoder's dictionary rebuilt in lockstep.
//
// A code token names an entry whose bit string is written to the output. The
// decoder then adds the entry the encoder added: a composite entry after the
// same token, a plain entry one token later (it needs the first bit of the
// next string). So a plain-mode token may name the code being defined by that
// very step; its string is the previous string followed by its own first bit.
//
// Plain entries and literal runs. The encoder adds the plain entry of a code
// token directly followed by a run from the run's first bit, and holds a
// reset that this add makes due until after the next code token. The decoder
// mirrors that at the escape pair: it adds the plain entry of its previous
// code from the run's first bit (before any learning pass), holds a reset
// that this add makes due, and fires it after the next code token. After a
// run its previous code is -1 in plain mode, learning or not: the encoder
// forms no entry from a run's last virtual token, whose next bit lies outside
// the run. The encoder's token stream is unchanged by this rule.
#include "tokens/token_decoder.hpp"

#include <cassert>

#include "bitlex/alloc.hpp"
#include "bitlex/limits.hpp"
#include "core/bit_output.hpp"
#include "core/byte_sink.hpp"
#include "core/dict.hpp"
#include "core/dict_adds.hpp"
#include "core/prefix_tables.hpp"
#include "core/radix_dict.hpp"
#include "core/reset_policy.hpp"
#include "tokens/frozen_decode.hpp"
#include "tokens/learning.hpp"
#include "tokens/literal_runs.hpp"

namespace bitlex {

// How many tokens ahead the decoder loop prefetches a code's string.
inline constexpr std::uint64_t prefetch_ahead = 8;

// A decoder that learns matches only inside literal runs; the prefix tables
// pay for their upkeep when those runs carry enough of the output and resets
// come seldom enough.
template <round_profile P>
bool decoder_keeps_tables(token_feed& feed, std::uint64_t input_bits, const codec_params<P>& params,
                          std::uint64_t lit_len) {
    if constexpr (!P.prefix_tables) {
        return false;
    } else {
        const std::uint64_t token_count = feed.total;
        const std::uint64_t out_bytes = input_bits / 8 + (input_bits % 8 != 0);
        // The decoder never reads a token at an index past input_bits: every
        // step produces at least as many bits as it consumes tokens.
        const std::uint64_t readable = token_count <= input_bits ? token_count : input_bits + 1;
        // The runs the decoder copies come from the literal section, and a
        // stream it accepts uses all of it, so they add up to lit_len bytes:
        // with too few literal bytes for the tables the count is skipped,
        // and a fed stream is not read through before its first token is
        // checked.
        // A decoder that keeps the path-compressed trie matches through it.
        if (radix_wanted<P>(params.reset != 0, input_bits)) return false;
        if (!(params.learn != 0 && params.lit > 0 && out_bytes != 0 &&
              prefix_tables_pay(params.width, params.reset != 0) &&
              lit_len >= literal_tally_start(out_bytes).need))
            return false;
        if (!feed_is_fed(feed)) return decoder_tables_wanted(feed.window, readable, out_bytes);
        literal_tally tally = literal_tally_start(out_bytes);
        std::uint64_t seen = 0;
        return feed_scan(feed,
                         [&](const token* piece, std::uint64_t n) {
                             if (n > readable - seen) n = readable - seen;
                             seen += n;
                             return literal_tally_add(tally, piece, n) || seen == readable;
                         }) &&
               tally.lit >= tally.need;
    }
}

// Bytes of output that the tokens of one window can add at most, with one
// for a partial byte: a code token's string has at most lmax bits, an
// escape pair (two tokens) at most literal_max_run bytes. A window holds at
// most `tokens` tokens; the decoder may take the second token of a pair
// from just past it.
inline std::uint64_t window_stretch(std::uint64_t tokens, std::int32_t lmax, bool lit_mode) {
    const std::uint64_t bits_per_token =
        lit_mode && 4 * literal_max_run > static_cast<std::uint64_t>(lmax)
            ? 4 * literal_max_run
            : static_cast<std::uint64_t>(lmax);
    return (tokens + 1) * bits_per_token / 8 + 2;
}

// At a window boundary of a decoder whose output goes to a sink: the output
// drained if a window might not fit, the literal bytes used so far told.
[[gnu::noinline]] inline bit_output window_drain(bit_output o, output_drain& drain,
                                                 input_cursor& lit, std::uint64_t lit_pos) {
    input_cursor_move(lit, lit_pos);
    return bo_drain_point(o, drain);
}

// The verdict on a stream whose tokens from here on are all the code 0 or
// 1, one bit each (their strings never change), which the loop would reach
// only after decoding them: `left` tokens for `bits` bits of output. Fewer
// tokens than bits run out; more are left over; as many leave only the
// literal bytes not used and the source's verdict on its coded data. ok: the
// stream decodes to its end this way.
inline decode_status one_bit_tail(const token_feed& feed, std::uint64_t left, std::uint64_t bits,
                                  bool literal_left_over) {
    using enum decode_status;
    if (left < bits) return refuse(truncated);
    if (left > bits || literal_left_over) return refuse(trailing_data);
    return feed.tail_status;
}

// Before a learning pass over the run at the start of the `bytes` literal
// bytes left: the path-compressed trie's matches read those bytes.
template <round_profile P>
inline void learning_data(dict_state<P>& d, std::uint64_t bytes) {
    if constexpr (P.prefix_tables) {
        if (d.tables.radix.top) radix_set_data(d.tables.radix, 8 * bytes, d.config.lmax);
    }
}

// The frozen loop's steps between two of its checks, apart from the loop
// of the run (its own function, so that its state stays in registers): the
// tokens from st.ti until `check_at` or the end of the output. Ok when it
// stops there, else the refusal the loop would have made.
struct frozen_steps {
    std::uint64_t ti;
    std::uint64_t produced;
    std::uint64_t lit_pos;
    bit_acc a;
};

struct frozen_view {
    const token* win;  // token i at win[i - win_begin]
    std::uint64_t win_begin;
    std::uint64_t check_at;
    std::uint64_t token_count;
    std::uint64_t input_bits;
    const std::uint16_t* lens;
    const std::uint8_t* rows;
    std::size_t stride;
    std::uint32_t entries;
    const std::uint8_t* lit_buf;
    std::uint64_t lit_len;
    std::uint8_t* out;
};

// `row_stride`: the rows' stride when known at compile time (32 bytes at
// the default lmax), else 0; `all_codes`: every 16-bit token names a code
// (2^16 entries), so that no code check is needed. The fewer values the
// loop keeps, the fewer it spills (the shifts take one register of their
// own).
template <bool lit_mode, std::size_t row_stride, bool all_codes>
[[gnu::noinline]] decode_status run_frozen_steps(frozen_steps& st, const frozen_view& v) {
    using enum decode_status;
    // Every value in a local: the output's stores could otherwise alias them.
    const token* p = v.win + (st.ti - v.win_begin);
    const token* const stop = v.win + (v.check_at - v.win_begin);
    const std::uint16_t* const lens = v.lens;
    const std::uint8_t* const rows = v.rows;
    const std::size_t stride = row_stride ? row_stride : v.stride;
    const std::uint32_t entries = v.entries;
    std::uint64_t left = v.input_bits - st.produced;  // output bits still to come
    std::uint64_t lit_pos = st.lit_pos;
    bit_acc a = st.a;
    decode_status s = ok;
    while (left > 0 && p < stop) {
        const std::uint32_t t = *p;
        if (stop - p > static_cast<std::ptrdiff_t>(prefetch_ahead)) {
            const std::uint32_t u = p[prefetch_ahead];
            if (all_codes || u < entries) {
                __builtin_prefetch(rows + std::size_t{u} * stride);
                __builtin_prefetch(lens + u);
            }
        }
        if (lit_mode && t == escape_code) {
            const std::uint64_t ti = v.win_begin + static_cast<std::uint64_t>(p - v.win);
            if (v.token_count - ti < 2) {
                s = refuse(truncated);
                break;
            }
            const std::uint32_t n = p[1];
            if (n == 0 || n > literal_max_run || n > v.lit_len - lit_pos || 8ull * n > left) {
                s = refuse(bad_token);
                break;
            }
            bit_output o = acc_stop(a, v.out);
            bo_put_bytes(o, v.lit_buf + lit_pos, n);
            a = acc_start(o);
            left -= 8ull * n;
            lit_pos += n;
            p += 2;
            continue;
        }
        p += 1;
        if (!all_codes && t >= entries) {
            s = refuse(bad_token);
            break;
        }
        const std::uint32_t slen = lens[t];
        if (slen > left) {
            s = refuse(bad_token);
            break;
        }
        acc_put(a, rows + std::size_t{t} * stride, slen);
        left -= slen;
    }
    st.ti = v.win_begin + static_cast<std::uint64_t>(p - v.win);
    st.produced = v.input_bits - left;
    st.lit_pos = lit_pos;
    st.a = a;
    return s;
}

// The variant of run_frozen_steps for a run.
template <bool lit_mode>
decode_status frozen_steps_for(frozen_steps& st, const frozen_view& v) {
    const bool all_codes = v.entries == token_alphabet;
    if (v.stride == 32)
        return all_codes ? run_frozen_steps<lit_mode, 32, true>(st, v)
                         : run_frozen_steps<lit_mode, 32, false>(st, v);
    return all_codes ? run_frozen_steps<lit_mode, 0, true>(st, v)
                     : run_frozen_steps<lit_mode, 0, false>(st, v);
}

// The loop of the decoder over a fresh state: the output into buf (zeroed,
// with output_slack bytes to spare; with a sink, drained at the window
// boundaries), ok or the first refusal.
template <round_profile P>
decode_status decode_stream(dict_state<P>& d, token_feed& feed, std::uint64_t input_bits,
                            const codec_params<P>& params, const std::uint8_t* lit_buf,
                            std::uint64_t lit_len, std::uint8_t* buf, output_drain& drain,
                            input_cursor& lit_cursor, bool count_frozen_passes, work_pool* pool) {
    using enum decode_status;
    const std::uint64_t token_count = feed.total;
    const std::uint64_t out_bytes = input_bits / 8 + (input_bits % 8 != 0);
    const bool lit_mode = params.lit > 0;
    const bool comp = params.comp != 0;
    const bool reset = params.reset != 0;
    const std::int32_t lmax = params.lmax;
    bool learn = false;
    std::int32_t learnlen = 0;
    if constexpr (P.round >= 2) {
        learn = lit_mode && params.learn != 0;
        learnlen = params.learnlen;
    }

    bit_output o{buf, 0};
    alignas(8) std::uint8_t scratch[max_entry_stride];
    std::uint64_t produced = 0;
    std::uint64_t ti = 0;
    std::uint64_t lit_pos = 0;
    std::int32_t prev = -1;
    bool held_reset = false;  // plain mode: a reset due after the next code token
    bool tail_checked = false;
    // The feed's window in locals (the output stores may alias the record).
    // `check_at` is the first index that needs a look before it is read: the
    // stream's end, or the last token of a window that the stream continues,
    // since an escape pair needs the token after it in the window too.
    const token* win = feed.window;
    std::uint64_t win_begin = feed.begin;
    auto check_point = [&] {
        if (feed.end == token_count) return token_count;
        return feed.end == 0 ? 0 : feed.end - 1;
    };
    std::uint64_t check_at = check_point();

    // Without reset a full dictionary never changes again: the loop below
    // hands over to the frozen loop once the dictionary is full.
    const std::uint32_t frozen_at = reset ? UINT32_MAX : d.dict_cap;
    while (produced < input_bits && d.dict_entries < frozen_at) {
        if constexpr (P.round >= 3) {
            if (stale_recheck(d)) prev = -1;
        }
        if (ti >= check_at) {
            if (ti >= token_count) return refuse(truncated);
            if (drain.sink) o = window_drain(o, drain, lit_cursor, lit_pos);
            // Slide so that the window holds this token and, where the
            // stream has it, the next.
            // A source that fails has a reader that reports why.
            if (!feed_slide(feed, ti)) return refuse(bad_payload);
            win = feed.window;
            win_begin = feed.begin;
            check_at = check_point();
            if (!tail_checked && feed.tail_from <= ti && feed.tail_value <= 1) {
                if (const decode_status s =
                        one_bit_tail(feed, token_count - ti, input_bits - produced,
                                     lit_mode && lit_pos != lit_len);
                    s != ok)
                    return s;
                tail_checked = true;  // it holds: the tokens are decoded as usual
            }
        }
        const std::uint32_t t = win[ti - win_begin];
        // The strings of codes a few tokens on are fetched while this one is
        // written: the rows are read in no order the hardware could guess.
        if (ti + prefetch_ahead < check_at) {
            const std::uint32_t u = win[ti + prefetch_ahead - win_begin];
            if (u < d.dict_entries) {
                __builtin_prefetch(entry_string(d, u));
                __builtin_prefetch(d.entry_len + u);
            }
        }

        if (lit_mode && t == escape_code) {
            if (token_count - ti < 2) return refuse(truncated);
            const std::uint32_t n = win[ti + 1 - win_begin];
            if (n == 0 || n > literal_max_run) return refuse(bad_token);
            if (n > lit_len - lit_pos) return refuse(bad_token);
            if (8ull * n > input_bits - produced) return refuse(bad_token);
            const std::uint8_t* run = lit_buf + lit_pos;
            if (!comp && prev != -1 && d.entry_len[prev] < lmax && d.dict_entries < d.dict_cap) {
                dec_add_plain(d, prev, run[0] >> 7);
                if (reset && d.dict_entries == d.dict_cap) held_reset = true;
            }
            bo_put_bytes(o, run, n);
            produced += 8ull * n;
            if constexpr (P.round >= 2) {
                if (learn) {
                    learning_data(d, lit_len - lit_pos);
                    prev = learning_pass<P, true>(d, run, 0, 8ull * n, prev, learnlen);
                } else
                    prev = -1;
            } else {
                prev = -1;
            }
            if (!comp) prev = -1;
            lit_pos += n;
            ti += 2;
            continue;
        }
        ti += 1;

        const std::uint8_t* str;
        std::uint32_t slen;
        if (t < d.dict_entries) {
            str = entry_string(d, t);
            slen = d.entry_len[t];
        } else if (!comp && t == d.dict_entries) {
            // The code the encoder added right after the previous token.
            if (prev == -1 || d.entry_len[prev] >= lmax || d.dict_entries >= d.dict_cap)
                return refuse(bad_token);
            slen = pending_plain_string(d, prev, scratch);
            str = scratch;
        } else {
            return refuse(bad_token);
        }
        if (slen > input_bits - produced) return refuse(bad_token);
        assert(slen >= 1 && slen <= static_cast<std::uint32_t>(lmax));
        bo_put(o, str, slen);
        produced += slen;
        if constexpr (P.round >= 3) stale_update(d, static_cast<std::int32_t>(slen));

        bool added = false;
        if (!comp) {
            if (prev != -1 && d.entry_len[prev] < lmax && d.dict_entries < d.dict_cap) {
                dec_add_plain(d, prev, str[0] >> 7);
                added = true;
            }
        } else if (prev != -1 && d.dict_entries < d.dict_cap &&
                   d.entry_len[prev] + slen <= static_cast<std::uint32_t>(lmax)) {
            dec_add_composite(d, prev, static_cast<std::int32_t>(t));
            added = true;
        }
        if (added && reset && d.dict_entries == d.dict_cap && reset_full_dict(d))
            prev = -1;
        else
            prev = static_cast<std::int32_t>(t);
        if (held_reset) {
            held_reset = false;
            if (reset_full_dict(d)) prev = -1;
        }
    }

    // The frozen loop: every code names a string that no add or reset will
    // change, so a step is its string or its run alone. No entry is added
    // (the dictionary is full), no reset comes (reset is off) and the
    // staleness window decides nothing; a learning pass adds nothing either,
    // so it is skipped unless the caller asked for the dictionary whole (its
    // counters then count the pass's steps as before).
    // The output's current word stays in a register (bit_acc) between the
    // window boundaries and literal runs. A pool's threads take the tokens in
    // batches (frozen_decode.hpp) whenever the window runs out; a batch they
    // leave to this loop is taken a drain's window at a time.
    bit_acc a = acc_start(o);
    const std::uint32_t entries = d.dict_entries;
    const std::uint16_t* const lens = d.entry_len;
    const std::uint8_t* const rows = d.entry_bits;
    const std::size_t stride = d.entry_stride;
    const std::uint64_t drain_tokens = feed_is_fed(feed) ? feed.cap : feed_meter_step;
    const bool batches = pool_threads(pool) > 1 && !(learn && count_frozen_passes);
    frozen_decoder fd{lens,       rows,   stride,      entries, lit_mode, lit_buf, lit_len,
                      input_bits, &drain, &lit_cursor, pool,    {},       {},      0};
    auto next_check = [&] {
        const std::uint64_t c = check_point();
        return c > ti && c - ti > drain_tokens ? ti + drain_tokens : c;
    };
    check_at = next_check();
    while (produced < input_bits) {
        if (ti >= check_at) {
            if (ti >= token_count) return refuse(truncated);
            if (drain.sink) {
                o = window_drain(acc_stop(a, o.out), drain, lit_cursor, lit_pos);
                a = acc_start(o);
            }
            if (ti + 1 >= feed.end && feed.end != token_count) {
                if (batches) {
                    frozen_decode_state st{ti, produced, lit_pos, acc_stop(a, o.out)};
                    const bool fed_ok = decode_frozen_batches(fd, feed, st, win, win_begin);
                    ti = st.ti;
                    produced = st.produced;
                    lit_pos = st.lit_pos;
                    o = st.o;
                    a = acc_start(o);
                    if (!fed_ok) return refuse(bad_payload);
                }
                if (ti + 1 >= feed.end && feed.end != token_count) {
                    if (!feed_slide(feed, ti)) return refuse(bad_payload);
                    win = feed.window;
                    win_begin = feed.begin;
                }
            }
            if (!tail_checked && feed.tail_from <= ti && feed.tail_value <= 1) {
                if (const decode_status s =
                        one_bit_tail(feed, token_count - ti, input_bits - produced,
                                     lit_mode && lit_pos != lit_len);
                    s != ok)
                    return s;
                tail_checked = true;
            }
            check_at = next_check();
            continue;
        }
        if (!(learn && count_frozen_passes)) {
            frozen_steps st{ti, produced, lit_pos, a};
            const frozen_view v{win,  win_begin, check_at, token_count, input_bits, lens,
                                rows, stride,    entries,  lit_buf,     lit_len,    o.out};
            const decode_status s =
                lit_mode ? frozen_steps_for<true>(st, v) : frozen_steps_for<false>(st, v);
            if (s != ok) return s;
            ti = st.ti;
            produced = st.produced;
            lit_pos = st.lit_pos;
            a = st.a;
            continue;
        }
        const std::uint32_t t = win[ti - win_begin];
        if (ti + prefetch_ahead < check_at) {
            const std::uint32_t u = win[ti + prefetch_ahead - win_begin];
            if (u < entries) {
                __builtin_prefetch(rows + std::size_t{u} * stride);
                __builtin_prefetch(lens + u);
            }
        }
        if (lit_mode && t == escape_code) {
            if (token_count - ti < 2) return refuse(truncated);
            const std::uint32_t n = win[ti + 1 - win_begin];
            if (n == 0 || n > literal_max_run) return refuse(bad_token);
            if (n > lit_len - lit_pos) return refuse(bad_token);
            if (8ull * n > input_bits - produced) return refuse(bad_token);
            const std::uint8_t* run = lit_buf + lit_pos;
            o = acc_stop(a, o.out);
            bo_put_bytes(o, run, n);
            a = acc_start(o);
            produced += 8ull * n;
            if constexpr (P.round >= 2) {
                if (learn && count_frozen_passes) {
                    learning_data(d, lit_len - lit_pos);
                    (void)learning_pass<P, true>(d, run, 0, 8ull * n, -1, learnlen);
                }
            }
            lit_pos += n;
            ti += 2;
            continue;
        }
        ti += 1;
        if (t >= entries) return refuse(bad_token);
        const std::uint32_t slen = lens[t];
        if (slen > input_bits - produced) return refuse(bad_token);
        acc_put(a, rows + std::size_t{t} * stride, slen);
        produced += slen;
    }
    o = acc_stop(a, o.out);

    if (bo_finish_drain(o, drain) != out_bytes) return refuse(bad_token);
    // A writer uses every literal byte and every token: what is left over
    // once the output is complete was never written by one.
    if (lit_mode && lit_pos != lit_len) return refuse(trailing_data);
    if (ti != token_count) return refuse(trailing_data);
    return ok;
}

template <round_profile P>
decoded_run<P> decompress_tokens(token_feed& feed, std::uint64_t input_bits,
                                 const codec_params<P>& params, const std::uint8_t* lit_buf,
                                 std::uint64_t lit_len, final_dict keep, const reader_io& io) {
    const std::uint64_t out_bytes = input_bits / 8 + (input_bits % 8 != 0);
    const bool lit_mode = params.lit > 0;
    bool learn = false;
    if constexpr (P.round >= 2) learn = lit_mode && params.learn != 0;

    // With a sink the output is drained at window boundaries, which a
    // stream held in memory then gets as a meter gives them.
    if (io.out && !feed_is_fed(feed) && feed.end > feed_meter_step) feed.end = feed_meter_step;
    const std::uint64_t window = feed_is_fed(feed) ? feed.cap : feed_meter_step;
    output_drain drain;
    owned_array<std::uint8_t> out_guard(
        output_buffer(drain, io.out, out_bytes, window_stretch(window, params.lmax, lit_mode)));
    std::uint8_t* const buf = out_guard.get();
    input_cursor lit_cursor = input_cursor_at(io.in, lit_buf);
    decoded_run<P> result;
    dict_state<P>& d = *result.dict;
    // A decoder that learns matches inside literal runs: in bitlex-r4f
    // without reset through the encoder's path-compressed trie, whose adds
    // cost a few chains each in place of a node per bit, else through the
    // binary trie (and the prefix tables where they pay).
    const bool radix = learn && radix_wanted<P>(params.reset != 0, input_bits);
    dict_create(d, dict_config{.width = params.width,
                               .lmax = params.lmax,
                               .comp = params.comp != 0,
                               .reset = params.reset != 0,
                               .lit_escape = lit_mode,
                               .with_trie = learn && !radix,
                               .with_strings = true,
                               .input_bits = input_bits});
    if constexpr (P.round >= 3) stale_setup(d, params);
    if constexpr (P.prefix_tables) {
        if (radix)
            radix_dict_create(d, nullptr, input_bits);
        else if (decoder_keeps_tables<P>(feed, input_bits, params, lit_len))
            prefix_tables_create(d, false);
    }
    // A refusal leaves the dictionary and the output to their owners, which
    // release them.
    const decode_status s = decode_stream(d, feed, input_bits, params, lit_buf, lit_len, buf, drain,
                                          lit_cursor, keep == final_dict::whole, io.pool);
    if (s != decode_status::ok) {
        result.output = s;
        return result;
    }
    if (keep == final_dict::counters) dict_free(d);
    if (io.out)
        result.output = decoded::streamed(out_bytes);
    else
        result.output = decoded(std::move(out_guard), out_bytes);
    return result;
}

#define BITLEX_INSTANTIATE(P)                                                                 \
    template bool decoder_keeps_tables<P>(token_feed&, std::uint64_t, const codec_params<P>&, \
                                          std::uint64_t);                                     \
    template decoded_run<P> decompress_tokens<P>(token_feed&, std::uint64_t,                  \
                                                 const codec_params<P>&, const std::uint8_t*, \
                                                 std::uint64_t, final_dict, const reader_io&);
BITLEX_FOR_EACH_PROFILE(BITLEX_INSTANTIATE)
#undef BITLEX_INSTANTIATE

}  // namespace bitlex
