// The programs' command lines: usage texts, usage errors, file errors and
// messages, exit statuses, and the legacy path end to end.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "golden.hpp"
#include "process.hpp"
#include "test_data.hpp"

namespace bitlex::test {
namespace {

using program = program_fixture;
// The tests below index this list by position and rely on its order: [0] is the round 1 program,
// [1] round 2, [2] round 3, [3] and [4] the two round 4 programs. Reordering or inserting an entry
// shifts which options a test expects to be refused.
const std::vector<program>& programs = golden_programs();

// A usage error: "bitlex: <reason>", then the round's usage text exactly
// as without a reason, status 2, nothing on standard output.
void expect_usage(const program& p, const std::vector<std::string>& args,
                  const std::string& reason) {
    // The joined words serve the failure messages alone; the program gets the arguments as
    // separate words, so a value with a space in it stays one argument.
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    run_result r = run_program(p.name, args);
    EXPECT_EQ(r.status, 2) << p.name << " " << joined;
    // The whole of standard error is compared, not just its start, so a second reason line or a
    // usage text of another round fails here too.
    EXPECT_EQ(r.err, "bitlex: " + reason + "\n" + golden_usage_text(p)) << p.name << " " << joined;
    EXPECT_EQ(r.out, "") << p.name << " " << joined;
}

// Gives a test a directory and a prose input of 4000 bytes. SetUp runs before each test, so a test
// may overwrite the input with data of its own, as several below do.
class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        dir = temp_dir();
        input = dir + "/in.txt";
        write_bytes(input, make_prose(4000));
    }
    std::string dir, input;
};

// One faulty command line and the reason it must give, without the "bitlex: " in front and the
// line end behind, which expect_usage adds.
struct usage_case {
    std::vector<std::string> args;  // "IN" stands for the input file
    const char* reason;
};

// Takes the words by value and changes the copy, so the table keeps its "IN" and can be run again
// for the next program. Just a word equal to "IN" is replaced, not one that contains it.
std::vector<std::string> with_input(std::vector<std::string> args, const std::string& input) {
    for (std::string& a : args)
        if (a == "IN") a = input;
    return args;
}

TEST_F(Cli, UsageErrorsSayWhyThenPrintTheRoundsUsageText) {
    const usage_case common[] = {
        {{}, "missing mode: -c, -d, --bench, --tokdump or --info"},
        {{"IN"}, "missing mode: -c, -d, --bench, --tokdump or --info"},
        {{"--verify", "-d", "IN", "o"}, "--verify needs --info"},
        {{"--info", "IN", "o"}, "--info writes no file: o"},
        {{"-c"}, "missing input file"},
        {{"-w", "0", "-c", "IN", "o"}, "-w 0: the code width must be 1..16"},
        {{"-w", "17", "-c", "IN", "o"}, "-w 17: the code width must be 1..16"},
        {{"-L", "0", "-c", "IN", "o"}, "-L 0: the longest entry must be 1..1024"},
        {{"-L", "1025", "-c", "IN", "o"}, "-L 1025: the longest entry must be 1..1024"},
        {{"--lit", "-1", "-c", "IN", "o"}, "--lit -1: the literal-run threshold must be 0..1024"},
        {{"--lit", "1025", "-c", "IN", "o"},
         "--lit 1025: the literal-run threshold must be 0..1024"},
        {{"-c", "IN", "o", "-w"}, "-w needs a value"},
        {{"-c", "IN", "o", "--tokdump"}, "--tokdump needs a path"},
        {{"-c", "IN", "o", "--bogus"}, "unknown option --bogus"},
        {{"-k", "-c", "IN", "o"}, "unknown option -k"},
        {{"-c", "IN", "o", "-"}, "too many paths: -"},
        {{"-c", "IN", "--", "o", "-x"}, "too many paths: -x"},
        {{"--", "-c", "IN"}, "missing mode: -c, -d, --bench, --tokdump or --info"},
        {{"--", "--help"}, "missing mode: -c, -d, --bench, --tokdump or --info"},
        {{"-c", "IN"}, "missing output file"},
        {{"-d", "IN"}, "missing output file"},
        // A number is read whole: an optional sign and decimal digits, its
        // text quoted as given; the first that is none ends the scan.
        {{"-w", "4294967312x", "-L", "99999", "-c", "IN", "o"}, "-w 4294967312x: not a number"},
        {{"-w", "8x", "-c", "IN", "o"}, "-w 8x: not a number"},
        {{"-w", "8.9", "-c", "IN", "o"}, "-w 8.9: not a number"},
        {{"-w", " 8", "-c", "IN", "o"}, "-w  8: not a number"},
        {{"-w", "8 ", "-c", "IN", "o"}, "-w 8 : not a number"},
        {{"-w", "1O", "-c", "IN", "o"}, "-w 1O: not a number"},
        {{"-w", "abc", "-c", "IN", "o"}, "-w abc: not a number"},
        {{"-w", "0x10", "-c", "IN", "o"}, "-w 0x10: not a number"},
        {{"-w", "", "-c", "IN", "o"}, "-w : not a number"},
        {{"-w", "-", "-c", "IN", "o"}, "-w -: not a number"},
        {{"-w", "+", "-c", "IN", "o"}, "-w +: not a number"},
        {{"-L", "--", "-c", "IN", "o"}, "-L --: not a number"},
        {{"-d", "-w", "8x", "IN", "o"}, "-w 8x: not a number"},
        // Past the field's range, also past 32 and 64 bits (no low bits
        // kept), with the text as given.
        {{"-w", "4294967304", "-c", "IN", "o"}, "-w 4294967304: the code width must be 1..16"},
        {{"-w", "99999999999999999999", "-c", "IN", "o"},
         "-w 99999999999999999999: the code width must be 1..16"},
        {{"-w", "-99999999999999999999", "-c", "IN", "o"},
         "-w -99999999999999999999: the code width must be 1..16"},
        {{"-w", "+017", "-c", "IN", "o"}, "-w +017: the code width must be 1..16"},
        {{"--minrun", "2147483648", "-c", "IN", "o"},
         "--minrun 2147483648: the shortest literal run must be -2147483648..2147483647"},
        // A limit on the output: a size, for -d and --info --verify only.
        {{"--max-output", "10X", "-d", "IN", "o"}, "--max-output 10X: not a size"},
        {{"--max-output", "1.5M", "-d", "IN", "o"}, "--max-output 1.5M: not a size"},
        {{"--max-output", "-1", "-d", "IN", "o"},
         "--max-output -1: the output limit must be 0..9223372036854775807"},
        {{"--max-output", "9000000T", "-d", "IN", "o"},
         "--max-output 9000000T: the output limit must be 0..9223372036854775807"},
        {{"--max-output", "1M", "-c", "IN", "o"}, "--max-output needs -d or --info --verify"},
        {{"--max-output", "1M", "--bench", "IN"}, "--max-output needs -d or --info --verify"},
        // The value of the last -w counts.
        {{"-w", "99", "-w", "12", "-L", "0", "-c", "IN", "o"},
         "-L 0: the longest entry must be 1..1024"},
        {{"-c", "IN", "o", "p"}, "too many paths: p"},
    };
    for (const program& p : programs)
        for (const usage_case& c : common) expect_usage(p, with_input(c.args, input), c.reason);
}

TEST_F(Cli, OptionsOfLaterRoundsNameTheRoundAndItsPrograms) {
    const std::string from2 = "round 2 or later (bitlex-r2, bitlex-r3, bitlex-r4, bitlex-r4f)";
    const std::string from3 = "round 3 or later (bitlex-r3, bitlex-r4, bitlex-r4f)";
    const std::string from4 = "round 4 or later (bitlex-r4, bitlex-r4f)";
    expect_usage(programs[0], {"--learn", "1", "-c", input, "o"}, "--learn needs " + from2);
    expect_usage(programs[0], {"--litmax", "9", "-c", input, "o"}, "--litmax needs " + from2);
    expect_usage(programs[1], {"--stale", "4", "--lit", "8", "-c", input, "o"},
                 "--stale needs " + from3);
    expect_usage(programs[2], {"--stalemrun", "1", "--stale", "4", "--lit", "8", "-c", input, "o"},
                 "--stalemrun needs " + from4);
    expect_usage(programs[2],
                 {"--stalemingap", "1", "--stale", "4", "--lit", "8", "-c", input, "o"},
                 "--stalemingap needs " + from4);
    // A later round's word as the value of an option is that value (and no
    // number).
    expect_usage(programs[0], {"--lit", "--learn", "-c", input}, "--lit --learn: not a number");
}

TEST_F(Cli, RangeAndStalenessChecksOfEachRound) {
    // Starts at 1 because the round 1 program refuses these options as belonging to a later round
    // before a range could matter. The two loops below start at 2 and 3 for the same reason.
    for (int i = 1; i < 5; ++i) {
        const program& p = programs[i];
        expect_usage(p, {"--learn", "2", "-c", input, "o"},
                     "--learn 2: the learning setting must be 0..1");
        expect_usage(p, {"--learnlen", "16", "-c", input, "o"},
                     "--learnlen 16: the shortest virtual token must be 0..15");
        // The literal-run limit starts at 1, unlike --learn and --learnlen, where 0 is a valid
        // setting; so both ends are tried here, with 0 and 256 just outside 1..255.
        expect_usage(p, {"--litmax", "0", "-c", input, "o"},
                     "--litmax 0: the longest literal run must be 1..255");
        expect_usage(p, {"--litmax", "256", "-c", input, "o"},
                     "--litmax 256: the longest literal run must be 1..255");
    }
    for (int i = 2; i < 5; ++i) {
        const program& p = programs[i];
        expect_usage(p, {"--stale", "256", "--lit", "8", "-c", input, "o"},
                     "--stale 256: the staleness threshold must be 0..255");
        // No --stale is given here, yet the window is refused: its range is checked whether or not
        // staleness is on.
        expect_usage(p, {"--stalewin", "0", "-c", input, "o"},
                     "--stalewin 0: the staleness window must be 1..8192");
        expect_usage(p, {"--stalewin", "8193", "-c", input, "o"},
                     "--stalewin 8193: the staleness window must be 1..8192");
        // Both the threshold and --lit are valid, so the entropy stage is the sole fault. The next
        // case drops --legacy and --lit together and so reaches the other requirement.
        expect_usage(p, {"--stale", "4", "--legacy", "--lit", "8", "-c", input, "o"},
                     "--stale needs --huff or --ans");
        expect_usage(p, {"--stale", "4", "-c", input, "o"}, "--stale needs --lit");
    }
    for (int i = 3; i < 5; ++i) {
        const program& p = programs[i];
        // The value 5 is within range; what is missing is --stale, without which a gap between
        // resets has no meaning.
        expect_usage(p, {"--stalemingap", "5", "--lit", "8", "-c", input, "o"},
                     "--stalemingap needs --stale");
        expect_usage(p, {"--stalemrun", "3", "--lit", "8", "-c", input, "o"},
                     "--stalemrun needs --stale");
        // --stale and --lit are present so that the "needs" checks pass and the range check is the
        // one that speaks.
        expect_usage(p, {"--stalemrun", "256", "--stale", "4", "--lit", "8", "-c", input, "o"},
                     "--stalemrun 256: the stale observations in a row must be 0..255");
        expect_usage(p, {"--stalemingap", "65536", "--stale", "4", "--lit", "8", "-c", input, "o"},
                     "--stalemingap 65536: the least gap between resets must be 0..65535");
        // The word -1 begins with a dash but is still taken as the value, and must be reported as
        // -1, not as a large unsigned number.
        expect_usage(p, {"--stalemingap", "-1", "--stale", "4", "--lit", "8", "-c", input, "o"},
                     "--stalemingap -1: the least gap between resets must be 0..65535");
    }
}

// The counterpart of the range errors: the largest width, entry length and literal threshold
// together must be accepted. --legacy matters for the empty standard error, since a Huffman or ANS
// run prints a note line there.
TEST_F(Cli, AcceptedEdgesOfTheRanges) {
    for (const program& p : programs) {
        run_result r = run_program(p.name, {"--legacy", "-w", "16", "-L", "1024", "--lit", "1024",
                                            "-c", input, dir + "/o"});
        EXPECT_EQ(r.status, 0) << p.name << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(Cli, ValueOptionsTakeTheNextWordWhateverItIs) {
    // "--lit --reset": --reset is the value of --lit, and no number.
    const std::string out = dir + "/o";
    expect_usage(programs[0], {"--legacy", "--lit", "--reset", "-c", input, out},
                 "--lit --reset: not a number");
    // A sign and leading zeros are part of a number: "+09" is 9, "-0" is 0.
    run_result r = run_program("bitlex-r1", {"--legacy", "-w", "+09", "-c", input, out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_bytes(out)[4], 9);
    r = run_program("bitlex-r1", {"--legacy", "--lit", "-0", "-c", input, out});
    ASSERT_EQ(r.status, 0) << r.err;
    // A size takes K, M, G and T; -d checks no coding option's range but
    // reads every number whole.
    write_bytes(out, {});
    ASSERT_EQ(run_program("bitlex-r4", {"-c", input, out}).status, 0);
    for (const char* size : {"4000", "4K", "1M", "0", "8T"}) {
        r = run_program("bitlex-r4", {"-w", "99", "--max-output", size, "-d", out, dir + "/back"});
        EXPECT_EQ(r.status, 0) << size << r.err;
    }
    r = run_program("bitlex-r4", {"--max-output", "3999", "-d", out, dir + "/back2"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "bitlex: the output would be 4000 bytes, more than --max-output allows (3999)\n");
    EXPECT_FALSE(file_exists(dir + "/back2"));
    r = run_program("bitlex-r4", {"--max-output", "3K", "--info", "--verify", out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "bitlex: the output would be 4000 bytes, more than --max-output allows (3072)\n");
    // Without --verify nothing is decoded, so there is nothing to limit.
    EXPECT_EQ(run_program("bitlex-r4", {"--max-output", "3K", "--info", out}).status, 0);
}

TEST_F(Cli, PathsMayStandAnywhereAndAThirdIsAUsageError) {
    const std::string c = dir + "/c", back = dir + "/back";
    // A third path (a shell pattern that matched one file too many:
    // -c a.txt b.txt all.blx) would be dropped or overwritten: every program
    // refuses it, whatever the mode, and writes nothing.
    const std::string b_txt = dir + "/b.txt";
    // This file stands in second place, where the output path goes, so its single byte shows
    // afterwards whether a refused run wrote to it.
    write_bytes(b_txt, {'b'});
    for (const program& p : programs) {
        for (const char* mode : {"-c", "-d", "--bench"}) {
            // The mode is tried before and after the paths: the third path can be counted as
            // surplus just when the whole line has been scanned, and the same path must be named
            // both ways.
            expect_usage(p, {mode, input, b_txt, c}, "too many paths: " + c);
            expect_usage(p, {input, b_txt, c, mode}, "too many paths: " + c);
        }
        // --tokdump takes the next word as its own path, so dir/t is not counted among the three
        // that follow. It must not be created either, which is checked below.
        expect_usage(p, {"--tokdump", dir + "/t", input, b_txt, c}, "too many paths: " + c);
    }
    EXPECT_EQ(read_bytes(b_txt), std::vector<unsigned char>{'b'});
    // Has to come before the run below, which creates this very file as its output.
    EXPECT_FALSE(file_exists(c));
    EXPECT_FALSE(file_exists(dir + "/t"));
    run_result r = run_program("bitlex-r4", {input, c, "--legacy", "-c"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Decompression checks no parameter.
    r = run_program("bitlex-r4", {"-w", "99", "-d", c, back});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_bytes(back), read_bytes(input));
}

// Input and output are the same path in both directions. This works only if a program has read its
// whole input before it opens the output, since opening for writing would empty the file.
TEST_F(Cli, LegacyRoundTripInEveryProgramAndInPlace) {
    for (const program& p : programs) {
        const std::string f = dir + "/" + p.name;
        write_bytes(f, make_executable(20000));
        ASSERT_EQ(run_program(p.name, {"--legacy", "--no-comp", "-w", "12", "-c", f, f}).status, 0);
        EXPECT_EQ(read_bytes(f)[0], 'B');
        ASSERT_EQ(run_program(p.name, {"-d", f, f}).status, 0);
        // The expected bytes are generated a second time rather than kept, which relies on
        // make_executable giving the same data for the same size.
        EXPECT_EQ(read_bytes(f), make_executable(20000)) << p.name;
    }
}

TEST_F(Cli, EmptyFileRoundTrip) {
    const std::string e = dir + "/empty", c = dir + "/c", back = dir + "/back";
    write_bytes(e, {});
    ASSERT_EQ(run_program("bitlex-r2", {"--legacy", "-c", e, c}).status, 0);
    ASSERT_EQ(run_program("bitlex-r2", {"-d", c, back}).status, 0);
    // Existence is checked apart from the content: an empty result must still produce a file, and
    // emptiness alone would not show that.
    EXPECT_TRUE(file_exists(back));
    EXPECT_TRUE(read_bytes(back).empty());
}

TEST_F(Cli, FileErrors) {
    const std::string missing = dir + "/missing", out = dir + "/o";
    run_result r = run_program("bitlex-r4", {"-c", missing, out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "lexpak: cannot open " + missing + ": No such file or directory\n");
    EXPECT_FALSE(file_exists(out));

    r = run_program("bitlex-r4", {"--legacy", "-c", input, dir + "/no/such/dir/o"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "lexpak: cannot open " + dir + "/no/such/dir/o: No such file or directory\n");

    // A full device: the loss must not pass for success.
    r = run_program("bitlex-r4", {"--legacy", "-c", input, "/dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "bitlex: short write\n");
}

TEST_F(Cli, CorruptInputLeavesTheOutputUntouched) {
    const std::string out = dir + "/o";
    write_bytes(out, {'k', 'e', 'e', 'p'});
    // From shortest to longest: nothing at all, part of a magic, a magic one byte short, four
    // bytes that are no known magic, and noise. The first three check that the length is tested
    // before the magic is read.
    const std::vector<std::vector<unsigned char>> bad = {
        {}, {'B'}, {'B', 'L', 'X'}, {'B', 'L', 'X', 'Q', 0, 0}, make_random(100)};
    for (const program& p : programs)
        for (const auto& b : bad) {
            write_bytes(dir + "/bad", b);
            run_result r = run_program(p.name, {"-d", dir + "/bad", out});
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "bitlex: decompression failed (corrupt input)\n");
            // The old content survives only if the output is opened after decoding has succeeded;
            // opening it earlier would truncate it.
            EXPECT_EQ(read_text(out), "keep");
        }
}

}  // namespace
}  // namespace bitlex::test

namespace bitlex::test {
namespace {

TEST_F(Cli, CompressPrintsOneNoteLine) {
    const std::string c = dir + "/c", back = dir + "/back";
    write_bytes(input, {0x41});
    run_result r = run_program("bitlex-r1", {"-c", input, c});
    EXPECT_EQ(r.status, 0);
    // Without a coder option the Huffman stage is used. The entropy fits four values seen 3, 1, 1
    // and 1 times among six tokens: 0.5 * 1 + 3 * (1/6) * log2(6) = 0.5 + 1.2925 = 1.7925 bits.
    // The ANS note repeats it because the tokens are the same and just their coding differs.
    EXPECT_EQ(r.err, "bitlex: huff table_bytes=8 distinct=4 entropy=1.7925\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_bytes(c).size(), 36u);
    r = run_program("bitlex-r1", {"--ans", "-c", input, c});
    EXPECT_EQ(r.err, "bitlex: ans table_bytes=16 distinct=4 entropy=1.7925\n");
    EXPECT_EQ(read_bytes(c).size(), 46u);
    // The path c now holds the ANS container, which replaced the Huffman one, so this decodes the
    // ANS form. Decompression prints no note.
    r = run_program("bitlex-r1", {"-d", c, back});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_bytes(back), (std::vector<unsigned char>{0x41}));
}

// Which program reads which staleness layout: each round reads only its own.
TEST_F(Cli, StalenessLayoutsAreReadOnlyByTheirRound) {
    write_bytes(input, make_prose(3000));
    const std::string out = dir + "/o";
    struct written_by {
        const char* program;
        const char* coder;
        const char* magic;
    };
    const written_by layouts[] = {{"bitlex-r3", "--huff", "BLSH"},
                                  {"bitlex-r3", "--ans", "BLSA"},
                                  {"bitlex-r4", "--huff", "BL4H"},
                                  {"bitlex-r4f", "--ans", "BL4A"}};
    for (const auto& l : layouts) {
        const std::string c = dir + "/" + l.magic;
        run_result w = run_program(
            l.program, {l.coder, "--lit", "8", "--stale", "4", "--reset", "-c", input, c});
        ASSERT_EQ(w.status, 0) << w.err;
        auto bytes = read_bytes(c);
        ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 4), l.magic);
        const bool round3 = std::string(l.magic).substr(2, 1) == "S";
        for (const program& p : programs) {
            run_result r = run_program(p.name, {"-d", c, out});
            const bool reads = round3 ? p.round == 3 : p.round == 4;
            if (reads) {
                EXPECT_EQ(r.status, 0) << p.name << " " << l.magic << r.err;
                EXPECT_EQ(read_bytes(out), read_bytes(input));
            } else if (p.round < (round3 ? 3 : 4)) {
                // A later round's container: named as such, nothing written.
                EXPECT_EQ(r.status, 1) << p.name << " " << l.magic;
                EXPECT_EQ(r.err, std::string("bitlex: this container needs a later round: it is "
                                             "read by ") +
                                     (round3 ? "bitlex-r3" : "bitlex-r4, bitlex-r4f") + "\n");
                EXPECT_FALSE(file_exists(out));
            } else {
                // An earlier round's container (round 3's in round 4): named
                // by its readers too, not called corrupt.
                EXPECT_EQ(r.status, 1) << p.name << " " << l.magic;
                EXPECT_EQ(r.err,
                          "bitlex: this program does not read the container: it is read by "
                          "bitlex-r3\n");
                EXPECT_FALSE(file_exists(out));
            }
            std::remove(out.c_str());
        }
    }
}

// Containers of every round are read alike by every program that takes their
// magic; a round-1 program refuses a container that needs learning.
TEST_F(Cli, ContainersCrossRounds) {
    write_bytes(input, make_prose(4000));
    const std::string out = dir + "/o";
    // Each program's container goes to each program, itself included. The options used exist in
    // round 1 and no learning or staleness is asked for, so there is no reason to refuse one.
    for (const program& w : programs) {
        for (const char* coder : {"--huff", "--ans"}) {
            const std::string c = dir + "/c";
            ASSERT_EQ(
                run_program(w.name, {coder, "--lit", "8", "-w", "12", "--reset", "-c", input, c})
                    .status,
                0);
            for (const program& r : programs) {
                ASSERT_EQ(run_program(r.name, {"-d", c, out}).status, 0) << w.name << r.name;
                EXPECT_EQ(read_bytes(out), read_bytes(input));
            }
        }
    }
    const std::string learned = dir + "/learned";
    ASSERT_EQ(run_program("bitlex-r2", {"--lit", "8", "--learn", "1", "-c", input, learned}).status,
              0);
    // Confirms that the container really carries the learning flag, bit 0x08 of the flags byte;
    // without it the refusal below would not be tested.
    EXPECT_EQ(read_bytes(learned)[5] & 0x08, 0x08);
    // The loop above left a decoded file here, which would defeat the checks that the refused runs
    // write nothing.
    std::remove(out.c_str());
    run_result r = run_program("bitlex-r1", {"-d", learned, out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "bitlex: this container needs a later round: it is read by bitlex-r2, bitlex-r3, "
              "bitlex-r4, bitlex-r4f\n");
    EXPECT_FALSE(file_exists(out));
    // The same inside a checked frame.
    ASSERT_EQ(
        run_program("bitlex-r2", {"--check", "--lit", "8", "--learn", "1", "-c", input, learned})
            .status,
        0);
    // The frame puts 4 magic and 8 hash bytes in front, so the flags byte moves from 5 to 17. The
    // program has to look inside the frame to name the round instead of calling the input corrupt.
    r = run_program("bitlex-r1", {"-d", learned, out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "bitlex: this container needs a later round: it is read by bitlex-r2, bitlex-r3, "
              "bitlex-r4, bitlex-r4f\n");
    EXPECT_FALSE(file_exists(out));
    // A later round than the writer's still reads learning, here through the frame as well; this
    // separates a refusal by round from a damaged container.
    EXPECT_EQ(run_program("bitlex-r3", {"-d", learned, out}).status, 0);
    EXPECT_EQ(read_bytes(out), read_bytes(input));
}

}  // namespace
}  // namespace bitlex::test

namespace bitlex::test {
namespace {

// One flipped high bit of the input length of a small container claims 2^38
// bits more than it holds: the header is refused as corrupt input before any
// output is reserved, and nothing is written.
TEST_F(Cli, FlippedSizeBitSaysCorruptInput) {
    write_bytes(input, make_prose(150));
    const std::string c = dir + "/c", out = dir + "/o";
    for (const program& p : programs) {
        for (const char* coder : {"--legacy", "--huff", "--ans"}) {
            // The container is written anew for each coder, so the damage done below does not
            // carry over to the next turn.
            ASSERT_EQ(run_program(p.name, {coder, "-c", input, c}).status, 0);
            std::vector<unsigned char> b = read_bytes(c);
            // The length is 8 bytes from offset 8, lowest byte first, so byte 12 holds bits 32 to
            // 39 and 0x40 is bit 6 of it: 32 + 6 = 38. The true length is 150 * 8 = 1200 bits, so
            // the flip sets the bit and adds 2^38 bits, or 32 GiB.
            b[12] ^= 0x40;  // bit 38 of the input length
            write_bytes(c, b);
            const run_result r = run_program(p.name, {"-d", c, out});
            EXPECT_EQ(r.status, 1) << p.name << " " << coder;
            EXPECT_EQ(r.err, "bitlex: decompression failed (corrupt input)\n")
                << p.name << " " << coder;
            EXPECT_FALSE(file_exists(out));
        }
    }
}

// A 34-byte ANS container whose header claims 2^62 bits and tokens is a
// sound one-value stream (-d would write 2^59 bytes of zeros): decoded in
// memory, its output cannot be allocated, and the run ends with "out of
// memory" at once.
TEST_F(Cli, ImpossibleSizeEndsWithOutOfMemory) {
    const std::vector<unsigned char> c = {
        'B', 'L',  'X',  'A',  16, 3, 128, 0,     // magic, width, flags, lmax
        0,   0,    0,    0,    0,  0, 0,   0x40,  // input_bits 2^62
        0,   0,    0,    0,    0,  0, 0,   0x40,  // token_count 2^62
        1,   0,                                   // one distinct value
        0,   0x80, 0x80, 0x40,                    // value 0, frequency 2^20
        0,   0,    0,    0};                      // the state 0
    write_bytes(dir + "/huge", c);
    run_result r = run_program("bitlex-r4", {"--info", "--verify", dir + "/huge"});
    EXPECT_EQ(r.status, 1);
    // A sanitizer runtime may add its own warning line before ours.
    const std::string msg = "bitlex: out of memory\n";
    ASSERT_GE(r.err.size(), msg.size());
    EXPECT_EQ(r.err.substr(r.err.size() - msg.size()), msg);
    EXPECT_EQ(r.err.find("bitlex:"), r.err.size() - msg.size());
    EXPECT_FALSE(file_exists(dir + "/o"));
}

}  // namespace
}  // namespace bitlex::test
