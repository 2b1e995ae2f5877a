// Whole-file input and output through the programs: files read to their end
// whatever size they report, directories and devices refused, outputs
// replaced as a whole (permission bits kept less set-user-ID and
// set-group-ID, links followed, nothing left behind, the input intact when a
// full disk stops the write, an output that cannot be created found before
// compressing), outputs that are no regular file written in place, standard
// output written as it stands and checked, a token file never written
// over its input nor a trace over the input or the output, pipes and
// standard streams read and written, and inputs and outputs larger than the coders' buffers
// streamed (mapped input, output written as it is made) with the same
// bytes and the same failures as when they were held whole.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "bitlex/alloc.hpp"
#include "core/coding_options.hpp"
#include "driver/file_io.hpp"
#include "library/coders.hpp"
#include "process.hpp"
#include "test_data.hpp"

namespace bitlex::test {
namespace {

std::set<std::string> names_in(const std::string& dir) {
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") names.insert(n);
        }
        closedir(d);
    }
    return names;
}

mode_t mode_of(const std::string& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

ino_t inode_of(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_ino;
}

class Files : public ::testing::Test {
protected:
    void SetUp() override {
        dir = temp_dir();
        input = dir + "/in";
        write_bytes(input, make_prose(5000));
    }
    std::string dir, input;
};

TEST_F(Files, ProcFilesAreReadToTheirEnd) {
    // /proc files report size 0; their bytes come only from reading.
    const std::string c = dir + "/c", back = dir + "/back";
    ASSERT_EQ(run_program("bitlex-r4", {"-c", "/proc/version", c}).status, 0);
    ASSERT_EQ(run_program("bitlex-r4", {"-d", c, back}).status, 0);
    EXPECT_GT(read_bytes(back).size(), 0u);
    EXPECT_EQ(read_bytes(back), read_bytes("/proc/version"));
    // Longer than the first buffer: the buffer grows.
    std::uint64_t len = 0;
    owned_array<std::uint8_t> maps(read_file("/proc/self/smaps", &len));
    EXPECT_GT(len, 4096u);
    EXPECT_EQ(maps.get()[len - 1], '\n');
}

TEST_F(Files, ADirectoryIsNoInput) {
    const std::string out = dir + "/o";
    const std::vector<std::vector<std::string>> runs = {
        {"-c", dir, out}, {"-d", dir, out}, {"--bench", dir}, {"--tokdump", dir + "/t", dir}};
    for (const auto& args : runs) {
        run_result r = run_program("bitlex-r4", args);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_EQ(r.err, "lexpak: cannot open " + dir + ": Is a directory\n") << args[0];
        EXPECT_EQ(r.out, "");
    }
    EXPECT_FALSE(file_exists(out));
}

TEST_F(Files, OutputIsReplacedWholeWithItsPermissionBits) {
    const std::string out = dir + "/out";
    write_bytes(out, {'o', 'l', 'd'});
    for (mode_t mode : {0640, 0604, 0751}) {
        chmod(out.c_str(), mode);
        ASSERT_EQ(run_program("bitlex-r4", {"-c", input, out}).status, 0);
        EXPECT_EQ(mode_of(out), mode);
        EXPECT_EQ(read_bytes(out).at(0), 'B');
    }
    // A new file gets what a plain create gives: 0666 less the umask.
    const mode_t mask = umask(027);
    run_result r = run_program("bitlex-r4", {"-c", input, dir + "/new"});
    umask(mask);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(mode_of(dir + "/new"), 0640u);
    // Nothing else is left in the directory.
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"in", "out", "new"}));
}

TEST_F(Files, ALinkIsFollowedToTheFileItNames) {
    // out2 -> out1 -> sub/target: the target is replaced, the links stay.
    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
    write_bytes(dir + "/sub/target", {'o', 'l', 'd'});
    chmod((dir + "/sub/target").c_str(), 0600);
    ASSERT_EQ(symlink("sub/target", (dir + "/out1").c_str()), 0);
    ASSERT_EQ(symlink(std::string(dir + "/out1").c_str(), (dir + "/out2").c_str()), 0);
    ASSERT_EQ(run_program("bitlex-r4", {"-c", input, dir + "/out2"}).status, 0);
    struct stat st {};
    ASSERT_EQ(lstat((dir + "/out2").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(lstat((dir + "/out1").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(mode_of(dir + "/sub/target"), 0600u);
    const std::string back = dir + "/back";
    ASSERT_EQ(run_program("bitlex-r4", {"-d", dir + "/sub/target", back}).status, 0);
    EXPECT_EQ(read_bytes(back), read_bytes(input));
    EXPECT_EQ(names_in(dir + "/sub"), (std::set<std::string>{"target"}));
    // A link to a name not in use creates the file it names.
    ASSERT_EQ(symlink("fresh", (dir + "/dangling").c_str()), 0);
    ASSERT_EQ(run_program("bitlex-r4", {"-c", input, dir + "/dangling"}).status, 0);
    ASSERT_EQ(lstat((dir + "/dangling").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read_bytes(dir + "/fresh"), read_bytes(dir + "/sub/target"));
    // A loop of links is refused with the system's message.
    ASSERT_EQ(symlink("loop2", (dir + "/loop1").c_str()), 0);
    ASSERT_EQ(symlink("loop1", (dir + "/loop2").c_str()), 0);
    run_result r = run_program("bitlex-r4", {"--legacy", "-c", input, dir + "/loop1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "lexpak: cannot open " + dir + "/loop1: Too many levels of symbolic links\n");
}

TEST_F(Files, OutputsThatAreNoRegularFileAreWrittenInPlace) {
    EXPECT_EQ(run_program("bitlex-r4", {"-c", input, "/dev/null"}).status, 0);
    // /dev/stdout names the open file: its inode stays, and it holds the
    // container.
    const std::string captured = dir + "/captured";
    write_bytes(captured, {});
    const ino_t before = inode_of(captured);
    run_result r =
        run_program("bitlex-r4", {"--legacy", "-c", input, "/dev/stdout"}, false, captured);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(inode_of(captured), before);
    const std::string back = dir + "/back";
    ASSERT_EQ(run_program("bitlex-r4", {"-d", captured, back}).status, 0);
    EXPECT_EQ(read_bytes(back), read_bytes(input));
}

// A descriptor opened as a shell redirection opens it, closed with the test.
struct redirection {
    int fd;
    redirection(const std::string& path, int flags) : fd(open(path.c_str(), flags, 0644)) {}
    ~redirection() {
        if (fd >= 0) close(fd);
    }
};

bytes concat(std::initializer_list<bytes> parts) {
    bytes all;
    for (const bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST_F(Files, StandardOutputIsWrittenAsItStands) {
    // Under ">> log" every name of descriptor 1 appends to the log: nothing
    // is truncated or replaced.
    const std::string c = dir + "/c", log = dir + "/log";
    ASSERT_EQ(run_program("bitlex-r4", {"-c", input, c}).status, 0);
    const bytes text = read_bytes(input), container = read_bytes(c);
    write_bytes(log, {'L', 'O', 'G', '\n'});
    bytes want = read_bytes(log);
    const ino_t before = inode_of(log);
    {
        redirection append(log, O_WRONLY | O_APPEND);
        ASSERT_GE(append.fd, 0);
        for (const std::string& name : {std::string("/dev/stdout"), std::string("/dev/fd/1"),
                                        std::string("/proc/self/fd/1"), log}) {
            run_result r = run_program_fds("bitlex-r4", {"-d", c, name}, -1, append.fd);
            EXPECT_EQ(r.status, 0) << name << ": " << r.err;
            want = concat({want, text});
        }
        // -c claims its output before compressing: the same container lands
        // after what the log held.
        run_result r = run_program_fds("bitlex-r4", {"-c", input, "/dev/stdout"}, -1, append.fd);
        EXPECT_EQ(r.status, 0) << r.err;
        want = concat({want, container});
    }
    EXPECT_EQ(read_bytes(log), want);
    EXPECT_EQ(inode_of(log), before);

    // Two runs into one "> both": each writes at the offset the last left.
    const std::string c2 = dir + "/c2", both = dir + "/both";
    const bytes text2 = make_source(3000);
    write_bytes(dir + "/in2", text2);
    ASSERT_EQ(run_program("bitlex-r4", {"--ans", "-c", dir + "/in2", c2}).status, 0);
    {
        redirection truncate(both, O_WRONLY | O_CREAT | O_TRUNC);
        ASSERT_GE(truncate.fd, 0);
        EXPECT_EQ(run_program_fds("bitlex-r4", {"-d", c, "/dev/stdout"}, -1, truncate.fd).status,
                  0);
        EXPECT_EQ(run_program_fds("bitlex-r4", {"-d", c2, "/dev/stdout"}, -1, truncate.fd).status,
                  0);
    }
    EXPECT_EQ(read_bytes(both), concat({text, text2}));

    // A token file on standard output comes before the report, after what
    // the log held.
    const std::string tokens = dir + "/tokens";
    run_result dump = run_program("bitlex-r4", {"--tokdump", tokens, input});
    ASSERT_EQ(dump.status, 0);
    write_bytes(log, {'L', 'O', 'G', '\n'});
    {
        redirection append(log, O_WRONLY | O_APPEND);
        run_result r =
            run_program_fds("bitlex-r4", {"--tokdump", "/dev/stdout", input}, -1, append.fd);
        EXPECT_EQ(r.status, 0) << r.err;
    }
    EXPECT_EQ(read_bytes(log),
              concat({from_string("LOG\n"), read_bytes(tokens), from_string(dump.out)}));
}

TEST_F(Files, OnlyARegularFileIsInput) {
    const std::string out = dir + "/o", tokens = dir + "/t";
    for (const std::string device : {"/dev/zero", "/dev/null", "/dev/urandom"}) {
        const std::vector<std::vector<std::string>> runs = {{"-c", device, out},
                                                            {"-d", device, out},
                                                            {"--bench", device},
                                                            {"--tokdump", tokens, device}};
        for (const auto& args : runs) {
            run_result r = run_program("bitlex-r4", args);
            EXPECT_EQ(r.status, 1) << args[0] << " " << device;
            EXPECT_EQ(r.err, "bitlex: " + device + ": not a regular file\n") << args[0];
            EXPECT_EQ(r.out, "");
        }
    }
    EXPECT_FALSE(file_exists(out));
    EXPECT_FALSE(file_exists(tokens));

    // /dev/stdin is what descriptor 0 is: a device is refused, a regular
    // file is read.
    redirection zero("/dev/zero", O_RDONLY);
    run_result r = run_program_fds("bitlex-r4", {"-c", "/dev/stdin", out}, zero.fd, -1);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "bitlex: /dev/stdin: not a regular file\n");
    EXPECT_FALSE(file_exists(out));
    redirection file(input, O_RDONLY);
    ASSERT_EQ(run_program_fds("bitlex-r4", {"-c", "/dev/stdin", out}, file.fd, -1).status, 0);
    ASSERT_EQ(run_program("bitlex-r4", {"-d", out, dir + "/back"}).status, 0);
    EXPECT_EQ(read_bytes(dir + "/back"), read_bytes(input));
}

TEST_F(Files, NoPathOfARunReplacesAnother) {
    // in <- soft, hard; out <- outsoft, outhard; dangling -> new (not there).
    const std::string out = dir + "/out";
    write_bytes(out, {'o', 'l', 'd'});
    ASSERT_EQ(symlink("in", (dir + "/soft").c_str()), 0);
    ASSERT_EQ(link(input.c_str(), (dir + "/hard").c_str()), 0);
    ASSERT_EQ(symlink("out", (dir + "/outsoft").c_str()), 0);
    ASSERT_EQ(link(out.c_str(), (dir + "/outhard").c_str()), 0);
    ASSERT_EQ(symlink("new", (dir + "/dangling").c_str()), 0);
    const bytes text = read_bytes(input), old = read_bytes(out);
    const std::set<std::string> files = names_in(dir);
    struct alias_case {
        std::vector<std::string> args;  // D/ stands for the test's folder
        std::string message;            // after "bitlex: "
    };
    const alias_case cases[] = {
        // The token file and the input: the same path, another spelling, a
        // symbolic link either way round, a hard link.
        {{"--tokdump", "D/in", "D/in"}, "D/in: the token file would replace the input D/in"},
        {{"--tokdump", "D/./in", "D/in"}, "D/./in: the token file would replace the input D/in"},
        {{"--tokdump", "D/soft", "D/in"}, "D/soft: the token file would replace the input D/in"},
        {{"--tokdump", "D/in", "D/soft"}, "D/in: the token file would replace the input D/soft"},
        {{"--tokdump", "D/hard", "D/in"}, "D/hard: the token file would replace the input D/in"},
        // The trace file and the input, with -c and --bench.
        {{"--trace", "D/in", "-c", "D/in", "D/out"},
         "D/in: the trace file would replace the input D/in"},
        {{"--trace", "D/hard", "--bench", "D/soft"},
         "D/hard: the trace file would replace the input D/soft"},
        // The trace file and the output, also one not written yet and the
        // standard output under two names.
        {{"-c", "--trace", "D/out", "D/in", "D/out"},
         "D/out: the trace file would replace the output D/out"},
        {{"-c", "--trace", "D/outsoft", "D/in", "D/out"},
         "D/outsoft: the trace file would replace the output D/out"},
        {{"-c", "--trace", "D/outhard", "D/in", "D/outsoft"},
         "D/outhard: the trace file would replace the output D/outsoft"},
        {{"-c", "--trace", "D/./new", "D/in", "D/new"},
         "D/./new: the trace file would replace the output D/new"},
        {{"-c", "--trace", "D/dangling", "D/in", "D/new"},
         "D/dangling: the trace file would replace the output D/new"},
        {{"-c", "--trace", "-", "D/in", "-"}, "-: the trace file would replace the output -"},
        {{"-c", "--trace", "/dev/stdout", "D/in", "-"},
         "/dev/stdout: the trace file would replace the output -"},
    };
    const auto in_dir = [&](std::string a) {
        if (a.rfind("D/", 0) == 0) a = dir + a.substr(1);
        return a;
    };
    for (const alias_case& c : cases) {
        std::vector<std::string> args;
        std::string line;
        for (const std::string& a : c.args) {
            args.push_back(in_dir(a));
            line += a + " ";
        }
        std::string message = c.message;
        // Past each folder put in: the folder's own name may hold "D/".
        for (std::size_t at = 0; (at = message.find("D/", at)) != std::string::npos;
             at += dir.size())
            message.replace(at, 1, dir);
        const run_result r = run_program("bitlex-r4", args);
        EXPECT_EQ(r.status, 1) << line;
        EXPECT_EQ(r.err, "bitlex: " + message + "\n") << line;
        EXPECT_EQ(r.out, "") << line;
        EXPECT_EQ(read_bytes(input), text) << line;
        EXPECT_EQ(read_bytes(out), old) << line;
        EXPECT_EQ(names_in(dir), files) << line;
    }
    // In place, -c and -d still turn the file into its container and back,
    // also through a link; a trace beside them is written.
    ASSERT_EQ(run_program("bitlex-r4", {"-c", input, input}).status, 0);
    EXPECT_NE(read_bytes(input), text);
    ASSERT_EQ(run_program("bitlex-r4", {"-d", dir + "/soft", input}).status, 0);
    EXPECT_EQ(read_bytes(input), text);
    ASSERT_EQ(run_program("bitlex-r4", {"-c", "--trace", dir + "/t", input, out}).status, 0);
    EXPECT_EQ(read_text(dir + "/t").substr(0, 7), "offset,");
}

TEST_F(Files, PipesAndStandardStreams) {
    const std::string c = dir + "/c", from_pipe = dir + "/from_pipe";
    // Larger than a pipe's buffer, so that it is read to its end.
    const bytes text = make_prose(300000);
    write_bytes(input, text);
    ASSERT_EQ(run_program("bitlex-r4", {"-c", input, c}).status, 0);
    const bytes container = read_bytes(c);
    ASSERT_EQ(run_program("bitlex-r4", {"--tokdump", dir + "/t", input}).status, 0);
    const bytes tokens = read_bytes(dir + "/t");

    // "-" and /dev/stdin as a pipe: -c, -d, --bench, --tokdump, --info.
    for (const std::string name : {"-", "/dev/stdin"}) {
        run_result r = run_program_stdin("bitlex-r4", {"-c", name, from_pipe}, text);
        ASSERT_EQ(r.status, 0) << name << r.err;
        EXPECT_EQ(read_bytes(from_pipe), container) << name;
        r = run_program_stdin("bitlex-r4", {"-d", name, from_pipe}, container);
        ASSERT_EQ(r.status, 0) << name << r.err;
        EXPECT_EQ(read_bytes(from_pipe), text) << name;
        r = run_program_stdin("bitlex-r4", {"--bench", name}, text);
        EXPECT_EQ(r.status, 0) << name << r.err;
        EXPECT_EQ(r.out.substr(0, 7 + name.size()), "file: " + name + "\n");
        r = run_program_stdin("bitlex-r4", {"--info", name}, container);
        EXPECT_EQ(r.status, 0) << name << r.err;
        EXPECT_NE(r.out.find("input_bytes: 300000\n"), std::string::npos) << r.out;
    }
    // Tokens to standard output from standard input: two streams, no clash.
    run_result r = run_program_stdin("bitlex-r4", {"--tokdump", "-", "-"}, text);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(bytes(r.out.begin(), r.out.begin() + static_cast<long>(tokens.size())), tokens);

    // A FIFO by its path.
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
        const int fd = open(fifo.c_str(), O_WRONLY);
        for (std::size_t done = 0; fd >= 0 && done < text.size();) {
            const ssize_t n = write(fd, text.data() + done, text.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        close(fd);
    });
    r = run_program("bitlex-r4", {"-c", fifo, from_pipe});
    writer.join();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_bytes(from_pipe), container);

    // "-" as the output is standard output.
    r = run_program("bitlex-r4", {"-d", c, "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(bytes(r.out.begin(), r.out.end()), text);
    r = run_program("bitlex-r4", {"-c", input, "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(bytes(r.out.begin(), r.out.end()), container);
    // A failed run writes nothing there.
    write_bytes(dir + "/bad", {'B', 'L', 'X', 'H', 1});
    r = run_program("bitlex-r4", {"-d", dir + "/bad", "-"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
}

TEST_F(Files, EverythingAfterTwoDashesIsAPath) {
    // Run from the test's folder so that a name can begin with "-".
    const std::string here = std::filesystem::current_path();
    ASSERT_EQ(chdir(dir.c_str()), 0);
    write_bytes("-x", make_prose(2000));
    const run_result r = run_program("bitlex-r4", {"-c", "--", "-x", "--help"});
    const run_result back = run_program("bitlex-r4", {"-d", "--", "--help", "-y"});
    const bytes x = read_bytes("-x"), y = read_bytes("-y");
    ASSERT_EQ(chdir(here.c_str()), 0);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(y, x);
}

TEST_F(Files, AReplacedOutputDropsItsSetIdBits) {
    const std::string out = dir + "/out";
    write_bytes(out, {'o', 'l', 'd'});
    for (mode_t mode : {04755, 02750, 06711, 04600}) {
        chmod(out.c_str(), mode);
        if (mode_of(out) != mode) continue;  // a group this user is not in
        ASSERT_EQ(run_program("bitlex-r4", {"-c", input, out}).status, 0);
        EXPECT_EQ(mode_of(out), mode & 01777) << std::oct << mode;
        EXPECT_EQ(read_bytes(out).at(0), 'B');
    }
}

TEST_F(Files, AnotherUsersSetIdFileKeepsItsOwnerNotItsSetIdBits) {
    if (geteuid() != 0) GTEST_SKIP() << "replacing another user's file needs root";
    const std::string out = dir + "/out";
    write_bytes(out, {'o', 'l', 'd'});
    ASSERT_EQ(chown(out.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(out.c_str(), 06755), 0);
    ASSERT_EQ(run_program("bitlex-r4", {"-c", input, out}).status, 0);
    struct stat st {};
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST_F(Files, AnInterruptedCompressionLeavesNoTemporaryFile) {
    // The temporary output exists while the input is compressed; SIGTERM
    // then removes it and leaves the old output as it was.
    const std::string big = dir + "/big", out = dir + "/out";
    write_bytes(big, make_prose(4 << 20));
    write_bytes(out, {'o', 'l', 'd'});
    const pid_t pid = start_program("bitlex-r4", {"-c", big, out});
    bool seen = false;
    for (int i = 0; i < 5000 && !seen; ++i) {
        seen = names_in(dir).size() > 3;
        if (!seen) usleep(1000);
    }
    usleep(20000);  // past the handlers' installation, long before the end
    kill(pid, SIGTERM);
    int ws = 0;
    waitpid(pid, &ws, 0);
    EXPECT_TRUE(seen);
    EXPECT_TRUE(WIFSIGNALED(ws) && WTERMSIG(ws) == SIGTERM) << ws;
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"in", "big", "out"}));
    EXPECT_EQ(read_text(out), "old");
}

TEST_F(Files, AFullStandardOutputIsAShortWrite) {
    const std::string c = dir + "/c";
    ASSERT_EQ(run_program("bitlex-r4", {"-c", input, c}).status, 0);
    const std::vector<std::vector<std::string>> runs = {{"--bench", input},
                                                        {"--ans", "--check", "--bench", input},
                                                        {"--tokdump", dir + "/t", input},
                                                        {"--tokdump", "/dev/stdout", input},
                                                        {"-d", c, "/dev/stdout"},
                                                        {"--legacy", "-c", input, "/dev/fd/1"}};
    for (const auto& args : runs) {
        run_result r = run_program("bitlex-r4", args, false, "/dev/full");
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_EQ(r.err, "bitlex: short write\n") << args[0];
    }
}

// Fills a filesystem until a write fails, then frees `room` bytes.
void fill_leaving(const std::string& path, std::size_t room) {
    std::ofstream f(path, std::ios::binary);
    const std::string block(4096, 'x');
    std::size_t written = 0;
    while (f.write(block.data(), static_cast<std::streamsize>(block.size())) && f.flush())
        written += block.size();
    f.close();
    EXPECT_EQ(truncate(path.c_str(), static_cast<off_t>(written > room ? written - room : 0)), 0);
}

// A tmpfs of 64 KiB, mounted for one test (root only) and unmounted on every
// way out.
struct small_tmpfs {
    std::string dir;
    bool mounted = false;
    explicit small_tmpfs(unsigned long flags = 0) : dir(temp_dir()) {
        mounted = mount("tmpfs", dir.c_str(), "tmpfs", flags, "size=64k,mode=0755") == 0;
    }
    ~small_tmpfs() {
        if (mounted) umount2(dir.c_str(), MNT_DETACH);
        rmdir(dir.c_str());
    }
};

TEST(FullFilesystem, InPlaceFailsAndKeepsTheInput) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    small_tmpfs fs;
    if (!fs.mounted) GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    const std::string f = fs.dir + "/f", filler = fs.dir + "/filler";

    // -c: a container of 12 KiB of random bytes, one free page.
    const bytes noise = make_random(12 * 1024, 9);
    write_bytes(f, noise);
    fill_leaving(filler, 4096);
    run_result r = run_program("bitlex-r4", {"-c", f, f});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("bitlex: short write\n"), std::string::npos) << r.err;
    EXPECT_EQ(read_bytes(f), noise);
    EXPECT_EQ(names_in(fs.dir), (std::set<std::string>{"f", "filler"}));

    // -d: 40 KB of prose from a small container, one free page.
    unlink(filler.c_str());
    unlink(f.c_str());
    const std::string prose = fs.dir + "/prose";
    write_bytes(prose, make_prose(40000));
    ASSERT_EQ(run_program("bitlex-r4", {"-c", prose, f}).status, 0);
    unlink(prose.c_str());
    const bytes container = read_bytes(f);
    fill_leaving(filler, 4096);
    r = run_program("bitlex-r4", {"-d", f, f});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "bitlex: short write\n");
    EXPECT_EQ(read_bytes(f), container);
    EXPECT_EQ(names_in(fs.dir), (std::set<std::string>{"f", "filler"}));
}

TEST(UncreatableOutput, FailsBeforeCompressing) {
    // The Huffman writer's note line would come first had the input been
    // compressed.
    const std::string dir = temp_dir(), input = dir + "/in";
    write_bytes(input, make_prose(5000));
    const std::string missing = dir + "/no/such/dir/o";
    run_result r = run_program("bitlex-r4", {"-c", input, missing});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "lexpak: cannot open " + missing + ": No such file or directory\n");

    // A read-only folder; root, who may write into any folder, gets a
    // read-only file system.
    if (geteuid() == 0) {
        small_tmpfs fs(MS_RDONLY);
        if (!fs.mounted) GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
        r = run_program("bitlex-r4", {"-c", input, fs.dir + "/o"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "lexpak: cannot open " + fs.dir + "/o: Read-only file system\n");
    } else {
        const std::string ro = dir + "/ro";
        ASSERT_EQ(mkdir(ro.c_str(), 0555), 0);
        r = run_program("bitlex-r4", {"-c", input, ro + "/o"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "lexpak: cannot open " + ro + "/o: Permission denied\n");
        EXPECT_EQ(names_in(ro), std::set<std::string>{});
    }
}

// An input past the mapping threshold whose output passes several drains
// of the readers' bounded buffers: 1.5 MB of prose and random bytes.
bytes large_input() {
    const bytes prose = make_prose(1000000, 5), noise = make_random(500000, 6);
    return concat({prose, noise});
}

TEST(Streaming, ContainersAndOutputsAreThoseMadeInMemory) {
    const std::string dir = temp_dir(), in = dir + "/in", c = dir + "/c", back = dir + "/back";
    const bytes original = large_input();
    write_bytes(in, original);
    struct set {
        std::vector<std::string> args;
        coding_options options;
    };
    const set sets[] = {
        {{}, {}},
        {{"--ans"}, {.ent = entropy_stage::ans}},
        {{"--legacy", "--reset", "-w", "12"},
         {.width = 12, .reset = 1, .ent = entropy_stage::legacy}},
        {{"--lit", "16", "--minrun", "8", "--learn", "1"}, {.lit = 16, .minrun = 8, .learn = 1}},
        {{"--check", "--ans"}, {.ent = entropy_stage::ans, .check = true}},
    };
    for (const set& s : sets) {
        std::vector<std::string> args = s.args;
        args.insert(args.end(), {"-c", in, c});
        ASSERT_EQ(run_program("bitlex-r4f", args).status, 0) << args[0];
        const auto [check, params] = check_options<profile_r4f>(s.options);
        ASSERT_TRUE(check.ok());
        const written_container<profile_r4f> w =
            run_writer(s.options.ent, s.options.check, original.data(), original.size(), params);
        EXPECT_EQ(read_bytes(c), bytes(w.data(), w.data() + w.len)) << args[0];
        ASSERT_EQ(run_program("bitlex-r4f", {"-d", c, back}).status, 0) << args[0];
        EXPECT_EQ(read_bytes(back), original) << args[0];
        // Standard output gets the same bytes, held until the end.
        const run_result r = run_program("bitlex-r4", {"-d", c, "/dev/stdout"});
        ASSERT_EQ(r.status, 0);
        EXPECT_TRUE(r.out == std::string(original.begin(), original.end())) << args[0];
    }
}

TEST(Streaming, AFailedDecodingLeavesNoOutput) {
    const std::string dir = temp_dir(), in = dir + "/in", c = dir + "/c", out = dir + "/out";
    write_bytes(in, large_input());
    ASSERT_EQ(run_program("bitlex-r4f", {"--check", "-c", in, c}).status, 0);
    bytes container = read_bytes(c);
    // The hash is known wrong only once every byte has gone to the output.
    container[4] ^= 1;
    write_bytes(c, container);
    write_bytes(out, {'o', 'l', 'd'});
    for (const std::string& target : {out, std::string("/dev/stdout")}) {
        const run_result r = run_program("bitlex-r4", {"-d", c, target});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "bitlex: decompression failed (checksum mismatch)\n");
        EXPECT_EQ(r.out, "");
    }
    // A cut container is refused after most of it has been decoded.
    container[4] ^= 1;
    container.resize(container.size() - 1000);
    write_bytes(c, container);
    run_result r = run_program("bitlex-r4", {"-d", c, out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "bitlex: decompression failed (corrupt input)\n");
    EXPECT_EQ(read_bytes(out), (bytes{'o', 'l', 'd'}));
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"in", "c", "out"}));
    // -d judges its input before its output: a corrupt input is reported as
    // such even when the output cannot be created.
    const std::string missing = dir + "/no/such/dir/o";
    r = run_program("bitlex-r4", {"-d", c, missing});
    EXPECT_EQ(r.err, "bitlex: decompression failed (corrupt input)\n");
    ASSERT_EQ(run_program("bitlex-r4f", {"-c", in, c}).status, 0);
    r = run_program("bitlex-r4", {"-d", c, missing});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "lexpak: cannot open " + missing + ": No such file or directory\n");
}

}  // namespace
}  // namespace bitlex::test
