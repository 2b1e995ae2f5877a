// The monotonic clock that the benchmark times its passes by and the
// progress line estimates its speed by, in seconds.
#pragma once

#include <time.h>

namespace bitlex {

inline double now_sec() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_nsec) * 1e-9 + static_cast<double>(ts.tv_sec);
}

}  // namespace bitlex
