// Input and output files. Every failure ends the process (with the
// open-failure message, "cannot stat input", "short read" or "short write").
#pragma once

#include <cstdint>
#include <string>

#include "core/alloc.hpp"
#include "core/byte_sink.hpp"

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

// An input as the coders of -c and -d read it: `len` bytes at `data`. A
// regular file of at least mapped_input_min bytes that ends where its size
// says is mapped read-only, and `use` lets go of the pages of the bytes a
// coder is done with (the file gives them back if they are read again);
// any other file is read whole, as read_file does, and `use` is null. The
// same failures as read_file; a mapped file that shrinks while it is read
// ends the run with "short read".
struct input_file {
    const std::uint8_t* data = nullptr;
    std::uint64_t len = 0;
    owned_array<std::uint8_t> bytes;  // a file read whole
    void* map = nullptr;              // a mapped file: its mapping, map_len bytes
    std::uint64_t map_len = 0;
    input_use release;
    const input_use* use = nullptr;  // &release for a mapped file

    input_file() = default;
    input_file(const input_file&) = delete;
    input_file& operator=(const input_file&) = delete;
    ~input_file();
};

inline constexpr std::uint64_t mapped_input_min = std::uint64_t{64} << 10;

void open_input(input_file& in, const char* path);

// Lets go of the pages of the bytes [begin, end) of a mapped input: those
// that begin at or after the page holding `begin` and end at or before the
// page holding `end`. Consecutive ranges so cover every page once.
void input_done(input_file& in, const std::uint8_t* begin, const std::uint8_t* end);

// The output of -c or -d, made as the coder goes: `sink` takes its bytes in
// order, commit_output makes them the file's content. Same semantics as
// write_file: a regular file or a new name is replaced at once through a
// temporary file in its directory, created when the output is opened and
// written as the bytes come; a file that cannot be replaced (a device, a
// pipe, the process's own standard output under /proc) cannot take back what
// it was given, so its bytes are held in memory and written in place at the
// commit. A run that ends without the commit (a refused input, any fatal
// error, SIGINT, SIGTERM, SIGHUP) leaves no temporary file and the target
// untouched. A failure of the output itself (cannot open, short write) is
// kept and reported only by commit_output, so that a coder's own failure is
// the one reported when both happen, as when the output was written after
// the coder.
struct output_file {
    byte_sink sink;
    std::string shown;   // the path as given, for the messages
    std::string target;  // the file to replace, all links followed
    std::string temp;    // the temporary file while one is open
    int fd = -1;
    bool in_place = false;     // held in memory, written in place at the commit
    bool exists = false;       // the target existed when the output was opened
    owned_array<std::uint8_t> held;  // in place: the bytes so far
    std::uint64_t held_len = 0, held_cap = 0;
    int failure = 0;      // 0, or the failure kept for the commit
    int failure_errno = 0;

    output_file() = default;
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;
    ~output_file();
};

void open_output(output_file& out, const char* path);
void commit_output(output_file& out);

}  // namespace bitlex
