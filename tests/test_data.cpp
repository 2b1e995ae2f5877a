// Deterministic test inputs.
#include "test_data.hpp"

#include <fstream>

namespace bitlex::test {

namespace {

// Xorshift generator whose output depends only on the starting state, so equal seeds repeat the
// same input. The state must not be 0, since the shifts and xors would keep it there; the
// constants the makers add give seed 0 a nonzero start.
struct rng {
    std::uint64_t s;
    std::uint32_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        // Returns bits 11 to 42 of the state.
        return static_cast<std::uint32_t>(s >> 11);
    }
};

// Each entry must start with a lowercase letter, because make_prose capitalizes by subtracting 'a'
// and adding 'A'.
const char* const words[] = {
    "the",    "of",      "and",     "a",      "to",         "in",      "is",          "you",
    "that",   "it",      "he",      "was",    "for",        "on",      "are",         "as",
    "with",   "his",     "they",    "at",     "be",         "this",    "have",        "from",
    "or",     "one",     "had",     "by",     "word",       "but",     "not",         "what",
    "river",  "morning", "silence", "bread",  "lantern",    "harbour", "compression", "bit",
    "string", "garden",  "letter",  "winter", "dictionary", "across",  "beneath",     "quietly"};

}  // namespace

bytes make_prose(std::size_t n, std::uint32_t seed) {
    rng r{seed * 0x9E3779B97F4A7C15ull + 1};
    bytes out;
    // The loop passes n by at most 12 bytes: an 11-letter word, a full stop and a separator added
    // at size n - 1.
    out.reserve(n + 16);
    std::size_t sentence = 0;
    while (out.size() < n) {
        std::string w = words[r.next() % (sizeof words / sizeof *words)];
        if (sentence == 0) w[0] = static_cast<char>(w[0] - 'a' + 'A');
        out.insert(out.end(), w.begin(), w.end());
        ++sentence;
        // The limit is drawn afresh after each word, so a sentence has 7 to 16 words. Adding or
        // removing a draw changes all the text after it.
        if (sentence > 6 + r.next() % 10) {
            out.push_back('.');
            out.push_back(r.next() % 5 == 0 ? '\n' : ' ');
            sentence = 0;
        } else {
            out.push_back(' ');
        }
    }
    // Cuts the overshoot, possibly in mid-word.
    out.resize(n);
    return out;
}

bytes make_source(std::size_t n, std::uint32_t seed) {
    rng r{seed * 0x9E3779B97F4A7C15ull + 7};
    const char* const lines[] = {
        "    for (std::size_t i = 0; i < count; ++i) {\n",
        "        total += values[i] * weights[i];\n",
        "    }\n",
        "    if (node < 0) return -1;\n",
        "static int lookup(const struct table *t, int key)\n{\n",
        "    return t->slots[key & t->mask];\n}\n",
        "// Walk the list and release every element.\n",
        "    d.entries[code].length = static_cast<std::uint16_t>(len);\n",
        "#include <stdint.h>\n",
    };
    bytes out;
    while (out.size() < n) {
        std::string l = lines[r.next() % (sizeof lines / sizeof *lines)];
        out.insert(out.end(), l.begin(), l.end());
    }
    out.resize(n);
    return out;
}

bytes make_random(std::size_t n, std::uint32_t seed) {
    rng r{seed * 0x9E3779B97F4A7C15ull + 3};
    bytes out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>(r.next());
    return out;
}

bytes make_executable(std::size_t n) {
    // The first n bytes of the test program itself, repeated if it is shorter.
    std::ifstream f("/proc/self/exe", std::ios::binary);
    bytes exe(n);
    f.read(reinterpret_cast<char*>(exe.data()), static_cast<std::streamsize>(n));
    const std::size_t got = static_cast<std::size_t>(f.gcount());
    // Copies from bytes already filled, so the prefix repeats: with got = 3, exe[6] comes from
    // exe[3], itself a copy of exe[0]. If nothing was read, the n bytes stay zero.
    for (std::size_t i = got; i < n && got > 0; ++i) exe[i] = exe[i - got];
    return exe;
}

bytes from_string(const std::string& s) {
    return bytes(s.begin(), s.end());
}

}  // namespace bitlex::test
