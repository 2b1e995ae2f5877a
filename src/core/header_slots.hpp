// Container headers as field lists: the slots of a header after its magic,
// one writer loop and one reader loop over them, and the checks that a
// list fits the options it stores.
//
// A header list (the frame's in entropy/container_format.hpp, the legacy
// container's in legacy/legacy_format.hpp) is an array of header_slot in the
// order the fields follow one another: what the slot holds (a field of the
// options record, a figure of the run, or unused bits), its width in bits,
// and the layouts that have it (a mask over the layouts of that container;
// a layout's fields are the slots with its bit, in list order). Bits are
// packed least significant first, so that a slot of whole bytes is a
// little-endian number and the slots of one byte fill it from its bit 0 up;
// a slot of under 8 bits lies within one byte, a wider one starts a byte
// and fills whole bytes (header_list_sound). Offsets and header sizes
// follow from the widths.
//
// A value is stored as its low bits; a one-bit slot stores whether its
// field is set. A guarded slot (`guard`) is stored only when its guard
// field is set (0 otherwise), and read only when the guard as read is set;
// else its field keeps its default. Reading, every field the layout does
// not hold keeps its default. What a reader refuses of a value is the slot's
// rule: `any` for a slot whose width holds only values of its field's range
// (checked at compile time), `in_range` for one whose field's range is
// narrower, `nonzero` for a field whose range starts at 1 and whose coder
// takes every value past its range as the range's end.
#pragma once

#include <cstdint>

#include "core/coding_options.hpp"

namespace bitlex {

// What a slot holds: a field of the options record, a figure of the run
// (header_values::figures, by this order), or unused bits written as 0.
enum class header_item : std::uint8_t {
    option,
    input_bits,
    token_count,
    lit_len,
    distinct,
    unused
};
inline constexpr int header_figure_count = 4;

enum class read_rule : std::uint8_t { any, in_range, nonzero };

struct header_slot {
    header_item item;
    option_field field;  // item option
    int bits;
    std::uint8_t layouts;  // bit i: layout i has the slot
    read_rule rule = read_rule::any;
    bool guarded = false;
    option_field guard = option_field::width;  // guarded: stored only when this field is set
};

constexpr header_slot option_slot(option_field f, int bits, std::uint8_t layouts,
                                  read_rule rule = read_rule::any) {
    return {header_item::option, f, bits, layouts, rule};
}

constexpr header_slot guarded_slot(option_field f, int bits, std::uint8_t layouts,
                                   option_field guard) {
    return {header_item::option, f, bits, layouts, read_rule::any, true, guard};
}

constexpr header_slot figure_slot(header_item item, int bits, std::uint8_t layouts) {
    return {item, option_field::width, bits, layouts};
}

constexpr header_slot unused_slot(int bits, std::uint8_t layouts) {
    return {header_item::unused, option_field::width, bits, layouts};
}

// What a header holds: the options as far as it holds them (the rest at
// their defaults) and the run's figures.
struct header_values {
    coding_options options;
    std::uint64_t figures[header_figure_count] = {};

    constexpr std::uint64_t& figure(header_item item) {
        return figures[static_cast<int>(item) - static_cast<int>(header_item::input_bits)];
    }
    constexpr std::uint64_t figure(header_item item) const {
        return figures[static_cast<int>(item) - static_cast<int>(header_item::input_bits)];
    }
};

constexpr bool slot_in(const header_slot& s, int layout) {
    return (s.layouts >> layout) & 1u;
}

// The bits a layout's slots take.
template <int N>
constexpr int header_slot_bits(const header_slot (&slots)[N], int layout) {
    int bits = 0;
    for (const header_slot& s : slots)
        if (slot_in(s, layout)) bits += s.bits;
    return bits;
}

// The bit offset of a slot of the layout, from the end of the magic; -1
// when the layout lacks it.
template <int N>
constexpr int header_slot_offset(const header_slot (&slots)[N], int layout, header_item item,
                                 option_field field = option_field::width) {
    int at = 0;
    for (const header_slot& s : slots) {
        if (!slot_in(s, layout)) continue;
        if (s.item == item && (item != header_item::option || s.field == field)) return at;
        at += s.bits;
    }
    return -1;
}

constexpr std::uint64_t slot_mask(int bits) {
    return bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
}

// Every layout's slots are whole bytes, a narrow slot within one byte and a
// wide one on byte boundaries; every option slot holds its field's range,
// and a slot read as `any` holds nothing outside it; a guard precedes the
// slots it guards.
template <int N>
constexpr bool header_list_sound(const header_slot (&slots)[N], int layouts) {
    for (int layout = 0; layout < layouts; ++layout) {
        int at = 0;
        for (int i = 0; i < N; ++i) {
            const header_slot& s = slots[i];
            if (!slot_in(s, layout)) continue;
            if (s.bits < 1 || s.bits > 64) return false;
            if (s.bits < 8 ? at / 8 != (at + s.bits - 1) / 8 : (at % 8 != 0 || s.bits % 8 != 0))
                return false;
            at += s.bits;
            if (s.guarded) {
                bool before = false;
                for (int j = 0; j < i; ++j)
                    before = before ||
                             (slot_in(slots[j], layout) && slots[j].item == header_item::option &&
                              slots[j].field == s.guard);
                if (!before) return false;
            }
        }
        if (at % 8 != 0) return false;
    }
    for (const header_slot& s : slots) {
        if (s.item != header_item::option) continue;
        const option_facts& f = facts_of(s.field);
        const std::int64_t top = s.bits >= 63 ? INT64_MAX : (std::int64_t{1} << s.bits) - 1;
        if (!f.checked || f.lo < 0 || f.hi > top) return false;  // the range fits the width
        switch (s.rule) {
            case read_rule::any:
                if (f.lo != 0 || f.hi != top) return false;
                break;
            case read_rule::in_range:
                break;
            case read_rule::nonzero:
                if (f.lo != 1) return false;
                break;
        }
    }
    return true;
}

// Writes the layout's slots at dst (header_slot_bits / 8 bytes) and returns
// their bytes.
template <int N>
constexpr std::uint64_t write_header_slots(std::uint8_t* dst, const header_slot (&slots)[N],
                                           int layout, const header_values& v) {
    int at = 0;
    for (const header_slot& s : slots) {
        if (!slot_in(s, layout)) continue;
        std::uint64_t value = 0;
        if (s.item == header_item::option) {
            const std::int64_t x = option_get(v.options, s.field);
            value = s.bits == 1 ? (x != 0) : static_cast<std::uint64_t>(x);
            if (s.guarded && option_get(v.options, s.guard) == 0) value = 0;
        } else if (s.item != header_item::unused) {
            value = v.figure(s.item);
        }
        value &= slot_mask(s.bits);
        if (s.bits < 8) {
            if (at % 8 == 0) dst[at / 8] = 0;
            dst[at / 8] = static_cast<std::uint8_t>(dst[at / 8] | (value << (at % 8)));
        } else {
            for (int i = 0; i < s.bits / 8; ++i)
                dst[at / 8 + i] = static_cast<std::uint8_t>(value >> (8 * i));
        }
        at += s.bits;
    }
    return static_cast<std::uint64_t>(at / 8);
}

// Reads the layout's slots from src (the caller has checked that they lie
// inside the container) into v, whose fields the layout lacks keep what
// they hold.
template <int N>
constexpr void read_header_slots(const std::uint8_t* src, const header_slot (&slots)[N], int layout,
                                 header_values& v) {
    int at = 0;
    for (const header_slot& s : slots) {
        if (!slot_in(s, layout)) continue;
        std::uint64_t value = 0;
        if (s.bits < 8) {
            value = (src[at / 8] >> (at % 8)) & slot_mask(s.bits);
        } else {
            for (int i = s.bits / 8 - 1; i >= 0; --i) value = (value << 8) | src[at / 8 + i];
        }
        at += s.bits;
        if (s.item == header_item::option) {
            if (s.guarded && option_get(v.options, s.guard) == 0) continue;
            option_set(v.options, s.field, static_cast<std::int32_t>(value));
        } else if (s.item != header_item::unused) {
            v.figure(s.item) = value;
        }
    }
}

// Whether the layout's option slots read as `rule` hold what it takes.
template <int N>
constexpr bool header_slots_pass(const header_slot (&slots)[N], int layout, const coding_options& o,
                                 read_rule rule) {
    for (const header_slot& s : slots) {
        if (!slot_in(s, layout) || s.item != header_item::option || s.rule != rule) continue;
        const std::int64_t v = option_get(o, s.field);
        if (rule == read_rule::in_range && !option_in_range(s.field, v)) return false;
        if (rule == read_rule::nonzero && v == 0) return false;
    }
    return true;
}

// Whether every field of the layout that round `round` lacks holds its
// default: a program cannot decode faithfully what it has no field for.
template <int N>
constexpr bool header_slots_in_round(const header_slot (&slots)[N], int layout,
                                     const coding_options& o, int round) {
    for (const header_slot& s : slots) {
        if (!slot_in(s, layout) || s.item != header_item::option) continue;
        if (facts_of(s.field).round > round && option_get(o, s.field) != option_default(s.field))
            return false;
    }
    return true;
}

}  // namespace bitlex
