// --info and --info --verify in all five programs: every container kind
// described by its header (kind, layout, readers, fields, sizes, the checked
// frame's hash) in the report's fixed keys, nothing written; a file that is
// no container, a damaged header and a container that fails to decode.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bitlex/bitlex.hpp"
#include "golden.hpp"
#include "library/checked_frame.hpp"
#include "process.hpp"
#include "report_lines.hpp"
#include "test_data.hpp"

namespace bitlex::test {
namespace {

using program = program_fixture;
// Bound during static initialisation, before gtest starts a test. The loops over programs below
// walk this one list, so a program added there is covered without a change here.
const std::vector<program>& programs = golden_programs();

// Lists a directory, "." and ".." included. readdir gives no fixed order, so the names are sorted
// to let a listing from before a run be compared with one from after it. A directory that cannot
// be opened gives an empty list.
std::vector<std::string> file_names(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    while (dirent* e = d ? readdir(d) : nullptr) names.push_back(e->d_name);
    if (d) closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// Reads an n-byte little-endian number, n at most 8, starting from its highest byte: for the bytes
// 34 12 and n = 2, v becomes 0x12 and then 0x1234. at() throws past the end, so a file that is too
// short fails the test instead of being read out of bounds.
std::uint64_t le_at(const std::vector<unsigned char>& b, std::size_t at, int n) {
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | b.at(at + static_cast<std::size_t>(i));
    return v;
}

// One container to write and what --info must say of it. The writer runs with the options followed
// by -c and the two paths.
struct info_case {
    const char* writer;
    std::vector<std::string> options;
    const char* kind;
    // Compared with the report and also used as the key into header_of_layout, so a new layout
    // needs an entry there too.
    const char* layout;
    // Program names separated by single spaces, exactly as the report prints them. The test also
    // searches this list to decide whether a program must be able to verify the container.
    const char* readers;
    std::map<std::string, std::string> fields;  // further values the report must show
};

class Info : public ::testing::Test {
protected:
    // Runs before each test. The input is also kept in memory, so sizes and the hash can be
    // checked against the source data rather than against anything a program wrote.
    void SetUp() override {
        dir = temp_dir();
        input = dir + "/in";
        original = make_prose(3000);
        const bytes noise = make_random(1500, 9);
        original.insert(original.end(), noise.begin(), noise.end());
        write_bytes(input, original);
    }
    std::string dir, input;
    bytes original;
};

TEST_F(Info, EveryContainerKindInEveryProgram) {
    // Must outlive cases, whose rows keep the pointer from all.c_str() and not a copy of the text.
    const std::string all = "bitlex-r1 bitlex-r2 bitlex-r3 bitlex-r4 bitlex-r4f";
    const info_case cases[] = {
        {"bitlex-r1",
         {"--legacy", "-w", "12", "--no-var"},
         "legacy",
         "D",
         all.c_str(),
         {{"width", "12"},
          {"var", "0"},
          {"tokens", "-"},
          {"distinct_tokens", "-"},
          {"table_bytes", "0"}}},
        {"bitlex-r4",
         {"--no-comp", "--reset", "-L", "64"},
         "huffman",
         "X",
         all.c_str(),
         {{"comp", "0"}, {"reset", "1"}, {"lmax", "64"}, {"lit_escapes", "0"}}},
        {"bitlex-r1",
         {"--ans", "--lit", "8"},
         "rans",
         "T",
         all.c_str(),
         {{"lit_escapes", "1"}, {"learn", "0"}}},
        {"bitlex-r2",
         {"--lit", "8", "--learn", "1", "--learnlen", "5"},
         "huffman",
         "T",
         "bitlex-r2 bitlex-r3 bitlex-r4 bitlex-r4f",
         {{"learn", "1"}, {"learn_len", "5"}}},
        {"bitlex-r3",
         {"--lit", "8", "--stale", "4", "--stalewin", "64", "--reset"},
         "huffman",
         "S",
         "bitlex-r3",
         {{"stale_thresh", "4"}, {"stale_win", "64"}}},
        {"bitlex-r4f",
         {"--ans", "--lit", "8", "--stale", "4", "--reset", "--stalemrun", "3", "--stalemingap",
          "7"},
         "rans",
         "4",
         "bitlex-r4 bitlex-r4f",
         {{"stale_thresh", "4"}, {"stale_mrun", "3"}, {"stale_mingap", "7"}}},
        {"bitlex-r4", {"--check", "--ans"}, "rans", "X", all.c_str(), {}},
        {"bitlex-r2", {"--check", "--legacy"}, "legacy", "D", all.c_str(), {}},
    };
    const std::vector<std::string> keys = golden_info_keys();
    // A report without --verify ends two keys earlier than the full one. Both lists are compared
    // in order, so a moved key fails as well as a lost one.
    const std::vector<std::string> plain_keys(keys.begin(), keys.end() - 2);
    char hash[32];
    // Sixteen hexadecimal digits, padded with zeros, over the uncompressed input and not over the
    // container.
    std::snprintf(hash, sizeof hash, "%016" PRIx64, checked_hash(original.data(), original.size()));
    for (const info_case& k : cases) {
        const std::string c = dir + "/c";
        std::vector<std::string> args = k.options;
        args.insert(args.end(), {"-c", input, c});
        const run_result w = run_program(k.writer, args);
        ASSERT_EQ(w.status, 0) << k.writer << w.err;
        const std::vector<unsigned char> file = read_bytes(c);
        // A 'C' in the third byte marks the checked frame, whose 12 bytes come before the
        // container proper. Header offsets below are therefore relative to at: the token count is
        // at byte 16 of a plain file and at byte 28 of a checked one.
        const bool checked = file[2] == 'C';
        const std::size_t at = checked ? 12 : 0;
        // Taken after the container is written, so that any name appearing later comes from an
        // --info run.
        const std::vector<std::string> before = file_names(dir);
        for (const program& p : programs) {
            const std::string where = std::string(k.writer) + " " + k.kind + " " + k.layout +
                                      (checked ? " checked" : "") + " in " + p.name;
            const run_result r = run_program(p.name, {"--info", c});
            ASSERT_EQ(r.status, 0) << where << r.err;
            EXPECT_EQ(r.err, "") << where;
            const report rep = parse_report(r.out);
            EXPECT_EQ(rep.keys, plain_keys) << where;
            // A missing key reads as "?", which shows up as an ordinary mismatch with its context,
            // where at() alone would throw and end the test.
            auto v = [&](const char* key) {
                return rep.value.count(key) ? rep.value.at(key) : "?";
            };
            EXPECT_EQ(v("file"), c) << where;
            EXPECT_EQ(v("kind"), k.kind) << where;
            EXPECT_EQ(v("layout"), k.layout) << where;
            EXPECT_EQ(v("readers"), k.readers) << where;
            EXPECT_EQ(v("checked"), checked ? "yes" : "no") << where;
            EXPECT_EQ(v("hash"), checked ? hash : "-") << where;
            EXPECT_EQ(v("input_bytes"), std::to_string(original.size())) << where;
            // The size of the whole file, with the checked frame's 12 bytes counted in.
            EXPECT_EQ(v("output_bytes"), std::to_string(file.size())) << where;
            // The old names of the two, kept for one release.
            EXPECT_EQ(v("original_bytes"), v("input_bytes")) << where;
            EXPECT_EQ(v("container_bytes"), v("output_bytes")) << where;
            // Sizes of the container's own header. The checked cases expect the same numbers as
            // plain ones, so the frame in front is not counted.
            const std::map<std::string, std::string> header_of_layout = {
                {"D", "16"}, {"X", "26"}, {"T", "34"}, {"S", "37"}, {"4", "40"}};
            EXPECT_EQ(v("header_bytes"), header_of_layout.at(k.layout)) << where;
            for (const auto& [key, value] : k.fields)
                EXPECT_EQ(v(key.c_str()), value) << where << " " << key;
            // The library's record of the same file, under the same rows.
            const bitlex::container_info lib = bitlex::info(file);
            for (const report_row<bitlex::container_info>& row : info_report)
                EXPECT_EQ(report_text(row.value(lib)), v(row.key)) << where << " " << row.key;
            // A legacy container has no token count to compare: its report shows "-" there.
            if (std::string(k.kind) != "legacy") {
                EXPECT_EQ(v("tokens"), std::to_string(le_at(file, at + 16, 8))) << where;
                // An X header ends at byte 26, so eight bytes read from offset 24 would run into
                // the data behind it. The 34 bytes of a T header hold the whole field.
                if (std::string(k.layout) != "X") {
                    EXPECT_EQ(v("lit_bytes"), std::to_string(le_at(file, at + 24, 8))) << where;
                }
                // The table's size and its entries as -c reported them.
                EXPECT_NE(w.err.find("table_bytes=" + v("table_bytes") +
                                     " distinct=" + v("distinct_tokens") + " "),
                          std::string::npos)
                    << where << w.err;
            }
            // One name can be the start of another: bitlex-r4 also matches inside bitlex-r4f.
            // Requiring a space after the name, or the end of the list, keeps the two apart.
            const bool reads = std::string(k.readers).find(p.name + " ") != std::string::npos ||
                               std::string(k.readers).ends_with(p.name);
            const run_result vr = run_program(p.name, {"--info", "--verify", c});
            if (reads) {
                ASSERT_EQ(vr.status, 0) << where << vr.err;
                const report vrep = parse_report(vr.out);
                EXPECT_EQ(vrep.keys, keys) << where;
                EXPECT_EQ(vrep.value.at("sound"), "yes") << where;
                // An unchecked container stores no hash, so even a sound one has nothing to match
                // and shows "-".
                EXPECT_EQ(vrep.value.at("hash_match"), checked ? "yes" : "-") << where;
            } else {
                // The report, then why this program cannot verify it.
                EXPECT_EQ(vr.status, 1) << where;
                EXPECT_EQ(parse_report(vr.out).keys, plain_keys) << where;
                std::string listed = k.readers;
                // Turns the spaces into ", " as the message prints them. The step of 2 passes the
                // comma and the space just inserted: in "bitlex-r4 bitlex-r4f" the space at 9 is
                // replaced and the search resumes at 11. A step of 1 would find the new space at
                // 10 and never end.
                for (std::size_t i = 0; (i = listed.find(' ', i)) != std::string::npos; i += 2)
                    listed.replace(i, 1, ", ");
                EXPECT_TRUE(vr.err.ends_with("it is read by " + listed + "\n")) << where << vr.err;
            }
        }
        EXPECT_EQ(file_names(dir), before) << "--info wrote a file";
        // The listing shows only new or lost names; comparing the bytes also catches a container
        // rewritten in place.
        EXPECT_EQ(read_bytes(c), file);
    }
}

TEST_F(Info, NoContainerAndDamagedHeader) {
    const std::string junk = dir + "/junk", cut = dir + "/cut";
    for (const program& p : programs) {
        const run_result r = run_program(p.name, {"--info", input});
        EXPECT_EQ(r.status, 1) << p.name;
        EXPECT_EQ(r.out, "") << p.name;
        EXPECT_EQ(r.err, "bitlex: " + input + ": not a bitlex container\n") << p.name;
    }
    // An empty file counts as no container, not as one with a damaged header.
    write_bytes(junk, {});
    EXPECT_EQ(run_program("bitlex-r1", {"--info", junk}).err,
              "bitlex: " + junk + ": not a bitlex container\n");
    // A header cut short.
    ASSERT_EQ(run_program("bitlex-r4", {"-c", input, cut}).status, 0);
    bytes c = read_bytes(cut);
    // Twenty bytes keep enough of the start for the file to be recognised as a container, but not
    // the complete header, hence a different message from the one for a foreign file.
    c.resize(20);
    write_bytes(cut, c);
    const run_result r = run_program("bitlex-r4", {"--info", cut});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "bitlex: " + cut + ": damaged container header (corrupt input)\n");
}

// A container whose header reads back but whose contents are damaged: --info
// describes it, --verify says it is not sound and ends as -d would.
TEST_F(Info, VerifyReportsADamagedContainer) {
    const std::string c = dir + "/c";
    struct damage_case {
        bool check;
        bool flip_literal;  // a flipped literal bit, which decodes; else a byte
                            // added in front of the literal section
        const char* hash_match;
        const char* message;
    };
    // With a stored hash but a failed decode, hash_match stays "-"; "no" needs output that decodes
    // and then differs. A flipped literal in an unchecked container has no row, since it decodes
    // and no hash contradicts it.
    const damage_case cases[] = {
        {false, false, "-", "corrupt input"},
        {true, false, "-", "corrupt input"},
        {true, true, "no", "checksum mismatch"},
    };
    for (const damage_case& d : cases) {
        std::vector<std::string> args = {"--lit", "8", "-c", input, c};
        if (d.check) args.insert(args.begin(), "--check");
        ASSERT_EQ(run_program("bitlex-r4", args).status, 0);
        bytes b = read_bytes(c);
        // The literal length is at byte 24 of the header, or byte 36 behind the checked frame.
        const std::uint64_t lit_len = le_at(b, (d.check ? 12 : 0) + 24, 8);
        // Both kinds of damage rely on literals closing the file: with none, the last byte would
        // belong to another section.
        ASSERT_GT(lit_len, 0u);
        if (d.flip_literal)
            b.back() ^= 1;
        else
            b.insert(b.end() - static_cast<long>(lit_len), 0x00);
        write_bytes(c, b);
        // Plain --info still succeeds, because the damage lies behind the header and the contents
        // are not decoded.
        EXPECT_EQ(run_program("bitlex-r4", {"--info", c}).status, 0);
        const run_result r = run_program("bitlex-r4", {"--info", "--verify", c});
        EXPECT_EQ(r.status, 1) << d.message;
        const report rep = parse_report(r.out);
        // An unsound container still gets the full report, unlike one the program cannot read,
        // which stops at the plain keys.
        EXPECT_EQ(rep.keys, golden_info_keys()) << d.message;
        EXPECT_EQ(rep.value.at("sound"), "no") << d.message;
        EXPECT_EQ(rep.value.at("hash_match"), d.hash_match) << d.message;
        EXPECT_EQ(r.err, std::string("bitlex: decompression failed (") + d.message + ")\n");
    }
}

// Without --verify only the header and the table are read: a container
// followed by a terabyte (a hole: nothing is stored) is described at once,
// in every kind, plain and checked, where reading it whole could not even
// reserve its buffer.
TEST_F(Info, OnlyTheHeaderAndTableAreRead) {
    const std::string c = dir + "/c";
    const std::uint64_t tera = std::uint64_t{1} << 40;
    for (const char* coder : {"--legacy", "--huff", "--ans"})
        for (const bool check : {false, true}) {
            std::vector<std::string> args = {coder, "--lit", "8", "-c", input, c};
            if (check) args.insert(args.begin(), "--check");
            ASSERT_EQ(run_program("bitlex-r4", args).status, 0);
            // The report at the true size, taken before the file is stretched, is the reference
            // for the values that must not change.
            const run_result whole = run_program("bitlex-r4", {"--info", c});
            ASSERT_EQ(whole.status, 0) << whole.err;
            // Extends the file to 2^40 bytes without writing data; the added range reads as zeros.
            ASSERT_EQ(truncate(c.c_str(), static_cast<off_t>(tera)), 0);
            const run_result r = run_program("bitlex-r4", {"--info", c});
            EXPECT_EQ(r.status, 0) << coder << check << r.err;
            const report rep = parse_report(r.out), before = parse_report(whole.out);
            EXPECT_EQ(rep.keys, before.keys);
            // This value must follow the file's size, while the keys compared below come from the
            // header and table and must stay as they were.
            EXPECT_EQ(rep.value.at("container_bytes"), std::to_string(tera));
            for (const char* key : {"kind", "tokens", "table_bytes", "original_bytes"})
                EXPECT_EQ(rep.value.at(key), before.value.at(key)) << coder << " " << key;
        }
}

}  // namespace
}  // namespace bitlex::test
