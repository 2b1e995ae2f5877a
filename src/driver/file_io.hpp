// Whole-file input and output. Both end the process on failure.
#pragma once

#include <cstdint>

namespace bitlex {

// Reads the whole file into a new buffer (at least one byte allocated) and
// stores its length; a regular file is read to its end whatever size it
// reports. Fails with the open-failure message (also for a directory),
// "cannot stat input" (a file that cannot be positioned, such as a pipe) or
// "short read".
std::uint8_t* read_file(const char* path, std::uint64_t* out_len);

// Writes the bytes as the file's whole content. A regular file or a new name
// is replaced at once (a temporary file renamed over it), so a failure leaves
// it untouched; other files are written in place. Fails with the
// open-failure message or "short write".
void write_file(const char* path, const std::uint8_t* buf, std::uint64_t len);

}  // namespace bitlex
