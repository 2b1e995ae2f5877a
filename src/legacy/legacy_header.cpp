// The legacy header's writer and reader: one loop each over the layout's
// field list, then the reader's checks of what the fields claim.
#include "legacy/legacy_header.hpp"

#include <cstring>

#include "core/header_slots.hpp"
#include "legacy/legacy_format.hpp"

namespace bitlex {

void write_legacy_header(std::uint8_t* dst, const coding_options& o, std::uint64_t nbits) {
    namespace lf = legacy_format;
    std::memcpy(dst, lf::magic, lf::magic_bytes);
    header_values v;
    v.options = o;
    v.figure(header_item::input_bits) = nbits;
    write_header_slots(dst + lf::magic_bytes, lf::header_list, 0, v);
}

coding_options legacy_options(const legacy_header& h) {
    coding_options o;
    o.width = h.width;
    o.lmax = h.lmax;
    o.comp = h.comp;
    o.var = h.var;
    o.reset = h.reset;
    o.ent = entropy_stage::legacy;
    return o;
}

decode_status read_legacy_header(const std::uint8_t* data, std::uint64_t len, legacy_header& h) {
    namespace lf = legacy_format;
    using enum decode_status;
    for (std::uint64_t i = 0; i < sizeof lf::magic && i < len; ++i)
        if (data[i] != lf::magic[i]) return refuse(bad_magic);
    if (len < lf::header_bytes) return refuse(truncated);
    header_values v;
    read_header_slots(data + lf::magic_bytes, lf::header_list, 0, v);
    if (!header_slots_pass(lf::header_list, 0, v.options, read_rule::in_range))
        return refuse(bad_header);
    const coding_options& o = v.options;
    h.width = o.width;
    h.lmax = o.lmax;
    h.comp = o.comp != 0;
    h.var = o.var != 0;
    h.reset = o.reset != 0;
    h.nbits = v.figure(header_item::input_bits);
    if (h.nbits % 8 != 0) return refuse(bad_header);  // a writer stores whole bytes
    // Every code takes at least one bit and gives at most lmax: a length
    // beyond what the codes after the header can give (a damaged size) is
    // refused before the output is reserved, as the codes would be once read
    // to their end.
    const std::uint64_t code_bytes = len - lf::header_bytes;
    const std::uint64_t lmax_bits = static_cast<std::uint64_t>(h.lmax);
    if (code_bytes <= UINT64_MAX / 8 / lmax_bits && h.nbits > code_bytes * 8 * lmax_bits)
        return refuse(truncated);
    return ok;
}

}  // namespace bitlex
