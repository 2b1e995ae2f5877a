// Child-process runner for the command-line tests.
#include "process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace bitlex::test {

std::string temp_dir() {
    std::string tmpl = "/tmp/bitlex-test-XXXXXX";
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
    return tmpl;
}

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

bool file_exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

run_result run_program(const std::string& program, const std::vector<std::string>& args,
                       bool stdin_pipe, const std::string& stdout_path) {
    static int counter = 0;
    std::string base =
        "/tmp/bitlex-run-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    std::string out_path = base + ".out", err_path = base + ".err";
    std::string exe = std::string(BITLEX_BIN_DIR) + "/" + program;
    std::vector<char*> argv;
    argv.push_back(exe.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    int pipe_fds[2] = {-1, -1};
    if (stdin_pipe) {
        if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_adddup2(&fa, pipe_fds[0], 0);
        posix_spawn_file_actions_addclose(&fa, pipe_fds[1]);
    } else {
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    }
    if (stdout_path.empty())
        posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
    else
        posix_spawn_file_actions_addopen(&fa, 1, stdout_path.c_str(), O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid;
    if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("spawn " + exe);
    posix_spawn_file_actions_destroy(&fa);
    if (stdin_pipe) {
        close(pipe_fds[0]);
        close(pipe_fds[1]);
    }
    int ws = 0;
    waitpid(pid, &ws, 0);
    run_result r{WIFEXITED(ws) ? WEXITSTATUS(ws) : -1, read_text(out_path), read_text(err_path)};
    unlink(out_path.c_str());
    unlink(err_path.c_str());
    return r;
}

}  // namespace bitlex::test
