// Lets GoogleTest print a decode_status by its name in failure messages.
#pragma once

#include <ostream>

#include "bitlex/decode_status.hpp"

namespace bitlex {

inline void PrintTo(decode_status s, std::ostream* os) {
    *os << decode_status_name(s);
}

}  // namespace bitlex
