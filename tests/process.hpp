// Runs one of the built programs as a child process and captures its exit
// status, standard output and standard error.
#pragma once

#include <string>
#include <vector>

namespace bitlex::test {

struct run_result {
    int status;  // exit status, or -1 when the child did not exit normally
    std::string out;
    std::string err;
};

// program: "bitlex-r1" .. "bitlex-r4f"; args: the arguments after the name.
// With stdin_pipe the child's standard input is an empty pipe, else /dev/null.
// With stdout_path the child's standard output is that file, opened for
// writing as it is (truncated when it is a regular file), and `out` stays
// empty.
run_result run_program(const std::string& program, const std::vector<std::string>& args,
                       bool stdin_pipe = false, const std::string& stdout_path = "");

// As run_program, with open descriptors of the caller as the child's
// standard input and output (as they stand: offset, O_APPEND). -1 for
// either: /dev/null as input, standard output captured in `out`.
run_result run_program_fds(const std::string& program, const std::vector<std::string>& args,
                           int stdin_fd, int stdout_fd);

// As run_program, with standard input a pipe that another thread fills with
// `input` and then closes, so that the program reads it to its end.
run_result run_program_stdin(const std::string& program, const std::vector<std::string>& args,
                             const std::vector<unsigned char>& input);

// Starts the program with its standard streams on /dev/null and returns its
// process id, for a test that signals it; the caller waits for it.
int start_program(const std::string& program, const std::vector<std::string>& args);

// A fresh empty directory for one test's files.
std::string temp_dir();

std::string read_text(const std::string& path);
void write_bytes(const std::string& path, const std::vector<unsigned char>& data);
std::vector<unsigned char> read_bytes(const std::string& path);
bool file_exists(const std::string& path);

}  // namespace bitlex::test
