// Input and output files: whole-file reading, the mapped input of -c and
// -d, and outputs written as a coder makes them or at once.
//
// Input. A regular file or a stream is input, and it is read to its end,
// whatever size the system reports for it (files under /proc report 0): the
// buffer starts at the reported size and grows until a read returns nothing.
// "-" is standard input. The kind of file is taken from the opened
// descriptor, so "-" or /dev/stdin redirected from a regular file is read
// like that file, and from a pipe like a pipe. A pipe or FIFO (by any name)
// is read to its end into memory before coding starts. A directory is
// refused with the open-failure message and the system's text for EISDIR,
// and anything else (a device such as /dev/zero or /dev/null, a terminal, a
// socket) with "<path>: not a regular file".
// The input of -c and -d (open_input) is refused alike, and, when it is a
// regular file of at least mapped_input_min bytes whose last byte lies where
// its size says and no byte past it, mapped read-only instead of read: the
// coders read it in place, without a copy in fresh pages, and the pages
// they are done with are let go of (they stay in the page cache, and a page
// read again comes back from the file). A mapped file that another process
// cuts short while it is read raises SIGBUS at the first page past its new
// end: the handler removes a temporary output file and ends the run with
// "short read".
//
// Output. A path that names the process's own standard output ("-",
// /dev/stdout, /dev/fd/1, /proc/self/fd/1, or the same device and inode as
// descriptor 1)
// is written through descriptor 1 as it stands: no truncation, no rename, at
// its current offset, or at the end when it was opened for appending (>>);
// a regular file behind it is flushed to the disk, and every write and the
// close are checked. A regular file, or a path that does not exist yet, is
// replaced as a whole: the bytes go to a new file in the target's directory,
// named "." + the target's name + a random suffix, which is written, flushed
// to the disk (fsync), given the target's owner and permission bits less
// set-user-ID and set-group-ID (or those a plain create would give), closed,
// and renamed over the target. A failure at any step removes that temporary
// file, so the target, and an input read from the same path, stay as they
// were. A symbolic link is followed to the file it finally names, which is
// replaced; the link itself stays. Everything else is written in place,
// every write and the close checked: devices (/dev/null), terminals, pipes,
// and the names under /proc of other files the process already has open
// (/dev/stderr, /dev/fd/N), which stand for the open file and not for a path
// that could be replaced.
//
// The temporary file is created by begin_output, before the caller's coding,
// so that an output that cannot be created fails at once (or, for -d, is
// reported by finish_output after the verdict on the input); the coder's
// bytes go to it through the output's sink as they are made, or all at once
// in finish_output, which flushes and renames it. Standard output and the
// files written in place cannot take back what they were given, so the
// bytes meant for them are held in memory until finish_output: there the
// whole output is resident once. A process that ends between the two through exit()
// (die) or SIGINT, SIGTERM or SIGHUP removes it; SIGKILL, a crash or a power
// cut in that window can leave a dot-file named after the target.
#include "driver/file_io.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bitlex/alloc.hpp"
#include "driver/fatal.hpp"

namespace bitlex {

namespace {

// Largest request handed to one read or write call.
constexpr std::size_t max_io_request = std::size_t{1} << 30;
// Symbolic links followed before a path counts as a loop (as the kernel does).
constexpr int max_link_hops = 40;

[[noreturn]] void cannot_open(const char* path) {
    // The "lexpak:" prefix is kept as it stands: scripts match this text.
    std::fprintf(stderr, "lexpak: cannot open %s: %s\n", path, std::strerror(errno));
    std::exit(1);
}

// Closes a descriptor when a read ends early, also through std::bad_alloc.
struct fd_guard {
    int fd;
    explicit fd_guard(int f) : fd(f) {}
    fd_guard(const fd_guard&) = delete;
    fd_guard& operator=(const fd_guard&) = delete;
    ~fd_guard() {
        if (fd >= 0) ::close(fd);
    }
};

// Reads until n bytes are in or the file ends; returns the count read, or
// dies with "short read" on a read error.
std::uint64_t read_up_to(int fd, std::uint8_t* buf, std::uint64_t n) {
    std::uint64_t done = 0;
    while (done < n) {
        const std::uint64_t want = n - done < max_io_request ? n - done : max_io_request;
        const ssize_t r = ::read(fd, buf + done, static_cast<std::size_t>(want));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) die("short read");
        if (r == 0) break;
        done += static_cast<std::uint64_t>(r);
    }
    return done;
}

// A regular file to its end, starting from the size it reports.
owned_array<std::uint8_t> read_regular(int fd, std::uint64_t reported, std::uint64_t* out_len) {
    // One byte more than reported, so that a file of the reported size is
    // read without growing: the last read finds its end.
    std::uint64_t cap = reported < 4096 ? 4096 : reported + 1;
    owned_array<std::uint8_t> buf(alloc_array<std::uint8_t>(cap));
    std::uint64_t len = 0;
    for (;;) {
        const std::uint64_t got = read_up_to(fd, buf.get() + len, cap - len);
        len += got;
        if (len < cap) break;  // the file ended before the buffer was full
        if (cap > UINT64_MAX / 2) throw std::bad_alloc();
        cap *= 2;
        std::uint8_t* grown = grow_array(buf.get(), cap);
        buf.release();
        buf.reset(grown);
    }
    *out_len = len;
    return buf;
}

std::string dir_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether a directory lies on procfs, whose links name open files.
bool on_procfs(const std::string& dir) {
    struct statfs fs;
    return ::statfs(dir.c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

struct output_target {
    std::string path;     // the file to replace, all links followed
    bool direct = false;  // a link under /proc: write through the given path
};

// Follows the links of `path` to the file it finally names (which may not
// exist yet) into `t`. False, with errno set, on any error other than a
// missing final file.
bool resolve_target(const char* path, output_target& t) {
    t.path = path;
    for (int hops = 0;; ++hops) {
        struct stat st;
        if (::lstat(t.path.c_str(), &st) != 0) return errno == ENOENT;  // created by the rename
        if (!S_ISLNK(st.st_mode)) return true;
        const std::string dir = dir_of(t.path);
        if (on_procfs(dir)) {
            t.direct = true;
            return true;
        }
        if (hops == max_link_hops) {
            errno = ELOOP;
            return false;
        }
        std::string link(PATH_MAX, '\0');
        const ssize_t n = ::readlink(t.path.c_str(), link.data(), link.size());
        if (n < 0) return false;
        if (static_cast<std::size_t>(n) >= link.size()) {
            errno = ENAMETOOLONG;
            return false;
        }
        link.resize(static_cast<std::size_t>(n));
        t.path = link[0] == '/' ? link : dir + "/" + link;
    }
}

// Writes all bytes; false on any failure (errno tells which).
bool write_all(int fd, const std::uint8_t* buf, std::uint64_t len) {
    std::uint64_t done = 0;
    while (done < len) {
        const std::uint64_t want = len - done < max_io_request ? len - done : max_io_request;
        const ssize_t r = ::write(fd, buf + done, static_cast<std::size_t>(want));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        done += static_cast<std::uint64_t>(r);
    }
    return true;
}

void write_in_place(const char* path, const std::uint8_t* buf, std::uint64_t len) {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) cannot_open(path);
    if (!write_all(fd, buf, len)) {
        ::close(fd);
        die("short write");
    }
    if (::close(fd) != 0) die("short write");
}

// Descriptor 1 as it stands: its offset, its O_APPEND. Nothing follows on
// standard output in the modes that write an output file, so it is closed,
// which reports what a file system kept back until then.
void write_standard_output(const std::uint8_t* buf, std::uint64_t len) {
    if (!write_all(STDOUT_FILENO, buf, len)) die("short write");
    struct stat st;
    // Filesystems without fsync (EINVAL) hold nothing back to flush.
    if (::fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode) && ::fsync(STDOUT_FILENO) != 0 &&
        errno != EINVAL)
        die("short write");
    if (::close(STDOUT_FILENO) != 0) die("short write");
}

// The temporary file of a replacement, for the signal handler and the exit
// handler: its name (when `temp_armed` is set) is removed before the process
// ends.
char temp_path[PATH_MAX + 1];
volatile std::sig_atomic_t temp_armed = 0;
constexpr int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction saved_actions[std::size(cleanup_signals)];
bool installed[std::size(cleanup_signals)];
bool exit_handler_registered = false;

extern "C" void remove_temp_and_reraise(int sig) {
    if (temp_armed) ::unlink(temp_path);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

extern "C" void remove_temp_at_exit() {
    if (temp_armed) ::unlink(temp_path);
    temp_armed = 0;
}

void arm_temp_cleanup(const std::string& temp) {
    if (temp.size() > PATH_MAX) return;  // cannot be named from the handler
    std::memcpy(temp_path, temp.c_str(), temp.size() + 1);
    if (!exit_handler_registered) exit_handler_registered = std::atexit(remove_temp_at_exit) == 0;
    for (std::size_t i = 0; i < std::size(cleanup_signals); ++i) {
        struct sigaction sa {};
        sa.sa_handler = remove_temp_and_reraise;
        sigemptyset(&sa.sa_mask);
        installed[i] = ::sigaction(cleanup_signals[i], nullptr, &saved_actions[i]) == 0 &&
                       saved_actions[i].sa_handler != SIG_IGN &&
                       ::sigaction(cleanup_signals[i], &sa, nullptr) == 0;
    }
    temp_armed = 1;
}

void disarm_temp_cleanup() {
    temp_armed = 0;
    for (std::size_t i = 0; i < std::size(cleanup_signals); ++i) {
        if (installed[i]) ::sigaction(cleanup_signals[i], &saved_actions[i], nullptr);
        installed[i] = false;
    }
}

mode_t current_umask() {
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
}

// The failures an output keeps for finish_output.
enum : int { no_failure = 0, open_failure, write_failure };

// Closes and removes the temporary file, keeping errno.
void drop_temp(pending_output& out) {
    const int saved = errno;
    if (out.fd >= 0) ::close(out.fd);
    out.fd = -1;
    if (!out.temp.empty()) {
        ::unlink(out.temp.c_str());
        disarm_temp_cleanup();
    }
    out.temp.clear();
    errno = saved;
}

// Keeps the first failure (with errno) for finish_output; the temporary
// file goes at once and the bytes that follow are dropped.
void keep_failure(pending_output& out, int failure) {
    if (out.failure != no_failure) return;
    out.failure = failure;
    out.failure_errno = errno;
    drop_temp(out);
}

// An output that cannot be created: reported now, or kept.
void open_failed(pending_output& out, output_claim claim) {
    if (claim == output_claim::now) cannot_open(out.path);
    keep_failure(out, open_failure);
}

void put_to_temp(void* context, const std::uint8_t* bytes, std::uint64_t n) {
    pending_output& out = *static_cast<pending_output*>(context);
    out.streamed = true;
    if (out.failure != no_failure) return;
    if (!write_all(out.fd, bytes, n)) keep_failure(out, write_failure);
}

// Writes all bytes at an offset of the file; false on any failure (errno
// tells which).
bool write_all_at(int fd, std::uint64_t at, const std::uint8_t* buf, std::uint64_t len) {
    std::uint64_t done = 0;
    while (done < len) {
        const std::uint64_t want = len - done < max_io_request ? len - done : max_io_request;
        const ssize_t r =
            ::pwrite(fd, buf + done, static_cast<std::size_t>(want), static_cast<off_t>(at + done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        done += static_cast<std::uint64_t>(r);
    }
    return true;
}

// The temporary file takes bytes at their offsets from several threads; a
// failure is noted (the first errno) and kept at the next move_to, on one
// thread, as a failure of put would be.
void put_to_temp_at(void* context, std::uint64_t at, const std::uint8_t* bytes, std::uint64_t n) {
    pending_output& out = *static_cast<pending_output*>(context);
    if (out.put_at_errno.load(std::memory_order_relaxed) != 0) return;
    if (!write_all_at(out.fd, at, bytes, n)) {
        int none = 0;
        out.put_at_errno.compare_exchange_strong(none, errno != 0 ? errno : EIO);
    }
}

void move_temp_to(void* context, std::uint64_t at) {
    pending_output& out = *static_cast<pending_output*>(context);
    out.streamed = true;
    if (out.failure != no_failure) return;
    if (const int e = out.put_at_errno.load(); e != 0) {
        errno = e;
        keep_failure(out, write_failure);
        return;
    }
    if (::lseek(out.fd, static_cast<off_t>(at), SEEK_SET) < 0) keep_failure(out, write_failure);
}

void put_to_memory(void* context, const std::uint8_t* bytes, std::uint64_t n) {
    pending_output& out = *static_cast<pending_output*>(context);
    out.streamed = true;
    if (out.held_cap - out.held_len < n) {
        std::uint64_t cap = out.held_cap ? out.held_cap : 65536;
        while (cap - out.held_len < n) {
            if (cap > UINT64_MAX / 2) throw std::bad_alloc();
            cap *= 2;
        }
        std::uint8_t* grown = grow_array(out.held.get(), cap);
        (void)out.held.release();  // moved by the reallocation
        out.held.reset(grown);
        out.held_cap = cap;
    }
    std::memcpy(out.held.get() + out.held_len, bytes, static_cast<std::size_t>(n));
    out.held_len += n;
}

// Prepares the replacement of `out.target` (a regular file, or a name not in
// use): checks that an existing target may be written, keeps its owner and
// mode, and creates the temporary file.
void begin_replace(pending_output& out, output_claim claim) {
    // An existing target must be one this process may write: replacing it
    // would otherwise get round its permissions.
    struct stat st {};
    if (::stat(out.target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {  // became something else meanwhile
            out.way = output_way::in_place;
            return;
        }
        if (::faccessat(AT_FDCWD, out.target.c_str(), W_OK, AT_EACCESS) != 0)
            return open_failed(out, claim);
        out.target_exists = true;
        out.uid = st.st_uid;
        out.gid = st.st_gid;
        out.mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        return open_failed(out, claim);
    }
    // Keep the temporary name within NAME_MAX however long the target's.
    std::string temp = dir_of(out.target) + "/." + name_of(out.target).substr(0, 200) + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return open_failed(out, claim);
    out.fd = fd;
    out.temp = temp;
    arm_temp_cleanup(out.temp);
}

void finish_replace(pending_output& out, const std::uint8_t* buf, std::uint64_t len) {
    if (out.failure == open_failure) {
        errno = out.failure_errno;
        cannot_open(out.path);
    }
    if (out.failure == write_failure) die("short write");
    // Removes the temporary file, keeping errno for the message.
    auto abandon = [&] { drop_temp(out); };

    mode_t mode = 0666 & ~current_umask();
    if (out.target_exists) {
        // Ownership only as far as this process may give it (as root), and
        // the permission bits after it. New content drops set-user-ID and
        // set-group-ID, as cp and install do: they belonged to the program
        // that was there. Where the owner cannot be set the file stays the
        // writer's own, with permissions no wider than the target's.
        if (::fchown(out.fd, out.uid, out.gid) != 0) errno = 0;
        mode = out.mode & ~static_cast<mode_t>(S_ISUID | S_ISGID);
    }
    if (::fchmod(out.fd, mode) != 0) errno = 0;
    // Filesystems without fsync (EINVAL) hold nothing back to flush.
    if (!write_all(out.fd, buf, len) || (::fsync(out.fd) != 0 && errno != EINVAL)) {
        abandon();
        die("short write");
    }
    const int closed = ::close(out.fd);
    out.fd = -1;
    if (closed != 0) {
        abandon();
        die("short write");
    }
    if (::rename(out.temp.c_str(), out.target.c_str()) != 0) {
        abandon();
        cannot_open(out.path);
    }
    out.temp.clear();
    disarm_temp_cleanup();
    // Make the rename itself durable; the new file is complete either way.
    const int dfd = ::open(dir_of(out.target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

void not_a_regular_file(const char* path) {
    die((std::string(path) + ": not a regular file").c_str());
}

bool is_standard_stream(const char* path) {
    return path[0] == '-' && path[1] == '\0';
}

// Opens `path` as an input ("-": standard input), refusing what is neither
// a regular file nor a stream; the descriptor (owned by the caller: for
// "-" a duplicate of descriptor 0) and its status. `stream` tells a pipe or
// FIFO, which has no size and is read to its end.
int open_input_path(const char* path, struct stat& st, bool& stream) {
    const int fd = is_standard_stream(path) ? ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
                                            : ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) cannot_open(path);
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        die("cannot stat input");
    }
    const mode_t kind = st.st_mode;
    stream = S_ISFIFO(kind);
    if (S_ISREG(kind) || stream) return fd;
    ::close(fd);
    if (S_ISDIR(kind)) {
        errno = EISDIR;
        cannot_open(path);
    }
    not_a_regular_file(path);
    __builtin_unreachable();
}

// The mapped input and its guard against a file cut short under it.
const std::uint8_t* volatile mapped_lo = nullptr;
const std::uint8_t* volatile mapped_hi = nullptr;
struct sigaction saved_bus_action;
bool bus_handler_set = false;

extern "C" void on_bus_error(int sig, siginfo_t* info, void*) {
    const auto* at = static_cast<const std::uint8_t*>(info->si_addr);
    if (at >= mapped_lo && at < mapped_hi) {
        if (temp_armed) ::unlink(temp_path);
        static const char message[] = "bitlex: short read\n";
        if (::write(STDERR_FILENO, message, sizeof message - 1) < 0) {
            // nothing more to be done on the way out
        }
        ::_exit(1);
    }
    // Not the input: the fault repeats with the default action.
    std::signal(sig, SIG_DFL);
}

void guard_mapping(const std::uint8_t* lo, std::uint64_t len) {
    mapped_lo = lo;
    mapped_hi = lo + len;
    if (bus_handler_set) return;
    struct sigaction sa {};
    sa.sa_sigaction = on_bus_error;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    bus_handler_set = ::sigaction(SIGBUS, &sa, &saved_bus_action) == 0;
}

void unguard_mapping() {
    mapped_lo = nullptr;
    mapped_hi = nullptr;
    if (bus_handler_set) ::sigaction(SIGBUS, &saved_bus_action, nullptr);
    bus_handler_set = false;
}

void input_done_cb(void* context, const std::uint8_t* begin, const std::uint8_t* end) {
    input_done(*static_cast<input_file*>(context), begin, end);
}

// Maps a regular file of `size` bytes whose last byte lies where the size
// says and no byte past it (a file that grows or reports another size than
// it holds is read instead). False when it cannot be mapped.
bool map_input(input_file& in, int fd, std::uint64_t size, input_access access) {
    std::uint8_t probe[1];
    if (::pread(fd, probe, 1, static_cast<off_t>(size - 1)) != 1 ||
        ::pread(fd, probe, 1, static_cast<off_t>(size)) != 0)
        return false;
    void* m = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (m == MAP_FAILED) return false;
    // Read ahead of a coder, which reads the file from its start; for a
    // reader of a few places, only the pages it touches.
    ::madvise(m, static_cast<std::size_t>(size),
              access == input_access::sequential ? MADV_SEQUENTIAL : MADV_RANDOM);
    in.map = m;
    in.map_len = size;
    in.data = static_cast<const std::uint8_t*>(m);
    in.len = size;
    in.release.done = input_done_cb;
    in.release.context = &in;
    in.use = &in.release;
    guard_mapping(in.data, size);
    return true;
}

}  // namespace

std::uint8_t* read_file(const char* path, std::uint64_t* out_len) {
    struct stat st;
    bool stream = false;
    fd_guard guard(open_input_path(path, st, stream));
    std::uint64_t len = 0;
    owned_array<std::uint8_t> buf =
        read_regular(guard.fd, stream ? 0 : static_cast<std::uint64_t>(st.st_size), &len);
    *out_len = len;
    return buf.release();
}

input_head read_file_head(const char* path, std::uint64_t head) {
    struct stat st;
    bool stream = false;
    fd_guard guard(open_input_path(path, st, stream));
    const std::uint64_t reported = stream ? 0 : static_cast<std::uint64_t>(st.st_size);
    input_head h;
    // A file that reports no more than the head (files under /proc report
    // 0) is read whole, to its end.
    if (reported <= head) {
        h.bytes = read_regular(guard.fd, reported, &h.len);
        if (h.len <= head) {
            h.head_len = h.len;
            return h;
        }
    } else {
        h.bytes.reset(alloc_array<std::uint8_t>(head));
        h.len = read_up_to(guard.fd, h.bytes.get(), head);
        if (h.len < head) {  // shorter than it said
            h.head_len = h.len;
            return h;
        }
        if (!stream) {
            h.head_len = head;
            h.len = reported;
            return h;
        }
    }
    // A stream longer than the head: the rest is only counted.
    h.head_len = head;
    std::uint8_t chunk[65536];
    for (std::uint64_t got; (got = read_up_to(guard.fd, chunk, sizeof chunk)) != 0;) h.len += got;
    return h;
}

void open_input(input_file& in, const char* path, input_access access) {
    struct stat st;
    bool stream = false;
    fd_guard guard(open_input_path(path, st, stream));
    if (!stream && static_cast<std::uint64_t>(st.st_size) >= mapped_input_min &&
        map_input(in, guard.fd, static_cast<std::uint64_t>(st.st_size), access))
        return;
    std::uint64_t len = 0;
    in.bytes = read_regular(guard.fd, stream ? 0 : static_cast<std::uint64_t>(st.st_size), &len);
    in.data = in.bytes.get();
    in.len = len;
}

input_file::~input_file() {
    if (!map) return;
    ::munmap(map, static_cast<std::size_t>(map_len));
    unguard_mapping();
}

void input_done(input_file& in, const std::uint8_t* begin, const std::uint8_t* end) {
    if (!in.map) return;
    constexpr std::uintptr_t page = 4096;
    const std::uintptr_t lo = reinterpret_cast<std::uintptr_t>(in.data);
    const std::uintptr_t hi = lo + in.len;
    std::uintptr_t b = reinterpret_cast<std::uintptr_t>(begin);
    std::uintptr_t e = reinterpret_cast<std::uintptr_t>(end);
    if (b < lo) b = lo;
    if (e > hi) e = hi;
    b &= ~(page - 1);
    e &= ~(page - 1);
    if (e > b) ::madvise(reinterpret_cast<void*>(b), e - b, MADV_DONTNEED);
}

bool names_standard_output(const char* path) {
    if (is_standard_stream(path)) return true;
    for (const char* name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"})
        if (std::strcmp(path, name) == 0) return true;
    struct stat out, st;
    return ::fstat(STDOUT_FILENO, &out) == 0 && ::stat(path, &st) == 0 && out.st_dev == st.st_dev &&
           out.st_ino == st.st_ino;
}

namespace {

// The file a path names as it is used, when it names one: "-" is descriptor
// 0 as an input and 1 as an output.
bool identity_of(const char* path, path_use use, struct stat& st) {
    if (is_standard_stream(path))
        return ::fstat(use == path_use::input ? STDIN_FILENO : STDOUT_FILENO, &st) == 0;
    return ::stat(path, &st) == 0;
}

// The name a path that does not name a file yet will have once written: its
// links followed, in its folder's real path.
std::string name_once_written(const char* path) {
    output_target t;
    if (!resolve_target(path, t)) return path;
    char dir[PATH_MAX];
    if (!::realpath(dir_of(t.path).c_str(), dir)) return t.path;
    return std::string(dir) + "/" + name_of(t.path);
}

}  // namespace

bool same_file(const char* a, path_use use_a, const char* b, path_use use_b) {
    const bool stream_a = is_standard_stream(a), stream_b = is_standard_stream(b);
    if (stream_a && stream_b && use_a == use_b) return true;
    if (!stream_a && !stream_b && std::strcmp(a, b) == 0) return true;
    struct stat sa, sb;
    const bool has_a = identity_of(a, use_a, sa), has_b = identity_of(b, use_b, sb);
    if (has_a && has_b) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    if (has_a || has_b || stream_a || stream_b) return false;
    return name_once_written(a) == name_once_written(b);
}

void begin_output(pending_output& out, const char* path, output_claim claim) {
    out.path = path;
    out.sink.put = put_to_memory;
    out.sink.context = &out;
    if (names_standard_output(path)) {
        out.way = output_way::standard_output;
        // Refused, as an open would be, when there is no descriptor 1 to
        // write to.
        const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
        if (flags < 0) return open_failed(out, claim);
        if ((flags & O_ACCMODE) == O_RDONLY) {
            errno = EBADF;
            return open_failed(out, claim);
        }
        return;
    }
    struct stat st;
    if (::stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
        out.way = output_way::in_place;
        return;
    }
    output_target t;
    if (!resolve_target(path, t)) {
        out.way = output_way::replace;
        out.sink.put = put_to_temp;
        return open_failed(out, claim);
    }
    if (t.direct) {
        out.way = output_way::in_place;
        return;
    }
    out.way = output_way::replace;
    out.target = t.path;
    out.sink.put = put_to_temp;
    begin_replace(out, claim);
    if (out.way != output_way::replace) {
        out.sink.put = put_to_memory;
    } else if (out.fd >= 0) {
        // A temporary file takes bytes at their offsets too.
        out.sink.put_at = put_to_temp_at;
        out.sink.move_to = move_temp_to;
    }
}

void finish_output(pending_output& out, const std::uint8_t* buf, std::uint64_t len) {
    // Bytes held in memory come first; the rest is handed on from buf.
    if (out.way != output_way::replace && out.streamed) {
        sink_put(out.sink, buf, len);
        buf = out.held.get();
        len = out.held_len;
    }
    switch (out.way) {
        case output_way::standard_output:
            if (out.failure == open_failure) {
                errno = out.failure_errno;
                cannot_open(out.path);
            }
            write_standard_output(buf, len);
            break;
        case output_way::in_place:
            write_in_place(out.path, buf, len);
            break;
        case output_way::replace:
            finish_replace(out, buf, len);
            break;
    }
    out.held.reset();
    out.held_len = out.held_cap = 0;
}

pending_output::~pending_output() {
    if (fd >= 0 || !temp.empty()) drop_temp(*this);
}

void write_file(const char* path, const std::uint8_t* buf, std::uint64_t len) {
    pending_output out;
    begin_output(out, path);
    finish_output(out, buf, len);
}

}  // namespace bitlex
