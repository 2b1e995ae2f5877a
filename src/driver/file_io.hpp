// Whole-file input and output. Both end the process on failure.
#pragma once

#include <cstdint>

namespace bitlex {

// Reads the whole file into a new buffer (at least one byte allocated) and
// stores its length. Fails with the open-failure message, "cannot stat
// input" (a file that cannot be positioned, such as a pipe) or "short read".
std::uint8_t* read_file(const char* path, std::uint64_t* out_len);

// Creates or truncates the file and writes the bytes in one request.
void write_file(const char* path, const std::uint8_t* buf, std::uint64_t len);

}  // namespace bitlex
