// What a container writer hands back: the container, the figures of its
// entropy stage (zero for the legacy writer, which has none) and the run's
// final dictionary with its arrays released (its counters and sizes, which
// the reports print).
#pragma once

#include <cstdint>

#include "bitlex/alloc.hpp"
#include "core/dict.hpp"

namespace bitlex {

struct writer_figures {
    std::uint64_t table_bytes = 0;  // bytes the container spends on its coding table
    std::int32_t distinct = 0;      // distinct token values
    double entropy = 0;             // empirical entropy of the tokens, bits per token
};

template <round_profile P>
struct written_container {
    owned_array<std::uint8_t> bytes;
    std::uint64_t len = 0;
    writer_figures figures;
    owned_dict<P> dict;

    const std::uint8_t* data() const { return bytes.get(); }
};

}  // namespace bitlex
