// read_file / write_file: one open, one request, one close per file.
#include "driver/file_io.hpp"

#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/alloc.hpp"
#include "driver/fatal.hpp"

namespace bitlex {

namespace {

[[noreturn]] void cannot_open(const char* path) {
    std::fprintf(stderr, "lexpak: cannot open %s: %s\n", path, std::strerror(errno));
    std::exit(1);
}

}  // namespace

std::uint8_t* read_file(const char* path, std::uint64_t* out_len) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) cannot_open(path);
    off_t size = -1;
    if (fseeko(f, 0, SEEK_END) == 0) size = ftello(f);
    if (size < 0) {
        std::fclose(f);
        die("cannot stat input");
    }
    if (fseeko(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        die("cannot stat input");
    }
    std::uint64_t n = static_cast<std::uint64_t>(size);
    std::uint8_t* buf = alloc_array<std::uint8_t>(n);
    if (n > 0 && std::fread(buf, 1, static_cast<std::size_t>(n), f) != n) {
        std::fclose(f);
        die("short read");
    }
    std::fclose(f);
    *out_len = n;
    return buf;
}

void write_file(const char* path, const std::uint8_t* buf, std::uint64_t len) {
    std::FILE* f = std::fopen(path, "wb");
    if (!f) cannot_open(path);
    if (len > 0 && std::fwrite(buf, 1, static_cast<std::size_t>(len), f) != len) {
        std::fclose(f);
        die("short write");
    }
    // Buffered bytes reach the file only here: a full disk shows up as a
    // failed close, which must not pass for a complete file.
    if (std::fclose(f) != 0) die("short write");
}

}  // namespace bitlex
