// The `key: value` reports the programs print (--bench, --info), parsed:
// the keys in their order (a line without ": " is kept as "?" + the line,
// so that a stray line shows in a comparison of keys) and the values by key.
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace bitlex::test {

struct report {
    std::vector<std::string> keys;
    std::map<std::string, std::string> value;
};

inline report parse_report(const std::string& out) {
    report r;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        const std::size_t colon = line.find(": ");
        if (colon == std::string::npos) {
            r.keys.push_back("?" + line);
            continue;
        }
        r.keys.push_back(line.substr(0, colon));
        r.value[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return r;
}

}  // namespace bitlex::test
