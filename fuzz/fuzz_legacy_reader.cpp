// Fuzz target: the legacy reader (decompress_mem) on arbitrary bytes, in all
// five programs. It either decodes ceil(nbits / 8) bytes and reports the
// header's settings, or fails cleanly; the five programs agree.
#include <array>

#include "fuzz_support.hpp"

using namespace bitlex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!fuzz::within_budget(data, size)) return -1;
    std::array<fuzz::read_result, fuzz::profile_count> r;
    fuzz::for_each_profile([&]<round_profile P>(int i) {
        int width = -1, lmax = -1, comp = -1, var = -1, reset = -1;
        auto reader = [&](const std::uint8_t* d, std::uint64_t n, std::uint8_t** out,
                          std::uint64_t* out_len) {
            return decompress_mem<P>(d, n, out, out_len, &width, &lmax, &comp, &var, &reset);
        };
        r[i] = fuzz::run_reader(reader, data, size);
        if (!r[i].ok) return;
        fuzz::check(width == data[4] && lmax == static_cast<int>(load_le(data + 6, 2)),
                    "legacy header values misreported");
        fuzz::check(
            comp == (data[5] & 1) && var == ((data[5] >> 1) & 1) && reset == ((data[5] >> 2) & 1),
            "legacy flags misreported");
    });
    fuzz::check_profiles_agree(data, size, r);
    return 0;
}
