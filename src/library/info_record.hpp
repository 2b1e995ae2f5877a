// What a container is, read from its header and table without decoding it:
// the record that --info prints (and -d asks which programs read a file),
// and the report's keys, in one place.
//
// The record holds the container's kind (legacy, Huffman or rANS, perhaps in
// a checked frame with its stored hash), the programs that read it, the
// coding options as its header holds them (coding_options; fields the
// header does not hold keep their defaults), and its sizes: the original
// bytes, the container's bytes, the tokens and the distinct token values
// (not in a legacy header), the table's bytes and the literal section's
// bytes. The report is a list of
// `key: value` lines, built by info_lines from the record, so that every
// caller names the same keys in the same order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bitlex/decode_status.hpp"
#include "bitlex/program_set.hpp"
#include "core/coding_options.hpp"

namespace bitlex {

enum class record_type { legacy, huffman, rans };

struct info_record {
    // ok: a container whose header and table read back; bad_magic: no
    // container at all; any other: one whose header or table is damaged.
    decode_status status = decode_status::bad_magic;
    bool checked = false;    // in a checked frame
    std::uint64_t hash = 0;  // the checked frame's stored hash
    record_type type = record_type::legacy;
    char layout = 'D';        // the magic's third letter: D, X, T, S or 4
    program_set readers = 0;  // the programs that read it
    coding_options options;   // as the header holds them
    std::uint64_t original_bytes = 0;
    std::uint64_t container_bytes = 0;  // the whole file, the checked frame included
    bool counts_known = false;          // tokens and distinct: a legacy header holds neither
    std::uint64_t tokens = 0;
    std::uint32_t distinct = 0;  // used token values (the table's entries)
    std::uint64_t table_bytes = 0;
    std::uint64_t lit_bytes = 0;
};

// Reads what a container is from its first bytes, without decoding it.
info_record read_container_info(const std::uint8_t* data, std::uint64_t len);

// The bytes at the start of a file that hold every byte read_container_info
// reads of it: a checked frame, the longest header and the largest table
// (65536 entries of two LEB128 numbers, each read to its fifth byte at
// most). Nothing past them is read.
inline constexpr std::uint64_t info_head_bytes = 12 + 40 + 65536 * 2 * 5;

// The same for a container of `len` bytes of which only the first `head`
// are at `data` (head is len, or at least info_head_bytes).
info_record read_container_head(const std::uint8_t* data, std::uint64_t head, std::uint64_t len);

// What --info --verify adds: whether the container decodes in the program
// that asks (and, in a checked frame, whether the decoded bytes match the
// stored hash).
struct container_verdict {
    decode_status status = decode_status::ok;  // ok: decoded and, if checked, verified
    bool hashed = false;      // a checked frame decoded, its bytes compared with the hash
    bool hash_match = false;  // and they matched
};

struct info_line {
    const char* key;
    std::string value;
};

// The report's lines for a container, in order; with a verdict, its lines
// follow.
std::vector<info_line> info_lines(const info_record& info,
                                  const container_verdict* verdict = nullptr);

}  // namespace bitlex
