// Child-process runner for the command-line tests.
#include "process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

// Runs a built program with posix_spawn, waits for it and hands back its exit status and output
// text, and supplies the small file helpers the tests use around such runs. The run_program
// variants differ only in how they describe the child's input and output; run_captured takes these
// descriptions, has spawn turn them into file actions, waits, then reads the capture files back
// and deletes them. start_program stops after the spawn step. The folders handed out by temp_dir
// are remembered in one registry shared by the whole process.
extern char** environ;

namespace bitlex::test {

namespace {

// Every folder temp_dir made, removed with its contents when the test
// program exits, so that a run of the suite leaves nothing in /tmp.
struct temp_dir_registry {
    std::vector<std::string> dirs;
    ~temp_dir_registry() {
        for (const std::string& d : dirs) {
            // The error_code overload reports failure without throwing a filesystem error, which
            // would end the process if it left this destructor.
            std::error_code ec;
            std::filesystem::remove_all(d, ec);
        }
    }
};

// The local static is built on the first call and destroyed at normal program exit, which is when
// the folders go.
temp_dir_registry& registry() {
    static temp_dir_registry r;
    return r;
}

}  // namespace

// mkdtemp overwrites the six X characters in place, so tmpl holds the real name afterwards; only a
// folder that was made gets registered.
std::string temp_dir() {
    std::string tmpl = "/tmp/bitlex-test-XXXXXX";
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
    registry().dirs.push_back(tmpl);
    return tmpl;
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string read_text(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void write_bytes(const std::string& path, const std::vector<unsigned char>& data) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

std::vector<unsigned char> read_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(f)),
                                      std::istreambuf_iterator<char>());
}

// stat follows symbolic links, so a directory counts as existing and a dangling link does not.
bool file_exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

namespace {

// The child's standard input or output: an open descriptor of the caller
// (dup2), or a path opened with the given flags.
struct stream_source {
    int fd = -1;
    std::string path;
    int flags = 0;
};

// A descriptor takes precedence over a path. The mode 0600 matters only when the flags include
// O_CREAT.
void add_stream(posix_spawn_file_actions_t* fa, int target, const stream_source& s) {
    if (s.fd >= 0)
        posix_spawn_file_actions_adddup2(fa, s.fd, target);
    else
        posix_spawn_file_actions_addopen(fa, target, s.path.c_str(), s.flags, 0600);
}

// Spawns the program with the three streams; returns its process id.
pid_t spawn(const std::string& program, const std::vector<std::string>& args,
            const stream_source& in, const stream_source& out, const stream_source& err,
            int close_in_child = -1) {
    std::string exe = std::string(BITLEX_BIN_DIR) + "/" + program;
    std::vector<char*> argv;
    argv.push_back(exe.data());
    // argv needs writable char pointers, so they point into this copy, which must stay alive and
    // unresized until posix_spawn returns.
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    add_stream(&fa, 0, in);
    // Without this the child would inherit the write end of its own input pipe and never see that
    // input end.
    if (close_in_child >= 0) posix_spawn_file_actions_addclose(&fa, close_in_child);
    add_stream(&fa, 1, out);
    add_stream(&fa, 2, err);
    pid_t pid;
    if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("spawn " + exe);
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// Runs to the end with standard error (and, without a descriptor for it,
// standard output) captured in files.
run_result run_captured(const std::string& program, const std::vector<std::string>& args,
                        const stream_source& in, stream_source out, int close_in_child = -1) {
    static int counter = 0;
    std::string base =
        "/tmp/bitlex-run-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    std::string out_path = base + ".out", err_path = base + ".err";
    // A default stream_source, with fd -1 and an empty path, is the request to capture.
    const bool capture_out = out.fd < 0 && out.path.empty();
    if (capture_out) out = {-1, out_path, O_WRONLY | O_CREAT | O_TRUNC};
    const pid_t pid =
        spawn(program, args, in, out, {-1, err_path, O_WRONLY | O_CREAT | O_TRUNC}, close_in_child);
    // Only run_program with a pipe passes both descriptors. The write end has to be closed before
    // waitpid, or a child reading its input would wait forever.
    if (in.fd >= 0 && close_in_child >= 0) {
        close(in.fd);
        close(close_in_child);
    }
    int ws = 0;
    waitpid(pid, &ws, 0);
    run_result r{WIFEXITED(ws) ? WEXITSTATUS(ws) : -1, capture_out ? read_text(out_path) : "",
                 read_text(err_path)};
    unlink(out_path.c_str());
    unlink(err_path.c_str());
    return r;
}

}  // namespace

run_result run_program(const std::string& program, const std::vector<std::string>& args,
                       bool stdin_pipe, const std::string& stdout_path) {
    stream_source in{-1, "/dev/null", O_RDONLY};
    int pipe_fds[2] = {-1, -1};
    if (stdin_pipe) {
        if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe");
        in = {pipe_fds[0], "", 0};
    }
    stream_source out;
    // There is no O_CREAT, so the file must already exist.
    if (!stdout_path.empty()) out = {-1, stdout_path, O_WRONLY | O_TRUNC};
    return run_captured(program, args, in, out, pipe_fds[1]);
}

run_result run_program_fds(const std::string& program, const std::vector<std::string>& args,
                           int stdin_fd, int stdout_fd) {
    const stream_source in =
        stdin_fd >= 0 ? stream_source{stdin_fd, "", 0} : stream_source{-1, "/dev/null", O_RDONLY};
    return run_captured(program, args, in, {stdout_fd, "", 0});
}

run_result run_program_stdin(const std::string& program, const std::vector<std::string>& args,
                             const std::vector<unsigned char>& input) {
    // Close-on-exec, so that the child holds no write end that would keep
    // its input from ending; a reader that stops early must not kill the
    // test with SIGPIPE.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::signal(SIGPIPE, SIG_IGN);
    // A pipe holds a limited amount, so large input must be written while this thread waits for
    // the child.
    std::thread writer([&input, fd = fds[1]] {
        std::size_t done = 0;
        while (done < input.size()) {
            const ssize_t n = write(fd, input.data() + done, input.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        close(fd);
    });
    run_result r = run_captured(program, args, {fds[0], "", 0}, {});
    // Closed before the join: if the child exited without reading everything, the writer may be
    // blocked in write, and losing the last reader makes that call fail and the loop end.
    close(fds[0]);
    writer.join();
    return r;
}

int start_program(const std::string& program, const std::vector<std::string>& args) {
    const stream_source null_in{-1, "/dev/null", O_RDONLY}, null_out{-1, "/dev/null", O_WRONLY};
    return spawn(program, args, null_in, null_out, null_out);
}

}  // namespace bitlex::test
