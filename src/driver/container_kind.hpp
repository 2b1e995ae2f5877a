// The reader that -d runs on a file, chosen by the file's first four bytes.
//
// Each round reads the plain and literal layouts of both entropy coders and
// its own staleness layout; everything else goes to the legacy reader, which
// accepts only its own magic.
#pragma once

#include <cstdint>

#include "driver/coders.hpp"

namespace bitlex {

enum class container_kind { huff, ans, other };

template <round_profile P>
container_kind container_kind_of(const std::uint8_t* data, std::uint64_t len) {
    if (len < 4 || data[0] != 'B' || data[1] != 'L') return container_kind::other;
    const char layout = static_cast<char>(data[2]);
    const bool ours = layout == 'X' || layout == 'T' || (layout == 'S' && P.round == 3) ||
                      (layout == '4' && P.round == 4);
    if (!ours) return container_kind::other;
    if (data[3] == 'H') return container_kind::huff;
    if (data[3] == 'A') return container_kind::ans;
    return container_kind::other;
}

// Decodes any container with the reader its magic selects. Returns the
// reader's result: 0 with a new buffer of the decoded bytes, else nonzero.
template <round_profile P>
int decompress_by_magic(const std::uint8_t* data, std::uint64_t len, std::uint8_t** out,
                        std::uint64_t* out_len) {
    switch (container_kind_of<P>(data, len)) {
        case container_kind::huff:
            return decompress_huff_mem<P>(data, len, out, out_len);
        case container_kind::ans:
            return decompress_ans_mem<P>(data, len, out, out_len);
        default:
            return decompress_mem<P>(data, len, out, out_len, nullptr, nullptr, nullptr, nullptr,
                                     nullptr);
    }
}

}  // namespace bitlex
