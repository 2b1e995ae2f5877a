// Fuzz target: the legacy reader (decompress_mem) on arbitrary bytes, in all
// five programs. It either decodes ceil(nbits / 8) bytes, its header read
// as it stands, or fails cleanly; the five programs agree.
#include <array>

#include "fuzz_support.hpp"

using namespace bitlex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::array<fuzz::read_result, fuzz::profile_count> r;
    fuzz::for_each_profile([&]<round_profile P>(int i) {
        r[i] = fuzz::run_reader(decompress_mem<P>, data, size);
        if (!r[i].ok) return;
        legacy_header h;
        fuzz::check(read_legacy_header(data, size, h) == decode_status::ok,
                    "a legacy container decoded whose header is refused");
        fuzz::check(h.width == data[4] && h.lmax == static_cast<int>(load_le(data + 6, 2)),
                    "legacy header values misreported");
        fuzz::check(h.comp == (data[5] & 1) && h.var == ((data[5] >> 1) & 1) &&
                        h.reset == ((data[5] >> 2) & 1),
                    "legacy flags misreported");
    });
    fuzz::check_profiles_agree(data, size, r);
    return 0;
}
