// --help and --version in all five programs: what they print, where on the
// command line they count, that the printed ranges are the ones the checks
// enforce, and that a failed write to standard output is a failure.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "golden.hpp"
#include "process.hpp"

namespace bitlex::test {
namespace {

using program = program_fixture;
const std::vector<program>& programs = golden_programs();

// "<program> <version> (round N[, prefix tables])".
std::string version_line(const program& p) {
    return p.name + " " BITLEX_VERSION " (round " + std::to_string(p.round) +
           (p.prefix_tables ? ", prefix tables" : "") + ")\n";
}

// Every option word in the order --help lists it, the first round that
// accepts it, and the note that ends its line (nullptr: none).
struct listed_option {
    const char* name;
    int round;
    const char* note;
};

const listed_option listed_options[] = {
    {"-c", 1, nullptr},
    {"-d", 1, nullptr},
    {"--bench", 1, nullptr},
    {"--tokdump", 1, nullptr},
    {"--info", 1, nullptr},
    {"--verify", 1, nullptr},
    {"--trace", 1, nullptr},
    {"-w", 1, "(1..16, default 16)"},
    {"-L", 1, "(1..1024, default 128)"},
    {"--comp", 1, "(default)"},
    {"--no-comp", 1, nullptr},
    {"--var", 1, "(default)"},
    {"--no-var", 1, nullptr},
    {"--reset", 1, nullptr},
    {"--no-reset", 1, "(default)"},
    {"--legacy", 1, nullptr},
    {"--huff", 1, "(default)"},
    {"--ans", 1, nullptr},
    {"--lit", 1, "(0..1024, default 0)"},
    {"--minrun", 1, "(any value, default 0)"},
    {"--learn", 2, "(0..1, default 0)"},
    {"--learnlen", 2, "(0..15, default 8)"},
    {"--litmax", 2, "(1..255, default 255)"},
    {"--stale", 3, "(0..255, default 0)"},
    {"--stalewin", 3, "(1..8192, default 256)"},
    {"--stalemrun", 4, "(0..255, default 0)"},
    {"--stalemingap", 4, "(0..65535, default 0)"},
    {"--check", 1, nullptr},
    {"--trace-block", 1, "(1..1073741824, default 65536)"},
    {"-T", 1, "(0..1024, default 1)"},
    {"--threads", 1, "(0..1024, default 1)"},
    {"--parse", 1, "(default greedy)"},
    {"--max-output", 1, "(bytes or K, M, G, T; default 0: none)"},
    {"--tune", 1, nullptr},
    {"--help", 1, nullptr},
    {"--version", 1, nullptr},
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The option lines of a help text: those between "options:" and the next
// empty line.
std::vector<std::string> option_lines(const std::string& help) {
    std::vector<std::string> all = lines_of(help), options;
    bool inside = false;
    for (const std::string& line : all) {
        if (inside && line.empty()) break;
        if (inside) options.push_back(line);
        if (line == "options:") inside = true;
    }
    return options;
}

std::string first_word(const std::string& line) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    return word;
}

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(Help, UsageTextThenOneLineForEveryOptionOfTheRound) {
    for (const program& p : programs) {
        const run_result usage_error = run_program(p.name, {});
        ASSERT_EQ(usage_error.status, 2);
        // A usage error's reason line, then the usage text.
        const std::string usage_text = usage_error.err.substr(usage_error.err.find('\n') + 1);
        const run_result r = run_program(p.name, {"--help"});
        EXPECT_EQ(r.status, 0) << p.name;
        EXPECT_EQ(r.err, "") << p.name;
        // The usage text exactly as a usage error prints it, then the options.
        ASSERT_EQ(r.out.substr(0, usage_text.size()), usage_text) << p.name;
        EXPECT_EQ(r.out.substr(usage_text.size(), 10), "\noptions:\n") << p.name;

        const std::vector<std::string> lines = option_lines(r.out);
        std::vector<const listed_option*> expected;
        for (const listed_option& o : listed_options)
            if (o.round <= p.round) expected.push_back(&o);
        ASSERT_EQ(lines.size(), expected.size()) << p.name << "\n" << r.out;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const listed_option& o = *expected[i];
            EXPECT_EQ(first_word(lines[i]), o.name) << p.name << ": " << lines[i];
            if (o.note)
                EXPECT_TRUE(ends_with(lines[i], o.note)) << p.name << ": " << lines[i];
            else
                EXPECT_FALSE(ends_with(lines[i], ")")) << p.name << ": " << lines[i];
        }
        EXPECT_TRUE(ends_with(r.out, "Manual: man " + std::string(p.name) + "\n")) << r.out;
    }
}

TEST(Help, VersionNamesProgramVersionAndRound) {
    for (const program& p : programs) {
        const run_result r = run_program(p.name, {"--version"});
        EXPECT_EQ(r.status, 0) << p.name;
        EXPECT_EQ(r.out, version_line(p));
        EXPECT_EQ(r.err, "") << p.name;
    }
}

// The range that --help prints for each value option is the one that the
// parameter checks enforce: its ends pass, one beyond either end is a usage
// error. A value that passes reaches the file stage and fails there.
TEST(Help, PrintedRangesAreTheCheckedRanges) {
    const std::string missing = temp_dir() + "/missing";
    for (const program& p : programs) {
        const run_result help = run_program(p.name, {"--help"});
        int checked = 0;
        for (const std::string& line : option_lines(help.out)) {
            const std::string name = first_word(line);
            long long lo = 0, hi = 0;
            const std::size_t open = line.rfind('(');
            if (open == std::string::npos) continue;
            const std::string note = line.substr(open + 1);
            if (note.rfind("any value", 0) == 0) {
                lo = INT32_MIN;
                hi = INT32_MAX;
            } else if (std::sscanf(note.c_str(), "%lld..%lld", &lo, &hi) != 2) {
                continue;
            }
            ++checked;
            // The staleness options need a threshold and literal runs to
            // pass; a limit on the output is -d's.
            std::vector<std::string> context;
            if (name.rfind("--stale", 0) == 0) context = {"--lit", "8", "--stale", "1"};
            const char* mode = name == "--max-output" ? "-d" : "-c";
            auto status_with = [&](const std::string& v) {
                std::vector<std::string> args = context;
                args.insert(args.end(), {name, v, mode, missing, missing + ".out"});
                return run_program(p.name, args).status;
            };
            // One past either end, as text (the 64-bit end has no number past it).
            const auto past = [](long long v, int by) {
                if (by < 0) return std::to_string(v - 1);  // no range starts at the 64-bit end
                return std::to_string(static_cast<unsigned long long>(v) + 1);
            };
            EXPECT_EQ(status_with(std::to_string(lo)), 1) << p.name << " " << name << " " << lo;
            EXPECT_EQ(status_with(std::to_string(hi)), 1) << p.name << " " << name << " " << hi;
            if (note.rfind("any value", 0) == 0) continue;
            EXPECT_EQ(status_with(past(lo, -1)), 2) << p.name << " " << name << " " << past(lo, -1);
            EXPECT_EQ(status_with(past(hi, 1)), 2) << p.name << " " << name << " " << past(hi, 1);
        }
        int ranged = 0;
        for (const listed_option& o : listed_options)
            if (o.round <= p.round && o.note && std::string(o.note).rfind("(default", 0) != 0 &&
                std::string(o.note).rfind("(bytes", 0) != 0)
                ++ranged;
        EXPECT_EQ(checked, ranged) << p.name;
    }
}

// --help and --version count wherever they stand as an option word, before
// any check and any file access; as the value of a value option or of
// --tokdump they are that value, as any other word would be.
TEST(Help, WhereHelpAndVersionCount) {
    enum outcome { help, version, usage_error, file_error };
    struct scan_case {
        std::vector<std::string> args;  // "M" stands for a missing file
        outcome expected;
        int from_round;  // rounds below give `below` instead
        outcome below;
    };
    const scan_case cases[] = {
        {{"--help"}, help, 1, help},
        {{"--version"}, version, 1, version},
        {{"-c", "M", "M", "--help"}, help, 1, help},
        {{"-d", "M", "M", "--version"}, version, 1, version},
        {{"--bogus", "--help"}, help, 1, help},
        {{"-w", "99", "--help", "-c", "M"}, help, 1, help},
        {{"--help", "--version"}, help, 1, help},
        {{"--version", "--help"}, version, 1, version},
        {{"-w", "--help", "-c", "M", "M"}, usage_error, 1, usage_error},
        {{"-w", "--help"}, usage_error, 1, usage_error},
        // A value that is no number is a usage error.
        {{"--lit", "--version", "--bench", "M"}, usage_error, 1, usage_error},
        {{"--tokdump", "--help", "M"}, file_error, 1, file_error},
        {{"--help=1"}, usage_error, 1, usage_error},
        {{"-h"}, usage_error, 1, usage_error},
        // Not a value option before round 4, so "--help" is an option word there.
        {{"--stalemingap", "--help", "-c", "M", "M"}, usage_error, 4, help},
    };
    const std::string dir = temp_dir();
    for (const program& p : programs) {
        const std::string help_text = run_program(p.name, {"--help"}).out;
        for (const scan_case& c : cases) {
            std::vector<std::string> args;
            std::string shown;
            for (const std::string& a : c.args) {
                args.push_back(a == "M" ? dir + "/missing" : a);
                shown += a + " ";
            }
            const outcome want = p.round >= c.from_round ? c.expected : c.below;
            const run_result r = run_program(p.name, args);
            switch (want) {
                case help:
                    EXPECT_EQ(r.status, 0) << p.name << " " << shown;
                    EXPECT_EQ(r.out, help_text) << p.name << " " << shown;
                    EXPECT_EQ(r.err, "") << p.name << " " << shown;
                    break;
                case version:
                    EXPECT_EQ(r.status, 0) << p.name << " " << shown;
                    EXPECT_EQ(r.out, version_line(p)) << p.name << " " << shown;
                    EXPECT_EQ(r.err, "") << p.name << " " << shown;
                    break;
                case usage_error:
                    EXPECT_EQ(r.status, 2) << p.name << " " << shown;
                    EXPECT_EQ(r.out, "") << p.name << " " << shown;
                    break;
                case file_error:
                    EXPECT_EQ(r.status, 1) << p.name << " " << shown;
                    EXPECT_EQ(r.err.rfind("lexpak: cannot open", 0), 0u) << p.name << " " << shown;
                    break;
            }
        }
        EXPECT_FALSE(file_exists("--help"));
    }
}

// Standard output that cannot be written: the text is lost, so the run fails.
TEST(Help, FullStandardOutputIsAFailure) {
    const std::string err = temp_dir() + "/err";
    for (const program& p : programs)
        for (const char* option : {"--help", "--version"}) {
            const std::string command =
                std::string(BITLEX_BIN_DIR) + "/" + p.name + " " + option + " >/dev/full 2>" + err;
            const int status = std::system(command.c_str());
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 1) << p.name << " " << option;
            EXPECT_EQ(read_text(err), "bitlex: short write\n") << p.name << " " << option;
        }
}

}  // namespace
}  // namespace bitlex::test
