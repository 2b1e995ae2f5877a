// Input and output files: whole-file reading and writing, the mapped input
// and the output made as the coder goes.
//
// Input. A regular file is read to its end, whatever size the system reports
// for it (files under /proc report 0): the buffer starts at the reported size
// and grows until a read returns nothing. A directory is refused with the
// open-failure message and the system's text for EISDIR. Any other file is
// read for the length that seeking to its end gives, as devices report it;
// one that cannot be positioned (a pipe, a terminal) gives "cannot stat
// input". The input of -c and -d (open_input) is instead mapped read-only
// when it is a regular file of at least mapped_input_min bytes whose last
// byte lies where its size says and no byte past it: the coders read it in
// place, without a copy in fresh pages, and the pages they are done with go
// back (they stay in the page cache, and a page read again comes back from
// the file). A mapped file that another process cuts short while it is read
// raises SIGBUS at the first page past its new end: the handler removes a
// temporary output file and ends the run with "short read".
//
// Output. A regular file, or a path that does not exist yet, is replaced as a
// whole: the bytes go to a new file in the target's directory, named "." +
// the target's name + a random suffix, which is written, flushed to the disk
// (fsync), given the target's permission bits (or those a plain create would
// give), closed, and renamed over the target. A failure at any step removes
// that temporary file, so the target, and an input read from the same path,
// stay as they were. A symbolic link is followed to the file it finally
// names, which is replaced; the link itself stays. Everything else is written
// in place, every write and the close checked: devices (/dev/null), terminals,
// pipes, and the names under /proc of files the process already has open
// (/dev/stdout and /dev/fd/N are links there), which stand for the open file
// and not for a path that could be replaced. An output_file creates the
// temporary file when it is opened and writes the coder's bytes to it as
// they come; a failure on the way (a full disk) is kept, the temporary file
// removed at once and the bytes that follow dropped, and the commit reports
// it. What is written in place is held in memory until the commit: it could
// not be taken back.
//
// A process that ends between creating the temporary file and renaming it
// leaves that file behind only when it is killed outright: an exit (every
// fatal message) removes it, and so do SIGINT, SIGTERM and SIGHUP before the
// process ends; SIGKILL, a crash or a power cut in that window can leave a
// dot-file named after the target.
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

#include "core/alloc.hpp"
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

// The temporary file of a replacement, for the signal handlers and the exit
// handler: its name (when `temp_armed` is set) is removed before the process
// ends.
char temp_path[PATH_MAX + 1];
volatile std::sig_atomic_t temp_armed = 0;
constexpr int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction saved_actions[std::size(cleanup_signals)];
bool installed[std::size(cleanup_signals)];
bool exit_handler_set = false;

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
    for (std::size_t i = 0; i < std::size(cleanup_signals); ++i) {
        struct sigaction sa {};
        sa.sa_handler = remove_temp_and_reraise;
        sigemptyset(&sa.sa_mask);
        installed[i] = ::sigaction(cleanup_signals[i], nullptr, &saved_actions[i]) == 0 &&
                       saved_actions[i].sa_handler != SIG_IGN &&
                       ::sigaction(cleanup_signals[i], &sa, nullptr) == 0;
    }
    if (!exit_handler_set) exit_handler_set = std::atexit(remove_temp_at_exit) == 0;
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

// The failures an output keeps for its commit.
enum : int { no_failure = 0, open_failure, write_failure };

// Closes and removes the temporary file, keeping errno.
void drop_temp(output_file& out) {
    const int saved = errno;
    if (out.fd >= 0) ::close(out.fd);
    out.fd = -1;
    if (!out.temp.empty()) ::unlink(out.temp.c_str());
    out.temp.clear();
    disarm_temp_cleanup();
    errno = saved;
}

// Keeps the first failure (with errno) for the commit; the temporary file
// goes at once and the bytes that follow are dropped.
void keep_failure(output_file& out, int failure) {
    if (out.failure != no_failure) return;
    out.failure = failure;
    out.failure_errno = errno;
    drop_temp(out);
}

void put_to_temp(void* context, const std::uint8_t* bytes, std::uint64_t n) {
    output_file& out = *static_cast<output_file*>(context);
    if (out.failure != no_failure) return;
    if (!write_all(out.fd, bytes, n)) keep_failure(out, write_failure);
}

void put_to_memory(void* context, const std::uint8_t* bytes, std::uint64_t n) {
    output_file& out = *static_cast<output_file*>(context);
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

void open_in_place(output_file& out) {
    out.in_place = true;
    out.sink.put = put_to_memory;
}

// A replacement of `out.target` (a regular file, or a name not in use) by a
// new file: the temporary file, created with the target's owner and
// permission bits. An existing target must be one this process may write:
// replacing it would otherwise get round its permissions.
void open_replacement(output_file& out) {
    struct stat st {};
    if (::stat(out.target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {  // became something else meanwhile
            open_in_place(out);
            return;
        }
        if (::faccessat(AT_FDCWD, out.target.c_str(), W_OK, AT_EACCESS) != 0)
            return keep_failure(out, open_failure);
        out.exists = true;
    } else if (errno != ENOENT) {
        return keep_failure(out, open_failure);
    }

    // Keep the temporary name within NAME_MAX however long the target's.
    std::string temp = dir_of(out.target) + "/." + name_of(out.target).substr(0, 200) + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return keep_failure(out, open_failure);
    out.fd = fd;
    out.temp = temp;
    arm_temp_cleanup(temp);

    mode_t mode = 0666 & ~current_umask();
    if (out.exists) {
        // Ownership only as far as this process may give it (as root), and
        // the permission bits after it, since a change of owner clears the
        // set-id bits. Where either cannot be set the file stays the
        // writer's own, with permissions no wider than those asked for.
        if (::fchown(fd, st.st_uid, st.st_gid) != 0) errno = 0;
        mode = st.st_mode & 07777;
    }
    if (::fchmod(fd, mode) != 0) errno = 0;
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
bool map_input(input_file& in, int fd, std::uint64_t size) {
    std::uint8_t probe[1];
    if (::pread(fd, probe, 1, static_cast<off_t>(size - 1)) != 1 ||
        ::pread(fd, probe, 1, static_cast<off_t>(size)) != 0)
        return false;
    void* m = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (m == MAP_FAILED) return false;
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

// The file behind `fd` read whole, as read_file reads it.
owned_array<std::uint8_t> read_opened(int fd, const char* path, const struct stat& st,
                                      std::uint64_t* out_len) {
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        cannot_open(path);
    }
    if (S_ISREG(st.st_mode)) return read_regular(fd, static_cast<std::uint64_t>(st.st_size), out_len);
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (size < 0 || ::lseek(fd, 0, SEEK_SET) != 0) die("cannot stat input");
    const std::uint64_t n = static_cast<std::uint64_t>(size);
    owned_array<std::uint8_t> buf(alloc_array<std::uint8_t>(n));
    if (read_up_to(fd, buf.get(), n) != n) die("short read");
    *out_len = n;
    return buf;
}

}  // namespace

std::uint8_t* read_file(const char* path, std::uint64_t* out_len) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) cannot_open(path);
    fd_guard guard(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0) die("cannot stat input");
    return read_opened(fd, path, st, out_len).release();
}

void open_input(input_file& in, const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) cannot_open(path);
    fd_guard guard(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0) die("cannot stat input");
    if (S_ISREG(st.st_mode) && st.st_size >= static_cast<off_t>(mapped_input_min) &&
        map_input(in, fd, static_cast<std::uint64_t>(st.st_size)))
        return;
    std::uint64_t len = 0;
    in.bytes = read_opened(fd, path, st, &len);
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
    const std::uintptr_t lo = reinterpret_cast<std::uintptr_t>(in.data);
    const std::uintptr_t hi = lo + in.len;
    const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    std::uintptr_t b = reinterpret_cast<std::uintptr_t>(begin);
    std::uintptr_t e = reinterpret_cast<std::uintptr_t>(end);
    if (b < lo) b = lo;
    if (e > hi) e = hi;
    b &= ~(page - 1);
    e &= ~(page - 1);
    if (e > b) ::madvise(reinterpret_cast<void*>(b), e - b, MADV_DONTNEED);
}

void open_output(output_file& out, const char* path) {
    out.shown = path;
    out.sink.put = put_to_temp;
    out.sink.context = &out;
    struct stat st;
    if (::stat(path, &st) == 0 && !S_ISREG(st.st_mode)) return open_in_place(out);
    output_target t;
    if (!resolve_target(path, t)) return keep_failure(out, open_failure);
    if (t.direct) return open_in_place(out);
    out.target = t.path;
    open_replacement(out);
}

void commit_output(output_file& out) {
    if (out.in_place) {
        write_in_place(out.shown.c_str(), out.held.get(), out.held_len);
        out.held.reset();
        return;
    }
    if (out.failure == open_failure) {
        errno = out.failure_errno;
        cannot_open(out.shown.c_str());
    }
    if (out.failure == write_failure) die("short write");
    // Filesystems without fsync (EINVAL) hold nothing back to flush.
    if (::fsync(out.fd) != 0 && errno != EINVAL) {
        drop_temp(out);
        die("short write");
    }
    const int closed = ::close(out.fd);
    out.fd = -1;
    if (closed != 0) {
        drop_temp(out);
        die("short write");
    }
    if (::rename(out.temp.c_str(), out.target.c_str()) != 0) {
        drop_temp(out);
        cannot_open(out.shown.c_str());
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

output_file::~output_file() {
    if (fd >= 0 || !temp.empty()) drop_temp(*this);
}

void write_file(const char* path, const std::uint8_t* buf, std::uint64_t len) {
    output_file out;
    open_output(out, path);
    if (out.in_place) return write_in_place(path, buf, len);
    sink_put(out.sink, buf, len);
    commit_output(out);
}

}  // namespace bitlex
