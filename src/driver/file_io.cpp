// read_file / write_file: whole-file input and output.
//
// Input. A regular file is read to its end, whatever size the system reports
// for it (files under /proc report 0): the buffer starts at the reported size
// and grows until a read returns nothing. A directory is refused with the
// open-failure message and the system's text for EISDIR. Any other file is
// read for the length that seeking to its end gives, as devices report it;
// one that cannot be positioned (a pipe, a terminal) gives "cannot stat
// input".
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
// and not for a path that could be replaced.
//
// A process that ends between creating the temporary file and renaming it
// leaves that file behind. SIGINT, SIGTERM and SIGHUP remove it before the
// process ends; SIGKILL, a crash or a power cut in that window can leave a
// dot-file named after the target.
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

// The temporary file of a replacement, for the signal handler: its name
// (when `temp_armed` is set) is removed before the process ends.
char temp_path[PATH_MAX + 1];
volatile std::sig_atomic_t temp_armed = 0;
constexpr int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction saved_actions[std::size(cleanup_signals)];
bool installed[std::size(cleanup_signals)];

extern "C" void remove_temp_and_reraise(int sig) {
    if (temp_armed) ::unlink(temp_path);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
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

// Replaces `target` (a regular file, or a name not in use) by a new file
// holding the bytes; `shown` is the path as given, for the messages.
void replace_file(const char* shown, const std::string& target, const std::uint8_t* buf,
                  std::uint64_t len) {
    // An existing target must be one this process may write: replacing it
    // would otherwise get round its permissions.
    struct stat st {};
    bool exists = false;
    if (::stat(target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {  // became something else meanwhile
            write_in_place(shown, buf, len);
            return;
        }
        if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) cannot_open(shown);
        exists = true;
    } else if (errno != ENOENT) {
        cannot_open(shown);
    }

    const std::string dir = dir_of(target);
    // Keep the temporary name within NAME_MAX however long the target's.
    std::string temp = dir + "/." + name_of(target).substr(0, 200) + ".XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) cannot_open(shown);
    arm_temp_cleanup(temp);
    // Removes the temporary file, keeping errno for the message.
    auto abandon = [&] {
        const int saved = errno;
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        disarm_temp_cleanup();
        errno = saved;
    };

    mode_t mode = 0666 & ~current_umask();
    if (exists) {
        // Ownership only as far as this process may give it (as root), and
        // the permission bits after it, since a change of owner clears the
        // set-id bits. Where either cannot be set the file stays the
        // writer's own, with permissions no wider than those asked for.
        if (::fchown(fd, st.st_uid, st.st_gid) != 0) errno = 0;
        mode = st.st_mode & 07777;
    }
    if (::fchmod(fd, mode) != 0) errno = 0;
    // Filesystems without fsync (EINVAL) hold nothing back to flush.
    if (!write_all(fd, buf, len) || (::fsync(fd) != 0 && errno != EINVAL)) {
        abandon();
        die("short write");
    }
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) {
        abandon();
        die("short write");
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        abandon();
        cannot_open(shown);
    }
    disarm_temp_cleanup();
    // Make the rename itself durable; the new file is complete either way.
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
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
    if (S_ISREG(st.st_mode)) {
        std::uint64_t len = 0;
        owned_array<std::uint8_t> buf =
            read_regular(fd, static_cast<std::uint64_t>(st.st_size), &len);
        *out_len = len;
        return buf.release();
    }
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (size < 0 || ::lseek(fd, 0, SEEK_SET) != 0) die("cannot stat input");
    const std::uint64_t n = static_cast<std::uint64_t>(size);
    owned_array<std::uint8_t> buf(alloc_array<std::uint8_t>(n));
    if (read_up_to(fd, buf.get(), n) != n) die("short read");
    *out_len = n;
    return buf.release();
}

void write_file(const char* path, const std::uint8_t* buf, std::uint64_t len) {
    struct stat st;
    if (::stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
        write_in_place(path, buf, len);
        return;
    }
    const output_target t = resolve_target(path);
    if (t.direct) {
        write_in_place(path, buf, len);
        return;
    }
    replace_file(path, t.path, buf, len);
}

}  // namespace bitlex
