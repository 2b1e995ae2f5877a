// Reading what a container is from its header and table without decoding
// it: the record (container_info, bitlex/report.hpp) that --info prints, that
// -d asks which programs read a file and that the library hands out, and
// the report's lines, from the report's list (info_report).
//
// The record holds the container's kind (legacy, Huffman or rANS, perhaps in
// a checked frame with its stored hash), the programs that read it (those
// that take its magic, and of them those whose round has every field the
// header sets: a container whose header is refused keeps the programs of
// its magic, so that a caller still knows which reader to run), the coding
// options as its header holds them (fields the header does not hold keep
// their defaults), and its sizes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bitlex/decode_status.hpp"
#include "bitlex/report.hpp"

namespace bitlex {

// Reads what a container is from its first bytes, without decoding it.
container_info read_container_info(const std::uint8_t* data, std::uint64_t len);

// The bytes at the start of a file that hold every byte read_container_info
// reads of it: a checked frame, the longest header and the largest table
// (65536 entries of two LEB128 numbers, each read to its fifth byte at
// most). Nothing past them is read.
inline constexpr std::uint64_t info_head_bytes = 12 + 40 + 65536 * 2 * 5;

// The same for a container of `len` bytes of which only the first `head`
// are at `data` (head is len, or at least info_head_bytes).
container_info read_container_head(const std::uint8_t* data, std::uint64_t head, std::uint64_t len);

// The program that runs a container's reader: the last of its readers
// (bitlex-r4f, or the one round's program of a layout only one round
// reads), bitlex-r4f for what no program reads.
round_profile reader_of(const container_info& info);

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
std::vector<info_line> info_lines(const container_info& info,
                                  const container_verdict* verdict = nullptr);

}  // namespace bitlex
