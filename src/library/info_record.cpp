// The header reading of --info and the report's keys.
#include "library/info_record.hpp"

#include <cassert>
#include <cinttypes>
#include <cstdio>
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

// Fills the record from a legacy header. When the header is refused, just the status changes and
// the other fields keep their defaults, so a caller must look at status before it believes type or
// readers. counts_known stays false, which makes info_lines print "-" for both token counts.
void read_legacy_info(const std::uint8_t* c, std::uint64_t n, info_record& info) {
    legacy_header h;
    info.status = read_legacy_header(c, n, h);
    if (info.status != decode_status::ok) return;
    info.type = record_type::legacy;
    // The legacy magic keeps its letter in the fourth byte, whereas read_frame_info takes the
    // letter from the third byte and uses the fourth for the coder.
    info.layout = static_cast<char>(legacy_format::magic[3]);
    info.readers = programs_of_rounds(first_round, last_round);
    info.options = legacy_options(h);
    info.original_bytes = h.nbits / 8;
}

// The programs that read a Huffman or rANS container: each staleness layout
// its own round's, a container that learns rounds 2 on, the rest all five.
program_set frame_readers(cf::layout layout, const coding_options& o) {
    // The layout is tested before the learn option, so a staleness layout gives its single round
    // even when the header also sets learn.
    switch (layout) {
        case cf::layout::stale3:
            return programs_of_rounds(3, 3);
        case cf::layout::stale4:
            return programs_of_rounds(4, 4);
        default:
            return o.learn != 0 ? programs_of_rounds(2, last_round)
                                : programs_of_rounds(first_round, last_round);
    }
}

// The header and the table, read as the programs that read the layout read
// them: round 3 for its staleness layout, round 4 for every other.
template <round_profile P>
void read_frame_info(const std::uint8_t* c, std::uint64_t n, info_record& info) {
    // The caller has checked that n is at least 4 and that this byte is one of the two coder
    // letters.
    const char coder = static_cast<char>(c[3]);
    // Reads one field of the table: a LEB128 number for rANS, a single byte for Huffman. The
    // single-byte case has to compare `at` with `end` itself before it reads, so a table cut short
    // gives truncated instead of a read past the end.
    auto read_field = [c, coder](std::uint64_t& at, std::uint64_t end, std::uint64_t& field) {
        if (coder == cf::ans_letter) return leb128_read(c, end, &at, &field);
        if (at >= end) return refuse(decode_status::truncated);
        field = c[at++];
        return decode_status::ok;
    };
    // The table is walked but its entries are dropped: the report needs where the table ends and
    // how many entries it has, not their values.
    auto take = [](std::uint32_t, std::uint64_t) { return decode_status::ok; };
    reader_start rs;
    info.status = start_reader<P>(c, n, coder, rs, read_field, take, [](std::uint32_t) {});
    // A damaged header or table leaves type, layout, readers and sizes at their defaults; nothing
    // half-read reaches the record.
    if (info.status != decode_status::ok) return;
    const frame_header& h = rs.h;
    info.type = coder == cf::huff_letter ? record_type::huffman : record_type::rans;
    info.layout = static_cast<char>(c[2]);
    info.options = h.options;
    info.readers = frame_readers(h.layout, h.options);
    // The header counts bits and the report counts bytes, so 80 bits are reported as 10.
    info.original_bytes = h.input_bits / 8;
    info.counts_known = true;
    info.tokens = h.token_count;
    info.distinct = h.table_entries;
    // After start_reader, pos stands behind the table. With a header of 20 bytes and pos at 50,
    // the table takes 30 bytes.
    info.table_bytes = rs.pos - h.header_len;
    info.lit_bytes = h.lit_len;
}

// Chooses the header reader by magic. The length test comes first in both conditions because each
// looks at four bytes, so a shorter input falls through to bad_magic.
void read_inner_info(const std::uint8_t* c, std::uint64_t n, info_record& info) {
    if (n >= 4 && std::memcmp(c, legacy_format::magic, 4) == 0) return read_legacy_info(c, n, info);
    if (n >= 4 && c[0] == cf::magic_prefix[0] && c[1] == cf::magic_prefix[1] &&
        (c[3] == cf::huff_letter || c[3] == cf::ans_letter)) {
        // Round 3 is asked first, but its answer counts just for its own staleness layout. A
        // layout that both rounds read fails the stale3 comparison and goes on to the round 4
        // test.
        cf::layout layout;
        if (cf::layout_read_by(c[2], 3, layout) && layout == cf::layout::stale3)
            return read_frame_info<profile_r3>(c, n, info);
        if (cf::layout_read_by(c[2], 4, layout)) return read_frame_info<profile_r4>(c, n, info);
    }
    // Reached by short input, by a foreign magic, and by a known coder letter with a layout letter
    // that neither test accepts.
    info.status = decode_status::bad_magic;
}

std::string number(std::uint64_t v) {
    return std::to_string(v);
}

}  // namespace

// Ties the number written out in the header, 52 + 655360 = 655412 bytes, to the format's own
// constants. If a header, the frame or the alphabet grows past it, the build stops here instead of
// a caller loading too short a head.
static_assert(info_head_bytes >= checked_format::frame_bytes + cf::max_header_bytes +
                                     std::uint64_t{token_alphabet} * 2 * leb128_max_bytes);

// Passes on the full length although `data` may hold just the head, so that container_bytes is the
// size of the whole file. This depends on no reader going past info_head_bytes, whatever length it
// is told. The cast to void keeps `head` used when assert compiles to nothing.
info_record read_container_head(const std::uint8_t* data, std::uint64_t head, std::uint64_t len) {
    // Every read of the record's readers lies in the first info_head_bytes.
    assert(head == len || (head >= info_head_bytes && head < len));
    (void)head;
    return read_container_info(data, len);
}

// The size, the checked flag and the hash are stored as soon as each is known, so a record with a
// bad status still tells how far the reading came.
info_record read_container_info(const std::uint8_t* data, std::uint64_t len) {
    info_record info;
    info.container_bytes = len;
    if (!is_checked_frame(data, len)) {
        read_inner_info(data, len, info);
        return info;
    }
    // Set before the frame is read, so a damaged frame is still reported as checked.
    info.checked = true;
    const checked_frame f = checked_frame_read(data, len);
    if (f.status != decode_status::ok) {
        info.status = f.status;
        return info;
    }
    info.hash = f.hash;
    // A frame holds a container, never another frame.
    if (is_checked_frame(f.inner, f.inner_len)) {
        // The same answer that decompress_container_by_magic gives for a frame inside a frame, so
        // the report and the decoder agree.
        info.status = decode_status::bad_magic;
        return info;
    }
    // The inner length leaves out the frame, but container_bytes was set above and keeps counting
    // it.
    read_inner_info(f.inner, f.inner_len, info);
    return info;
}

// Each container gets the same keys in the same order. Counts a legacy header lacks and the hash
// of an unchecked file show as "-", while sizes that were not read show as 0.
std::vector<info_line> info_lines(const info_record& info, const container_verdict* verdict) {
    const coding_options& o = info.options;
    // Indexed by the value of record_type, so the order here must follow the enum.
    const char* kinds[] = {"legacy", "huffman", "rans"};
    char hash[19];
    // Pads to 16 hex digits, so 255 prints as 00000000000000ff; with the closing zero that takes
    // 17 of the 19 bytes.
    std::snprintf(hash, sizeof hash, "%016" PRIx64, info.hash);
    char ratio[32];
    // Container size over original size: 250 bytes from 1000 give 0.2500. An empty original gives
    // 0.0000 and avoids a division by zero.
    std::snprintf(ratio, sizeof ratio, "%.4f",
                  info.original_bytes == 0 ? 0.0
                                           : static_cast<double>(info.container_bytes) /
                                                 static_cast<double>(info.original_bytes));
    std::vector<info_line> lines = {
        {"kind", kinds[static_cast<int>(info.type)]},
        {"layout", std::string(1, info.layout)},
        {"checked", info.checked ? "yes" : "no"},
        {"hash", info.checked ? hash : "-"},
        {"readers", program_list(info.readers, " ")},
        {"width", number(static_cast<std::uint64_t>(o.width))},
        {"lmax", number(static_cast<std::uint64_t>(o.lmax))},
        {"comp", number(static_cast<std::uint64_t>(o.comp))},
        {"var", number(static_cast<std::uint64_t>(o.var))},
        {"reset", number(static_cast<std::uint64_t>(o.reset))},
        {"lit_escapes", number(static_cast<std::uint64_t>(o.lit))},
        {"learn", number(static_cast<std::uint64_t>(o.learn))},
        {"learn_len", number(static_cast<std::uint64_t>(o.learnlen))},
        {"stale_thresh", number(static_cast<std::uint64_t>(o.stale))},
        {"stale_win", number(static_cast<std::uint64_t>(o.stalewin))},
        {"stale_mrun", number(static_cast<std::uint64_t>(o.stalemrun))},
        {"stale_mingap", number(o.stalemingap)},
        {"original_bytes", number(info.original_bytes)},
        {"container_bytes", number(info.container_bytes)},
        {"ratio", ratio},
        {"tokens", info.counts_known ? number(info.tokens) : "-"},
        {"distinct_tokens", info.counts_known ? number(info.distinct) : "-"},
        {"table_bytes", number(info.table_bytes)},
        {"lit_bytes", number(info.lit_bytes)},
    };
    if (verdict) {
        lines.push_back({"sound", verdict->status == decode_status::ok ? "yes" : "no"});
        // "-" means that no comparison took place, which is different from "no", a comparison that
        // failed.
        lines.push_back({"hash_match", !verdict->hashed      ? "-"
                                       : verdict->hash_match ? "yes"
                                                             : "no"});
    }
    return lines;
}

}  // namespace bitlex
