// Test inputs: synthetic prose, source-like text, executable bytes and random
// bytes, made deterministically so that every run tests the same data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bitlex/round_profile.hpp"

namespace bitlex::test {

using bytes = std::vector<std::uint8_t>;

bytes make_prose(std::size_t n, std::uint32_t seed = 1);
bytes make_source(std::size_t n, std::uint32_t seed = 2);
bytes make_random(std::size_t n, std::uint32_t seed = 3);
// Bytes of a real executable (the test program itself), cut or repeated to n.
bytes make_executable(std::size_t n);
bytes from_string(const std::string& s);

// Gtest type wrapper for a round profile.
template <round_profile P>
struct profile_t {
    static constexpr round_profile value = P;
};

}  // namespace bitlex::test
