// Container kinds of every program for the damage tests: each kind is an
// entropy stage and a set of options of one program, written and read back
// in process the way -c (with or without --check) and -d do it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "bitlex/alloc.hpp"
#include "core/coding_options.hpp"
#include "library/coders.hpp"
#include "library/container_kind.hpp"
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

struct container_kind_case {
    const char* name;
    round_profile program;
    coding_options o;  // as the command line sets them
};

// What the writer's run did, to show that a kind exercises what it names.
struct run_counters {
    std::uint64_t lit_runs = 0;
    std::uint64_t virt_adds = 0;
    std::uint64_t resets = 0;
};

// The round's parameters of a kind, which the command line must accept.
template <round_profile P>
codec_params<P> params_of(const container_kind_case& k) {
    const auto [check, params] = check_options<P>(k.o);
    EXPECT_TRUE(check.ok()) << k.name;
    return params;
}

// The container that -c writes (in a checked frame with `check`).
inline bytes write_kind(const container_kind_case& k, const bytes& in, bool check,
                        run_counters* counters = nullptr) {
    return with_profile(k.program, [&]<round_profile P>() {
        const written_container<P> w =
            run_writer<P>(k.o.ent, check, in.data(), in.size(), params_of<P>(k));
        if (counters) {
            counters->lit_runs = w.dict->counters.lit_runs;
            counters->resets = w.dict->counters.resets;
            if constexpr (P.round >= 2) counters->virt_adds = w.dict->counters.virt_adds;
        }
        return bytes(w.data(), w.data() + w.len);
    });
}

// What -d does with the bytes in the kind's program: the result, and the
// decoded bytes in out when it is ok. "Out of memory" counts as truncated
// (a size claim the file cannot back).
inline decode_status read_kind(const container_kind_case& k, const bytes& c, bytes& out) {
    return with_profile(k.program, [&]<round_profile P>() {
        try {
            const decoded d = decompress_by_magic<P>(c.data(), c.size());
            if (d.ok()) out.assign(d.data(), d.data() + d.len);
            return d.status;
        } catch (const std::bad_alloc&) {
            return decode_status::truncated;
        }
    });
}

// One kind of every entropy stage and layout, over the programs that write
// them: legacy, Huffman and rANS, plain and composite entries, literal runs,
// learning, both staleness layouts, and bitlex-r4f.
inline const container_kind_case all_kinds[] = {
    {"legacy", profile_r4, {.ent = entropy_stage::legacy}},
    {"legacy, plain entries, reset",
     profile_r1,
     {.width = 9, .comp = 0, .reset = 1, .ent = entropy_stage::legacy}},
    {"Huffman", profile_r1, {}},
    {"Huffman, plain entries, reset", profile_r4, {.width = 10, .comp = 0, .reset = 1}},
    {"Huffman, literal runs", profile_r1, {.lit = 16}},
    {"Huffman, learning", profile_r2, {.lit = 16, .learn = 1}},
    {"Huffman, staleness r3",
     profile_r3,
     {.width = 10,
      .reset = 1,
      .lit = 16,
      .minrun = 1,
      .learn = 1,
      .learnlen = 4,
      .stale = 12,
      .stalewin = 64}},
    {"Huffman, staleness r4",
     profile_r4,
     {.width = 10,
      .reset = 1,
      .lit = 16,
      .minrun = 1,
      .learn = 1,
      .learnlen = 4,
      .stale = 12,
      .stalewin = 64,
      .stalemrun = 4}},
    {"Huffman, staleness r4f",
     profile_r4f,
     {.width = 10,
      .reset = 1,
      .lit = 16,
      .minrun = 1,
      .learn = 1,
      .learnlen = 4,
      .stale = 12,
      .stalewin = 64,
      .stalemrun = 4}},
    {"rANS", profile_r1, {.ent = entropy_stage::ans}},
    {"rANS, plain entries, literal runs",
     profile_r4,
     {.comp = 0, .lit = 16, .ent = entropy_stage::ans}},
    {"rANS, literal runs", profile_r1, {.lit = 16, .ent = entropy_stage::ans}},
    {"rANS, learning", profile_r2, {.lit = 16, .learn = 1, .ent = entropy_stage::ans}},
    {"rANS, staleness r3",
     profile_r3,
     {.width = 10,
      .reset = 1,
      .lit = 16,
      .minrun = 1,
      .learn = 1,
      .learnlen = 4,
      .stale = 12,
      .stalewin = 64,
      .ent = entropy_stage::ans}},
    {"rANS, staleness r4",
     profile_r4,
     {.width = 10,
      .reset = 1,
      .lit = 16,
      .minrun = 1,
      .learn = 1,
      .learnlen = 4,
      .stale = 12,
      .stalewin = 64,
      .stalemrun = 4,
      .ent = entropy_stage::ans}},
};

}  // namespace bitlex::test
