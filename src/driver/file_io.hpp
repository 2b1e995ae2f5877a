// Input and output files. Every failure ends the process.
//
// Input is read whole (read_file), or, for -c and -d, opened as an
// input_file: a large regular file is mapped, and the pages of the bytes a
// coder is done with are let go of as it goes.
//
// An output is written in two steps, so that a run can claim its output
// before the long work and write it after: begin_output decides how the path
// is written and, for a file that is replaced, creates the temporary file
// next to it; finish_output writes the bytes, or, when the coder handed them
// to the output's sink as it made them, makes them the file's content.
// pending_output is what lies between the two.
#pragma once

#include <cstdint>
#include <string>

#include <atomic>
#include "bitlex/alloc.hpp"

#include "core/byte_sink.hpp"

namespace bitlex {

// Reads the whole file into a new buffer (at least one byte allocated) and
// stores its length; a regular file is read to its end whatever size it
// reports, a pipe or FIFO to its end. "-" is standard input. Only a regular
// file or a pipe is input. Fails with the open-failure message (also for a
// directory), "<path>: not a regular file" (a device, a terminal, a socket)
// or "short read".
std::uint8_t* read_file(const char* path, std::uint64_t* out_len);

// The first `head` bytes of an input, or all of it when it is shorter
// (`bytes` holds `head_len` of them), and its length: the rest of a regular
// file of a reported size is not read, a stream's rest is read through and
// counted. Refused as read_file refuses.
struct input_head {
    owned_array<std::uint8_t> bytes;
    std::uint64_t head_len = 0;
    std::uint64_t len = 0;
};

input_head read_file_head(const char* path, std::uint64_t head);

// An input as the coders of -c and -d read it: `len` bytes at `data`. A
// regular file of at least mapped_input_min bytes that ends where its size
// says is mapped read-only, and `use` lets go of the pages of the bytes a
// coder is done with (the file gives them back if they are read again);
// a smaller one, or a pipe, is read whole, as read_file reads it, and `use`
// is null.
// The same files are refused, with the same messages, as by read_file; a
// mapped file that shrinks while it is read ends the run with "short read".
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

// How a mapped input is read: from its start to its end (the pages ahead
// are read in advance), or in a few places (only the pages touched).
enum class input_access { sequential, random };

void open_input(input_file& in, const char* path, input_access access = input_access::sequential);

// Lets go of the pages of the bytes [begin, end) of a mapped input: those
// that begin at or after the page holding `begin` and end at or before the
// page holding `end`. Consecutive ranges so cover every page once.
void input_done(input_file& in, const std::uint8_t* begin, const std::uint8_t* end);

// Whether `path` names the file open as this process's standard output as
// an output: "-", /dev/stdout, /dev/fd/1, /proc/self/fd/1, or any path to
// the same device and inode as descriptor 1.
bool names_standard_output(const char* path);

// How a path is used: "-" is standard input as an input, standard output
// as an output.
enum class path_use { input, output };

// Whether two paths, each as it is used, name the same file: the same
// device and inode (through links of either kind, "-" as its descriptor),
// or, when neither names a file yet, the same name once links are followed
// (the same string included).
bool same_file(const char* a, path_use use_a, const char* b, path_use use_b);

enum class output_way {
    standard_output,  // written through descriptor 1 as it stands
    in_place,         // a device or pipe, opened and written at the end
    replace,          // a regular file or a new name: temporary file + rename
};

// When an output that cannot be created is reported: at once (-c, which
// claims its output before the work), or by finish_output (-d, whose
// verdict on its input comes first, as when it wrote only after decoding).
enum class output_claim { now, at_finish };

// An output on its way. `sink` takes the bytes in order as a coder makes
// them: a replacement writes them to its temporary file at once; the
// process's standard output and a file written in place hold them in memory
// until finish_output, since what they were given could not be taken back
// from a run that fails. A failure on the way (a full disk) is kept, the
// temporary file removed at once and the bytes that follow dropped, and
// finish_output reports it, so that a coder's own verdict comes first.
struct pending_output {
    const char* path = nullptr;  // as given, for the messages
    output_way way = output_way::in_place;
    std::string target;          // replace: the file replaced, links followed
    std::string temp;            // replace: the temporary file's name
    int fd = -1;                 // replace: the temporary file, open
    bool target_exists = false;  // replace: the owner and mode below are the target's
    unsigned uid = 0, gid = 0, mode = 0;
    byte_sink sink;                  // where the bytes go as they are made
    bool streamed = false;           // bytes have come through the sink
    owned_array<std::uint8_t> held;  // standard output, in place: the bytes so far
    std::uint64_t held_len = 0, held_cap = 0;
    int failure = 0;  // 0, or the failure kept for finish_output
    int failure_errno = 0;
    // A write at an offset that failed (byte_sink::put_at, from any
    // thread): its errno, kept at the next move_to.
    std::atomic<int> put_at_errno{0};

    pending_output() = default;
    pending_output(const pending_output&) = delete;
    pending_output& operator=(const pending_output&) = delete;
    ~pending_output();  // an unfinished replacement's temporary file goes
};

// Decides how `path` is written and, for a replacement, creates the
// temporary file: an output that cannot be created fails with the
// open-failure message, here or in finish_output as `claim` says. Until
// finish_output, an exit of the process (die, SIGINT, SIGTERM, SIGHUP)
// removes the temporary file.
void begin_output(pending_output& out, const char* path, output_claim claim = output_claim::now);

// Writes the bytes as the output's whole content (after any that came
// through the sink): a replacement is flushed to the disk and renamed over
// the target, so a failure leaves the target untouched. Fails with the
// open-failure message or "short write".
void finish_output(pending_output& out, const std::uint8_t* buf = nullptr, std::uint64_t len = 0);

// begin_output and finish_output at once.
void write_file(const char* path, const std::uint8_t* buf, std::uint64_t len);

}  // namespace bitlex
