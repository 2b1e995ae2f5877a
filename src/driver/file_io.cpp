// read_file / write_file: whole-file input and output.
//
// Input. Only a regular file is input, and it is read to its end, whatever
// size the system reports for it (files under /proc report 0): the buffer
// starts at the reported size and grows until a read returns nothing. The
// kind of file is taken from the opened descriptor, so /dev/stdin redirected
// from a regular file is read like that file. A directory is refused with the
// open-failure message and the system's text for EISDIR, a pipe with "cannot
// stat input" (the whole input is read before coding starts, and nothing is
// read from a stream), and anything else (a device such as /dev/zero or
// /dev/null, a terminal, a socket) with "<path>: not a regular file".
//
// Output. A path that names the process's own standard output (/dev/stdout,
// /dev/fd/1, /proc/self/fd/1, or the same device and inode as descriptor 1)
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
// so that an output that cannot be created fails at once; finish_output
// writes and renames it. A process that ends between the two through exit()
// (die) or SIGINT, SIGTERM or SIGHUP removes it; SIGKILL, a crash or a power
// cut in that window can leave a dot-file named after the target.
#include "driver/file_io.hpp"

#include <fcntl.h>
#include <linux/magic.h>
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
// exist yet). Errors other than a missing final file end with the
// open-failure message for the path as given.
output_target resolve_target(const char* path) {
    output_target t{path};
    for (int hops = 0;; ++hops) {
        struct stat st;
        if (::lstat(t.path.c_str(), &st) != 0) {
            if (errno == ENOENT) return t;  // created by the rename
            cannot_open(path);
        }
        if (!S_ISLNK(st.st_mode)) return t;
        const std::string dir = dir_of(t.path);
        if (on_procfs(dir)) {
            t.direct = true;
            return t;
        }
        if (hops == max_link_hops) {
            errno = ELOOP;
            cannot_open(path);
        }
        std::string link(PATH_MAX, '\0');
        const ssize_t n = ::readlink(t.path.c_str(), link.data(), link.size());
        if (n < 0) cannot_open(path);
        if (static_cast<std::size_t>(n) >= link.size()) {
            errno = ENAMETOOLONG;
            cannot_open(path);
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

// Prepares the replacement of `out.target` (a regular file, or a name not in
// use): checks that an existing target may be written, keeps its owner and
// mode, and creates the temporary file.
void begin_replace(pending_output& out) {
    // An existing target must be one this process may write: replacing it
    // would otherwise get round its permissions.
    struct stat st {};
    if (::stat(out.target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {  // became something else meanwhile
            out.way = output_way::in_place;
            return;
        }
        if (::faccessat(AT_FDCWD, out.target.c_str(), W_OK, AT_EACCESS) != 0) cannot_open(out.path);
        out.target_exists = true;
        out.uid = st.st_uid;
        out.gid = st.st_gid;
        out.mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        cannot_open(out.path);
    }
    // Keep the temporary name within NAME_MAX however long the target's.
    out.temp = dir_of(out.target) + "/." + name_of(out.target).substr(0, 200) + ".XXXXXX";
    out.fd = ::mkostemp(out.temp.data(), O_CLOEXEC);
    if (out.fd < 0) cannot_open(out.path);
    arm_temp_cleanup(out.temp);
}

void finish_replace(pending_output& out, const std::uint8_t* buf, std::uint64_t len) {
    // Removes the temporary file, keeping errno for the message.
    auto abandon = [&] {
        const int saved = errno;
        if (out.fd >= 0) ::close(out.fd);
        out.fd = -1;
        ::unlink(out.temp.c_str());
        disarm_temp_cleanup();
        errno = saved;
    };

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

}  // namespace

std::uint8_t* read_file(const char* path, std::uint64_t* out_len) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) cannot_open(path);
    fd_guard guard(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0) die("cannot stat input");
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        cannot_open(path);
    }
    // A pipe has no size to read up to and is not read as a stream.
    if (S_ISFIFO(st.st_mode)) die("cannot stat input");
    if (!S_ISREG(st.st_mode)) not_a_regular_file(path);
    std::uint64_t len = 0;
    owned_array<std::uint8_t> buf = read_regular(fd, static_cast<std::uint64_t>(st.st_size), &len);
    *out_len = len;
    return buf.release();
}

bool names_standard_output(const char* path) {
    for (const char* name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"})
        if (std::strcmp(path, name) == 0) return true;
    struct stat out, st;
    return ::fstat(STDOUT_FILENO, &out) == 0 && ::stat(path, &st) == 0 && out.st_dev == st.st_dev &&
           out.st_ino == st.st_ino;
}

bool same_file(const char* a, const char* b) {
    if (std::strcmp(a, b) == 0) return true;
    struct stat sa, sb;
    return ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

pending_output begin_output(const char* path) {
    pending_output out;
    out.path = path;
    if (names_standard_output(path)) {
        // Refused now, as an open would be, when there is no descriptor 1 to
        // write to.
        const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
        if (flags < 0) cannot_open(path);
        if ((flags & O_ACCMODE) == O_RDONLY) {
            errno = EBADF;
            cannot_open(path);
        }
        out.way = output_way::standard_output;
        return out;
    }
    struct stat st;
    if (::stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
        out.way = output_way::in_place;
        return out;
    }
    const output_target t = resolve_target(path);
    if (t.direct) {
        out.way = output_way::in_place;
        return out;
    }
    out.way = output_way::replace;
    out.target = t.path;
    begin_replace(out);
    return out;
}

void finish_output(pending_output& out, const std::uint8_t* buf, std::uint64_t len) {
    switch (out.way) {
        case output_way::standard_output:
            write_standard_output(buf, len);
            break;
        case output_way::in_place:
            write_in_place(out.path, buf, len);
            break;
        case output_way::replace:
            finish_replace(out, buf, len);
            break;
    }
}

void write_file(const char* path, const std::uint8_t* buf, std::uint64_t len) {
    pending_output out = begin_output(path);
    finish_output(out, buf, len);
}

}  // namespace bitlex
