// Reading the fixtures of tests/golden.
#include "golden.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace bitlex::test {

namespace {

// Loads the golden fixtures and shapes them into the values the tests compare with. Each accessor
// gets its lines from lines_of, which builds the path from a compile-time source folder, and the
// .tsv ones split every line with fields_of. The program list is parsed once and shared, while the
// other accessors read their file again on each call.
std::string golden_path(const char* name) {
    return std::string(BITLEX_SOURCE_DIR) + "/tests/golden/" + name;
}

// The lines of a fixture, comments left out; a missing file is an error of
// the test tree, not of a program.
std::vector<std::string> lines_of(const char* name, bool comments = true) {
    std::ifstream in(golden_path(name));
    if (!in) throw std::runtime_error(std::string("missing fixture ") + golden_path(name));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!comments || line.empty() || line[0] != '#') lines.push_back(line);
    return lines;
}

// An empty line gives no fields at all, so a caller's f.at(0) throws on it. A tab at the end adds
// no empty last field.
std::vector<std::string> fields_of(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
    return fields;
}

}  // namespace

const std::vector<program_fixture>& golden_programs() {
    // Parsed on the first call only; the returned reference stays valid until the program exits.
    static const std::vector<program_fixture> programs = [] {
        std::vector<program_fixture> list;
        for (const std::string& line : lines_of("programs.tsv")) {
            const std::vector<std::string> f = fields_of(line);
            list.push_back({f.at(0), std::stoi(f.at(1)), f.at(2) == "yes", std::stoi(f.at(3))});
        }
        return list;
    }();
    return programs;
}

std::string golden_usage_text(const program_fixture& p) {
    // False keeps lines that start with '#' as part of the text.
    const std::vector<std::string> lines = lines_of("usage.txt", false);
    std::string text;
    for (int i = 0; i < p.usage_body_lines; ++i)
        text += lines.at(static_cast<std::size_t>(i)) + "\n";
    return text + lines.back() + "\n";
}

std::vector<std::string> golden_bench_keys(int round) {
    std::vector<std::string> keys;
    for (const std::string& line : lines_of("bench-keys.tsv")) {
        const std::vector<std::string> f = fields_of(line);
        // The second column is the first round that has the key: one marked 2 is left out for
        // round 1 and kept from round 2 on.
        if (std::stoi(f.at(1)) <= round) keys.push_back(f.at(0));
    }
    return keys;
}

std::vector<std::string> golden_tokdump_keys() {
    return lines_of("tokdump-keys.txt");
}

std::vector<std::string> golden_info_keys() {
    return lines_of("info-keys.txt");
}

}  // namespace bitlex::test
