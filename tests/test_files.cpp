// Whole-file input and output through the programs: files read to their end
// whatever size they report, directories refused, outputs replaced as a
// whole (permission bits kept, links followed, nothing left behind, the
// input intact when a full disk stops the write), outputs that are no
// regular file written in place, and standard output checked.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <string>

#include "core/alloc.hpp"
#include "driver/file_io.hpp"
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

TEST_F(Files, AFullStandardOutputIsAShortWrite) {
    const std::vector<std::vector<std::string>> runs = {{"--bench", input},
                                                        {"--ans", "--check", "--bench", input},
                                                        {"--tokdump", dir + "/t", input}};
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
    truncate(path.c_str(), static_cast<off_t>(written > room ? written - room : 0));
}

// A tmpfs of 64 KiB, mounted for one test (root only) and unmounted on every
// way out.
struct small_tmpfs {
    std::string dir;
    bool mounted = false;
    small_tmpfs() : dir(temp_dir()) {
        mounted = mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k,mode=0755") == 0;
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

}  // namespace
}  // namespace bitlex::test
