// Layout of the Huffman and ANS containers (all multi-byte numbers
// little-endian):
//
//   offset      size  field
//   0           4     magic: "BL" + layout letter + coder letter (H or A)
//   4           1     width W (the option table's range)
//   5           1     flags: bit 0 comp, 1 var, 2 reset, 3 learn, 4..7 learnlen
//   6           2     lmax (the option table's range)
//   8           8     input_bits
//   16          8     token_count
//   24          8     lit_len            (layouts with literal escapes)
//   24 or 32    2     distinct, 65536 stored as 0
//   34          1     stale              (staleness layouts)
//   35          2     stalewin, never 0  (staleness layouts)
//   37          1     stalemrun          (round 4 staleness layout)
//   38          2     stalemingap        (round 4 staleness layout)
//
// then the coder's table, the coded tokens, and the literal section (the
// last lit_len bytes of the file).
//
//   layout     letter  header  fields after token_count
//   plain      X       26      distinct
//   literal    T       34      lit_len, distinct
//   stale r3   S       37      lit_len, distinct, stale, stalewin
//   stale r4   4       40      ... stalemrun, stalemingap
#pragma once

#include <cstdint>

namespace bitlex::container_format {

enum class layout : std::uint8_t { plain, literal, stale3, stale4 };

inline constexpr std::uint8_t magic_prefix[2] = {'B', 'L'};
inline constexpr char layout_letter[4] = {'X', 'T', 'S', '4'};
inline constexpr std::uint64_t header_bytes[4] = {26, 34, 37, 40};
inline constexpr char huff_letter = 'H';
inline constexpr char ans_letter = 'A';

inline constexpr std::uint64_t min_container_bytes = header_bytes[0];
inline constexpr std::uint64_t max_header_bytes = header_bytes[3];
static_assert(header_bytes[0] < header_bytes[1] && header_bytes[1] < header_bytes[2] &&
              header_bytes[2] < header_bytes[3]);

// Sizes of the multi-byte fields.
inline constexpr int lmax_bytes = 2;
inline constexpr int input_bits_bytes = 8;
inline constexpr int token_count_bytes = 8;
inline constexpr int lit_len_bytes = 8;
inline constexpr int distinct_bytes = 2;
inline constexpr int stalewin_bytes = 2;
inline constexpr int stalemingap_bytes = 2;

inline constexpr std::uint64_t off_width = 4;
inline constexpr std::uint64_t off_flags = 5;
inline constexpr std::uint64_t off_lmax = 6;
inline constexpr std::uint64_t off_input_bits = 8;
inline constexpr std::uint64_t off_token_count = 16;
inline constexpr std::uint64_t off_lit_len = 24;
inline constexpr std::uint64_t off_distinct_plain = 24;
inline constexpr std::uint64_t off_distinct_literal = 32;
inline constexpr std::uint64_t off_stale = 34;
inline constexpr std::uint64_t off_stalewin = 35;
inline constexpr std::uint64_t off_stalemrun = 37;
inline constexpr std::uint64_t off_stalemingap = 38;

inline constexpr std::uint8_t flag_comp = 1u << 0;
inline constexpr std::uint8_t flag_var = 1u << 1;
inline constexpr std::uint8_t flag_reset = 1u << 2;
inline constexpr std::uint8_t flag_learn = 1u << 3;
inline constexpr int learnlen_shift = 4;

// The round whose programs alone read a layout; 0: every round reads it.
inline constexpr int layout_round[4] = {0, 0, 3, 4};

// The layout of the magic's third byte as a program of round `round` reads
// it: plain and literal in every round, each staleness layout only in its
// own round. False for a letter that round does not read.
constexpr bool layout_read_by(std::uint8_t letter, int round, layout& out) {
    for (int i = 0; i < 4; ++i) {
        if (letter != static_cast<std::uint8_t>(layout_letter[i])) continue;
        out = static_cast<layout>(i);
        return layout_round[i] == 0 || layout_round[i] == round;
    }
    return false;
}

}  // namespace bitlex::container_format
