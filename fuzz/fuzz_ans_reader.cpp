// Fuzz target: the ANS container reader (decompress_ans_mem) on arbitrary
// bytes, in all five programs. It either decodes ceil(input_bits / 8) bytes
// or fails cleanly; the programs agree as their rounds require.
#include <array>

#include "fuzz_support.hpp"

using namespace bitlex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::array<fuzz::read_result, fuzz::profile_count> r;
    fuzz::for_each_profile([&]<round_profile P>(int i) {
        r[i] = fuzz::run_reader(decompress_ans_mem<P>, data, size);
    });
    fuzz::check_profiles_agree(data, size, r);
    return 0;
}
