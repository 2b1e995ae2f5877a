// Container kinds of every program for the damage tests: each kind is an
// entropy stage and a set of options of one program, written and read back
// in process the way -c (with or without --check) and -d do it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "core/alloc.hpp"
#include "driver/coders.hpp"
#include "driver/container_kind.hpp"
#include "status_print.hpp"
#include "test_data.hpp"

namespace bitlex::test {

// Whether this build runs under AddressSanitizer. There every decode costs
// some milliseconds (the readers' fixed tables, megabytes for rANS, come
// from fresh pages each time), so the damage tests try a sample of their
// cases; the fuzz targets look at damaged containers under the sanitizers
// far longer.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool sanitized_build = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool sanitized_build = true;
#else
inline constexpr bool sanitized_build = false;
#endif
#else
inline constexpr bool sanitized_build = false;
#endif

enum class program_id { r1, r2, r3, r4, r4f };

// The options of one kind as the command line gives them.
struct kind_options {
    entropy_stage ent = entropy_stage::huff;
    std::int32_t width = 16;
    std::int32_t comp = 1;
    std::int32_t reset = 0;
    std::int32_t lit = 0;
    std::int32_t minrun = 0;
    std::int32_t learn = 0;
    std::int32_t learnlen = 8;
    std::int32_t stale = 0;
    std::int32_t stalewin = 256;
    std::int32_t stalemrun = 0;
};

struct container_kind_case {
    const char* name;
    program_id program;
    kind_options o;
};

// What the writer's run did, to show that a kind exercises what it names.
struct run_counters {
    std::uint64_t lit_runs = 0;
    std::uint64_t virt_adds = 0;
    std::uint64_t resets = 0;
};

template <class F>
decltype(auto) with_profile(program_id id, F&& f) {
    switch (id) {
        case program_id::r1:
            return f.template operator()<profile_r1>();
        case program_id::r2:
            return f.template operator()<profile_r2>();
        case program_id::r3:
            return f.template operator()<profile_r3>();
        case program_id::r4:
            return f.template operator()<profile_r4>();
        default:
            return f.template operator()<profile_r4f>();
    }
}

template <round_profile P>
codec_params<P> params_of(const kind_options& k) {
    codec_params<P> p;
    p.width = k.width;
    p.comp = k.comp;
    p.reset = k.reset;
    p.lit = k.lit;
    p.minrun = k.minrun;
    if constexpr (P.round >= 2) {
        p.learn = k.learn;
        p.learnlen = k.learnlen;
    }
    if constexpr (P.round >= 3) {
        p.stale = k.stale;
        p.stalewin = k.stalewin;
    }
    if constexpr (P.round >= 4) p.stalemrun = k.stalemrun;
    return p;
}

// The container that -c writes (in a checked frame with `check`).
inline bytes write_kind(const container_kind_case& k, const bytes& in, bool check,
                        run_counters* counters = nullptr) {
    return with_profile(k.program, [&]<round_profile P>() {
        std::uint8_t* out = nullptr;
        std::uint64_t out_len = 0;
        dict_state<P> d{};
        writer_figures f;
        EXPECT_EQ(run_writer<P>(k.o.ent, check, in.data(), in.size(), params_of<P>(k.o), &out,
                                &out_len, &d, f),
                  0)
            << k.name;
        if (counters) {
            counters->lit_runs = d.lit_runs;
            counters->resets = d.resets;
            if constexpr (P.round >= 2) counters->virt_adds = d.virt_adds;
        }
        dict_free(d);
        bytes c(out, out + out_len);
        release(out);
        return c;
    });
}

// What -d does with the bytes in the kind's program: the result, and the
// decoded bytes in out when it is ok. "Out of memory" counts as truncated
// (a size claim the file cannot back).
inline decode_status read_kind(const container_kind_case& k, const bytes& c, bytes& out) {
    return with_profile(k.program, [&]<round_profile P>() {
        std::uint8_t* o = nullptr;
        std::uint64_t n = 0;
        decode_status s;
        try {
            s = decompress_by_magic<P>(c.data(), c.size(), &o, &n);
        } catch (const std::bad_alloc&) {
            return decode_status::truncated;
        }
        if (s == decode_status::ok) {
            out.assign(o, o + n);
            release(o);
        }
        return s;
    });
}

// One kind of every entropy stage and layout, over the programs that write
// them: legacy, Huffman and rANS, plain and composite entries, literal runs,
// learning, both staleness layouts, and bitlex-r4f.
inline const container_kind_case all_kinds[] = {
    {"legacy", program_id::r4, {entropy_stage::legacy}},
    {"legacy, plain entries, reset", program_id::r1, {entropy_stage::legacy, 9, 0, 1}},
    {"Huffman", program_id::r1, {entropy_stage::huff}},
    {"Huffman, plain entries, reset", program_id::r4, {entropy_stage::huff, 10, 0, 1}},
    {"Huffman, literal runs", program_id::r1, {entropy_stage::huff, 16, 1, 0, 16}},
    {"Huffman, learning", program_id::r2, {entropy_stage::huff, 16, 1, 0, 16, 0, 1}},
    {"Huffman, staleness r3", program_id::r3, {entropy_stage::huff, 10, 1, 1, 16, 1, 1, 4, 12, 64}},
    {"Huffman, staleness r4",
     program_id::r4,
     {entropy_stage::huff, 10, 1, 1, 16, 1, 1, 4, 12, 64, 4}},
    {"Huffman, staleness r4f",
     program_id::r4f,
     {entropy_stage::huff, 10, 1, 1, 16, 1, 1, 4, 12, 64, 4}},
    {"rANS", program_id::r1, {entropy_stage::ans}},
    {"rANS, plain entries, literal runs", program_id::r4, {entropy_stage::ans, 16, 0, 0, 16}},
    {"rANS, literal runs", program_id::r1, {entropy_stage::ans, 16, 1, 0, 16}},
    {"rANS, learning", program_id::r2, {entropy_stage::ans, 16, 1, 0, 16, 0, 1}},
    {"rANS, staleness r3", program_id::r3, {entropy_stage::ans, 10, 1, 1, 16, 1, 1, 4, 12, 64}},
    {"rANS, staleness r4", program_id::r4, {entropy_stage::ans, 10, 1, 1, 16, 1, 1, 4, 12, 64, 4}},
};

}  // namespace bitlex::test
