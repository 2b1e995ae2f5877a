// Layout of the Huffman and ANS containers: the magic ("BL", the layout's
// letter, the coder's letter H or A), then the header's fields as the list
// header_list gives them (core/header_slots.hpp: each field in its width,
// packed from bit 0 up, so that wider fields are little-endian numbers and
// the flags byte holds comp, var, reset, learn and learnlen in bits 0, 1,
// 2, 3 and 4..7), then the coder's table, the coded tokens, and the literal
// section (the last lit_len bytes of the file).
//
//   layout     letter  header  fields after width, flags, lmax, input_bits, token_count
//   plain      X       26      distinct
//   literal    T       34      lit_len, distinct
//   stale r3   S       37      lit_len, distinct, stale, stalewin
//   stale r4   4       40      ... stalemrun, stalemingap
//
// A field's place, a layout's size and the check that each stored option's
// range fits its width all follow from the list.
#pragma once

#include <cstdint>

#include "core/header_slots.hpp"

namespace bitlex::container_format {

enum class layout : std::uint8_t { plain, literal, stale3, stale4 };
inline constexpr int layout_count = 4;

inline constexpr std::uint8_t magic_prefix[2] = {'B', 'L'};
inline constexpr char layout_letter[layout_count] = {'X', 'T', 'S', '4'};
inline constexpr char huff_letter = 'H';
inline constexpr char ans_letter = 'A';
inline constexpr std::uint64_t magic_bytes = 4;

// The layouts that have a slot, as header_slot::layouts masks.
inline constexpr std::uint8_t in_plain = 1u << static_cast<int>(layout::plain);
inline constexpr std::uint8_t in_literal = 1u << static_cast<int>(layout::literal);
inline constexpr std::uint8_t in_stale3 = 1u << static_cast<int>(layout::stale3);
inline constexpr std::uint8_t in_stale4 = 1u << static_cast<int>(layout::stale4);
inline constexpr std::uint8_t in_staleness = in_stale3 | in_stale4;
inline constexpr std::uint8_t in_escapes = in_literal | in_staleness;
inline constexpr std::uint8_t in_every = in_plain | in_escapes;

// The header after the magic, every layout's fields in one list. `lit` is
// not stored: it reads as 1 in the layouts with literal escapes.
// clang-format off
inline constexpr header_slot header_list[] = {
    option_slot(option_field::width, 8, in_every, read_rule::in_range),
    option_slot(option_field::comp, 1, in_every),           // flags bit 0
    option_slot(option_field::var, 1, in_every),            // flags bit 1
    option_slot(option_field::reset, 1, in_every),          // flags bit 2
    unused_slot(5, in_plain),                               // flags bits 3..7
    option_slot(option_field::learn, 1, in_escapes),        // flags bit 3
    guarded_slot(option_field::learnlen, 4, in_escapes, option_field::learn),  // bits 4..7
    option_slot(option_field::lmax, 16, in_every, read_rule::in_range),
    figure_slot(header_item::input_bits, 64, in_every),
    figure_slot(header_item::token_count, 64, in_every),
    figure_slot(header_item::lit_len, 64, in_escapes),
    figure_slot(header_item::distinct, 16, in_every),       // 65536 stored as 0
    option_slot(option_field::stale, 8, in_staleness),
    option_slot(option_field::stalewin, 16, in_staleness, read_rule::nonzero),
    option_slot(option_field::stalemrun, 8, in_stale4),
    option_slot(option_field::stalemingap, 16, in_stale4),
};
// clang-format on
static_assert(header_list_sound(header_list, layout_count));

constexpr std::uint64_t header_bytes_of(layout l) {
    return magic_bytes +
           static_cast<std::uint64_t>(header_slot_bits(header_list, static_cast<int>(l)) / 8);
}

// The byte offset of a field in a layout (from the start of the container).
constexpr std::uint64_t offset_of(layout l, header_item item,
                                  option_field field = option_field::width) {
    return magic_bytes + static_cast<std::uint64_t>(
                             header_slot_offset(header_list, static_cast<int>(l), item, field) / 8);
}

inline constexpr std::uint64_t header_bytes[layout_count] = {
    header_bytes_of(layout::plain), header_bytes_of(layout::literal),
    header_bytes_of(layout::stale3), header_bytes_of(layout::stale4)};
static_assert(header_bytes[0] == 26 && header_bytes[1] == 34 && header_bytes[2] == 37 &&
              header_bytes[3] == 40);

inline constexpr std::uint64_t min_container_bytes = header_bytes[0];
inline constexpr std::uint64_t max_header_bytes = header_bytes[layout_count - 1];

// Offsets of the run's figures, which the tests and tools that damage a
// container aim at.
inline constexpr std::uint64_t off_input_bits = offset_of(layout::plain, header_item::input_bits);
inline constexpr std::uint64_t off_token_count = offset_of(layout::plain, header_item::token_count);
inline constexpr std::uint64_t off_lit_len = offset_of(layout::literal, header_item::lit_len);
inline constexpr std::uint64_t off_distinct_plain = offset_of(layout::plain, header_item::distinct);
inline constexpr std::uint64_t off_distinct_literal =
    offset_of(layout::literal, header_item::distinct);
inline constexpr std::uint64_t lit_len_bytes = 8;
inline constexpr int distinct_bytes = 2;
static_assert(offset_of(layout::stale3, header_item::distinct) == off_distinct_literal &&
              off_distinct_literal + distinct_bytes == header_bytes[1]);

// The round whose programs alone read a layout; 0: every round reads it.
inline constexpr int layout_round[layout_count] = {0, 0, 3, 4};

// The layout of its own that a program of round `round` writes with the
// staleness gate on, and alone reads: the one of the latest round up to its
// own.
constexpr layout round_layout(int round) {
    int best = 0;
    for (int i = 0; i < layout_count; ++i)
        if (layout_round[i] != 0 && layout_round[i] <= round &&
            (layout_round[best] == 0 || layout_round[i] > layout_round[best]))
            best = i;
    return static_cast<layout>(best);
}
static_assert(round_layout(3) == layout::stale3 && round_layout(4) == layout::stale4);

// The layout of the magic's third byte as a program of round `round` reads
// it: plain and literal in every round, each staleness layout only in its
// own round. False for a letter that round does not read.
constexpr bool layout_read_by(std::uint8_t letter, int round, layout& out) {
    for (int i = 0; i < layout_count; ++i) {
        if (letter != static_cast<std::uint8_t>(layout_letter[i])) continue;
        out = static_cast<layout>(i);
        return layout_round[i] == 0 || layout_round[i] == round;
    }
    return false;
}

}  // namespace bitlex::container_format
