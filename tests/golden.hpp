// The fixtures that several tests compare the programs against, read from
// the files of tests/golden: the program list, the usage text and the keys
// of the three reports. Lines starting with '#' in them are comments (the
// usage text has none).
#pragma once

#include <string>
#include <vector>

namespace bitlex::test {

struct program_fixture {
    std::string name;      // "bitlex-r1" .. "bitlex-r4f"
    int round;             // 1..4
    bool prefix_tables;    // bitlex-r4f
    int usage_body_lines;  // lines of the usage text before its defaults line
};

// The five programs, bitlex-r1 to bitlex-r4f.
const std::vector<program_fixture>& golden_programs();

// The usage text that the program prints for a usage error.
std::string golden_usage_text(const program_fixture& p);

// The keys of the benchmark report of a program of this round, in order.
std::vector<std::string> golden_bench_keys(int round);

// The keys of the token-dump report, in order.
std::vector<std::string> golden_tokdump_keys();

// The keys of the --info report with --verify, in order (without it, all
// but the last two).
std::vector<std::string> golden_info_keys();

}  // namespace bitlex::test
