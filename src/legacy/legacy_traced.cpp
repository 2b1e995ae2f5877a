// The traced legacy writer (legacy_writer.hpp), in a unit of its own.
#include "legacy/legacy_writer.hpp"

namespace bitlex {

// Hands the caller's arguments unchanged to the legacy writer's loop, with the step recorder's
// calls compiled in.
template <round_profile P>
written_container<P> compress_mem_traced(const std::uint8_t* data, std::uint64_t len,
                                         const codec_params<P>& params, progress_meter* meter,
                                         parse_trace* trace, const byte_sink* out) {
    return legacy_writer::write<P, true>(data, len, params, meter, trace, out);
}

#define BITLEX_INSTANTIATE(P)                                                                     \
    template written_container<P> compress_mem_traced<P>(const std::uint8_t*, std::uint64_t,      \
                                                         const codec_params<P>&, progress_meter*, \
                                                         parse_trace*, const byte_sink*);
// The header only declares the template, so other units link against these explicit
// instantiations; a profile missing from the list would fail at link time wherever it is used.
BITLEX_FOR_EACH_PROFILE(BITLEX_INSTANTIATE)
#undef BITLEX_INSTANTIATE

}  // namespace bitlex
