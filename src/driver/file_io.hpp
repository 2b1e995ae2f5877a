// Whole-file input and output. Both end the process on failure.
//
// An output is written in two steps, so that a run can claim its output
// before the long work and write it after: begin_output decides how the path
// is written and, for a file that is replaced, creates the temporary file
// next to it; finish_output writes the bytes. pending_output is what lies
// between the two.
#pragma once

#include <cstdint>
#include <string>

namespace bitlex {

// Reads the whole file into a new buffer (at least one byte allocated) and
// stores its length; a regular file is read to its end whatever size it
// reports. Only a regular file is input. Fails with the open-failure message
// (also for a directory), "cannot stat input" (a pipe), "<path>: not a
// regular file" (a device, a socket) or "short read".
std::uint8_t* read_file(const char* path, std::uint64_t* out_len);

// Whether `path` names the file open as this process's standard output:
// /dev/stdout, /dev/fd/1, /proc/self/fd/1, or any path to the same device
// and inode as descriptor 1.
bool names_standard_output(const char* path);

// Whether two paths name the same file: the same string, or the same device
// and inode (through links of either kind).
bool same_file(const char* a, const char* b);

enum class output_way {
    standard_output,  // written through descriptor 1 as it stands
    in_place,         // a device or pipe, opened and written at the end
    replace,          // a regular file or a new name: temporary file + rename
};

struct pending_output {
    const char* path = nullptr;  // as given, for the messages
    output_way way = output_way::in_place;
    std::string target;          // replace: the file replaced, links followed
    std::string temp;            // replace: the temporary file's name
    int fd = -1;                 // replace: the temporary file, open
    bool target_exists = false;  // replace: the owner and mode below are the target's
    unsigned uid = 0, gid = 0, mode = 0;
};

// Decides how `path` is written and, for a replacement, creates the
// temporary file: an output that cannot be created fails here with the
// open-failure message. Until finish_output, an exit of the process (die,
// SIGINT, SIGTERM, SIGHUP) removes the temporary file.
pending_output begin_output(const char* path);

// Writes the bytes as the output's whole content: a replacement is flushed
// to the disk and renamed over the target, so a failure leaves the target
// untouched. Fails with the open-failure message or "short write".
void finish_output(pending_output& out, const std::uint8_t* buf, std::uint64_t len);

// begin_output and finish_output at once.
void write_file(const char* path, const std::uint8_t* buf, std::uint64_t len);

}  // namespace bitlex
