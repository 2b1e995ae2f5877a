// Reading what a container is, and the report's lines.
#include "library/container_info.hpp"

#include <cassert>
#include <cstring>

#include "bitlex/token.hpp"
#include "entropy/container_format.hpp"
#include "entropy/container_frame.hpp"
#include "entropy/leb128.hpp"
#include "legacy/legacy_codec.hpp"
#include "legacy/legacy_format.hpp"
#include "library/checked_format.hpp"
#include "library/checked_frame.hpp"

namespace bitlex {

namespace {

namespace cf = container_format;

// The programs whose round has every field that the options set away from
// its default.
program_set programs_with_fields(const coding_options& o) {
    // Ends as the highest round among the fields set away from their defaults: fields of rounds 2
    // and 4 give 4, and so the programs from 4 to last_round. With no field set it stays at
    // first_round and every round qualifies.
    int round = first_round;
    for (int f = 0; f < option_field_count; ++f) {
        const auto field = static_cast<option_field>(f);
        if (option_get(o, field) != option_default(field) && facts_of(field).round > round)
            round = facts_of(field).round;
    }
    return programs_of_rounds(round, last_round);
}

// Type, layout and readers rest on the magic alone, so they are set even when the header is then
// refused. The options, sizes and narrowed reader set follow only from a header that was read
// whole.
void read_legacy_info(const std::uint8_t* c, std::uint64_t n, container_info& info) {
    info.type = container_type::legacy;
    info.layout[0] = static_cast<char>(legacy_format::magic[3]);
    info.readers = programs_of_rounds(first_round, last_round);
    legacy_header h;
    info.status = read_legacy_header(c, n, h);
    if (info.status != decode_status::ok) return;
    info.options = legacy_options(h);
    info.readers &= programs_with_fields(info.options);
    info.input_bytes = h.nbits / 8;
    info.header_bytes = legacy_format::header_bytes;
}

// The header and the table, read as the programs of the layout's round read
// them (the last round for a layout that every round reads).
template <round_profile P>
void read_frame_info(const std::uint8_t* c, std::uint64_t n, container_info& info) {
    const char coder = static_cast<char>(c[3]);
    // A table field is a LEB128 number in an ANS container and a single byte in a Huffman one. The
    // byte branch has to test the end itself before it reads and advances.
    auto read_field = [c, coder](std::uint64_t& at, std::uint64_t end, std::uint64_t& field) {
        if (coder == cf::ans_letter) return leb128_read(c, end, &at, &field);
        if (at >= end) return refuse(decode_status::truncated);
        field = c[at++];
        return decode_status::ok;
    };
    // Accepts each table entry and drops it: start_reader is run for the header and for the
    // position it reaches, not to build a decoder.
    auto take = [](std::uint32_t, std::uint64_t) { return decode_status::ok; };
    reader_start rs;
    info.status = start_reader<P>(c, n, coder, rs, read_field, take, [](std::uint32_t) {});
    if (info.status != decode_status::ok) return;
    const frame_header& h = rs.h;
    info.options = h.options;
    // A layout may be open to more rounds than its options are, so the set is cut down to the
    // programs that have the fields in use.
    info.readers &= programs_with_fields(h.options);
    info.input_bytes = h.input_bits / 8;
    info.header_bytes = h.header_len;
    info.counts_known = true;
    info.tokens = h.token_count;
    info.distinct_tokens = h.table_entries;
    // The position is just behind the table by now: with a 40-byte header, position 100 means a
    // 60-byte table.
    info.table_bytes = rs.pos - h.header_len;
    info.lit_bytes = h.lit_len;
}

void read_inner_info(const std::uint8_t* c, std::uint64_t n, container_info& info) {
    if (n >= 4 && std::memcmp(c, legacy_format::magic, 4) == 0) return read_legacy_info(c, n, info);
    // Stands unless a reader below sets its own status, so the early return and a layout letter
    // that matches nothing both end as bad_magic.
    info.status = decode_status::bad_magic;
    // The length is tested first, so the four magic bytes are read only when they exist.
    if (n < 4 || c[0] != cf::magic_prefix[0] || c[1] != cf::magic_prefix[1] ||
        (c[3] != cf::huff_letter && c[3] != cf::ans_letter))
        return;
    for (int l = 0; l < cf::layout_count; ++l) {
        if (c[2] != static_cast<std::uint8_t>(cf::layout_letter[l])) continue;
        const int round = cf::layout_round[l];
        info.type = c[3] == cf::huff_letter ? container_type::huffman : container_type::rans;
        info.layout[0] = static_cast<char>(c[2]);
        // A layout round of 0 marks a layout that every round reads, and its header is then read
        // as the last round does. Any other value admits that round alone: 3 gives the range 3 to
        // 3.
        info.readers = round != 0 ? programs_of_rounds(round, round)
                                  : programs_of_rounds(first_round, last_round);
        const round_profile reader{static_cast<std::uint8_t>(round != 0 ? round : last_round),
                                   false};
        with_profile(reader, [&]<round_profile P>() { read_frame_info<P>(c, n, info); });
        return;
    }
}

}  // namespace

// Adds up the checked frame, the largest header and two LEB128 numbers of full length for each
// token of the alphabet. If one of these grows past the head size, the build stops here.
static_assert(info_head_bytes >= checked_format::frame_bytes + cf::max_header_bytes +
                                     std::uint64_t{token_alphabet} * 2 * leb128_max_bytes);

container_info read_container_head(const std::uint8_t* data, std::uint64_t head,
                                   std::uint64_t len) {
    // Every read of the record's readers lies in the first info_head_bytes.
    assert(head == len || (head >= info_head_bytes && head < len));
    (void)head;
    // Passes the length of the whole container although data may hold only its head, so sizes and
    // length checks refer to the real container.
    return read_container_info(data, len);
}

container_info read_container_info(const std::uint8_t* data, std::uint64_t len) {
    container_info info;
    // Counts the whole input, including the checked frame where there is one.
    info.output_bytes = len;
    if (!is_checked_frame(data, len)) {
        read_inner_info(data, len, info);
        return info;
    }
    // Set before the frame is read, so a frame cut short is still reported as checked.
    info.checked = true;
    const checked_frame f = checked_frame_read(data, len);
    if (f.status != decode_status::ok) {
        info.status = f.status;
        return info;
    }
    info.hash = f.hash;
    // A frame holds a container, never another frame.
    if (is_checked_frame(f.inner, f.inner_len)) {
        info.status = decode_status::bad_magic;
        return info;
    }
    read_inner_info(f.inner, f.inner_len, info);
    return info;
}

round_profile reader_of(const container_info& info) {
    // Searches from the highest index down, so the last able program wins: bits 0 and 2 give
    // profile 2. An empty set falls through to the last program.
    for (int i = program_count - 1; i >= 0; --i)
        if ((info.readers >> i) & 1u) return program_profiles[i];
    return program_profiles[program_count - 1];
}

std::vector<info_line> info_lines(const container_info& info, const container_verdict* verdict) {
    std::vector<info_line> lines;
    for (const report_row<container_info>& row : info_report)
        lines.push_back({row.key, report_text(row.value(info))});
    // A null verdict leaves both lines out. Where no hash was compared, hash_match shows a dash,
    // which keeps that case apart from a mismatch.
    if (verdict) {
        lines.push_back({"sound", verdict->status == decode_status::ok ? "yes" : "no"});
        lines.push_back({"hash_match", !verdict->hashed      ? "-"
                                       : verdict->hash_match ? "yes"
                                                             : "no"});
    }
    return lines;
}

}  // namespace bitlex
