// Round trip of one file through libbitlex: compresses it with round 4
// (prefix tables, literal runs of at least 4 bytes below 6-bit matches, the
// rANS stage), reads the container back and compares, then prints the sizes
// and what the container's header says.
//
//   bitlex_roundtrip FILE
#include <bitlex/bitlex.hpp>

#include <cstdio>
#include <fstream>
#include <iterator>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bitlex_roundtrip FILE\n");
        return 2;
    }
    std::ifstream f(argv[1], std::ios::binary);
    const bitlex::byte_vector data{std::istreambuf_iterator<char>(f),
                                   std::istreambuf_iterator<char>()};
    if (!f.eof() && f.fail()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }

    bitlex::coding_options options;
    options.lit = 6;
    options.minrun = 4;
    options.ent = bitlex::entropy_stage::ans;
    try {
        const bitlex::byte_vector packed = bitlex::compress(data, bitlex::profile_r4f, options);
        const bitlex::byte_vector back = bitlex::decompress(packed);
        if (back != data) {
            std::fprintf(stderr, "round trip differs\n");
            return 1;
        }
        const bitlex::container_info info = bitlex::info(packed);
        std::printf("input_bytes: %zu\noutput_bytes: %zu\ntokens: %llu\nwidth: %d\n", data.size(),
                    packed.size(), static_cast<unsigned long long>(info.tokens),
                    info.options.width);
    } catch (const bitlex::error& e) {
        std::fprintf(stderr, "bitlex: %s\n", e.what());
        return 1;
    }
    return 0;
}
