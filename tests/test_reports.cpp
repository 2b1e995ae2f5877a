// The two reports: the benchmark's key and value lines of each round, and the
// token dump's file and statistics.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bitlex/bitlex.hpp"
#include "golden.hpp"
#include "process.hpp"
#include "report_lines.hpp"
#include "test_data.hpp"

namespace bitlex::test {
namespace {

// Each test gets the directory temp_dir() returns and a 20000-byte prose file in it, which the
// programs take by path. Expected figures depend on that size: BenchLinesOfEachRound expects it as
// input_bytes, and BenchFiguresAndTheContainer uses it in bits as 160000. Change the size and both
// must follow.
class Reports : public ::testing::Test {
protected:
    void SetUp() override {
        dir = temp_dir();
        input = dir + "/in";
        write_bytes(input, make_prose(20000));
    }
    std::string dir, input;
};

// The library's report lists are the programs' reports: the rows of each
// round's --bench (after the file line) and of --info (between the file line
// and --verify's verdict), in order.
TEST(ReportLists, AreTheProgramsKeys) {
    for (const program_fixture& p : golden_programs()) {
        std::vector<std::string> keys = {"file"};
        // A default bench_result stands for a greedy run, so report_has drops the rows that only
        // another parse brings. Those keys are therefore not in golden_bench_keys, and
        // BenchAndTokenDumpOfAParse appends them itself.
        for (const report_row<bench_result>& row : bench_report)
            if (report_has(row, bench_result{}, p.round)) keys.push_back(row.key);
        EXPECT_EQ(keys, golden_bench_keys(p.round)) << p.name;
    }
    std::vector<std::string> keys = {"file"};
    for (const report_row<container_info>& row : info_report) keys.push_back(row.key);
    // info_report has no rows for these two, so they are added by hand, after its rows because the
    // comparison depends on order.
    keys.insert(keys.end(), {"sound", "hash_match"});
    EXPECT_EQ(keys, golden_info_keys());
}

// The library's bench() under the report's rows gives --bench's lines (all
// but the file and the speeds), in every program.
TEST_F(Reports, LibraryBenchIsTheProgramsReport) {
    const bytes in = read_bytes(input);
    for (const bool parsed : {false, true}) {
        // These options and args below describe the same run, once for the library and once for
        // the command line. A change to one needs the same change to the other, or the figures
        // part.
        coding_options o;
        o.lit = 9;
        o.width = 13;
        o.reset = 1;
        std::vector<std::string> args = {"--bench", input, "-w", "13", "--lit", "9", "--reset"};
        if (parsed) {  // the rows of a parse other than greedy
            o.parse = parse_mode::flexible;
            args.insert(args.end(), {"--parse", "flexible"});
        }
        for (const program_fixture& p : golden_programs()) {
            run_result r = run_program(p.name, args);
            ASSERT_EQ(r.status, 0) << p.name << r.err;
            const report rep = parse_report(r.out);
            const round_profile profile{static_cast<std::uint8_t>(p.round), p.prefix_tables};
            const bench_result b = bitlex::bench(in, profile, o, 1);
            std::size_t rows = 0;
            for (const report_row<bench_result>& row : bench_report) {
                // Rows are chosen from the actual result b, so with the flexible parse its extra
                // rows are counted and compared too.
                if (!report_has(row, b, p.round)) continue;
                ++rows;
                const std::string key = row.key;
                // Speeds differ from run to run, so their text is not compared. The row has
                // already been counted, so a missing speed line still shows up in the total after
                // the loop.
                if (key.ends_with("MBps")) continue;
                // This stops the test with the program and key named before at() is asked for a
                // key that is not there.
                ASSERT_TRUE(rep.value.count(key)) << p.name << " " << key;
                EXPECT_EQ(report_text(row.value(b)), rep.value.at(key)) << p.name << " " << key;
            }
            // The extra one is the file line, which bench_report has no row for. The loop only
            // finds rows the program fails to print; this count also finds lines it prints without
            // a row.
            EXPECT_EQ(rows + 1, rep.keys.size()) << p.name;
            EXPECT_EQ(rep.value.count("shorter_picks"), parsed ? 1u : 0u) << p.name;
        }
    }
}

TEST_F(Reports, BenchLinesOfEachRound) {
    for (const program_fixture& p : golden_programs()) {
        const std::string& name = p.name;
        const int round = p.round;
        // The trailing path sits where an output file would be named. It is passed to show that
        // --bench leaves no file there, which is checked below.
        run_result r = run_program(name, {"--bench", input, "-w", "13", "--lit", "9", "--reset",
                                          "--no-var", dir + "/ignored"});
        ASSERT_EQ(r.status, 0) << name << r.err;
        EXPECT_EQ(r.err, "");
        report rep = parse_report(r.out);
        EXPECT_EQ(rep.keys, golden_bench_keys(round)) << name;
        EXPECT_EQ(rep.value["file"], input);
        EXPECT_EQ(rep.value["width"], "13");
        EXPECT_EQ(rep.value["var"], "0");
        EXPECT_EQ(rep.value["reset"], "1");
        EXPECT_EQ(rep.value["ent"], "1");
        EXPECT_EQ(rep.value["lit_thresh"], "9");
        EXPECT_EQ(rep.value["input_bytes"], "20000");
        EXPECT_EQ(rep.value["roundtrip"], "PASS");
        // The capacity follows from the width: -w 13 gives 2 to the power 13, which is 8192.
        EXPECT_EQ(rep.value["dict_cap"], "8192");
        EXPECT_FALSE(file_exists(dir + "/ignored"));
        // litmax is looked up only from round 2 on, and stale_win only from round 3 on.
        if (round >= 2) {
            EXPECT_EQ(rep.value["litmax"], "255");
        }
        if (round >= 3) {
            EXPECT_EQ(rep.value["stale_win"], "256");
        }
    }
}

TEST_F(Reports, BenchFiguresAndTheContainer) {
    const std::string c = dir + "/c";
    run_result w = run_program("bitlex-r2", {"--ans", "-w", "12", "-c", input, c});
    // The options must equal those of the -c run above, since the container's size and the note on
    // its stderr are compared with this report.
    run_result r = run_program("bitlex-r2", {"--ans", "-w", "12", "--bench", input});
    ASSERT_EQ(r.status, 0);
    report rep = parse_report(r.out);
    EXPECT_EQ(rep.value["output_bytes"], std::to_string(read_bytes(c).size()));
    char note[200];
    // The note is rebuilt from the report's own text, not from parsed numbers, so both outputs
    // must round and print each figure identically.
    std::snprintf(note, sizeof note, "bitlex: ans table_bytes=%s distinct=%s entropy=%s\n",
                  rep.value["table_bytes"].c_str(), rep.value["distinct_tokens"].c_str(),
                  rep.value["entropy_bits_per_token"].c_str());
    EXPECT_EQ(w.err, note);
    double tokens = std::stod(rep.value["tokens"]);
    char avg[32];
    // 160000 is the input in bits, 20000 times 8. With 8000 tokens, for example, the expected text
    // would be 20.00.
    std::snprintf(avg, sizeof avg, "%.2f", 160000.0 / tokens);
    EXPECT_EQ(rep.value["avg_match_bits"], avg);
}

TEST_F(Reports, BenchLegacyAndEmptyInput) {
    run_result r = run_program("bitlex-r4", {"--legacy", "--lit", "8", "--bench", input});
    ASSERT_EQ(r.status, 0);
    report rep = parse_report(r.out);
    EXPECT_EQ(rep.value["ent"], "0");
    EXPECT_EQ(rep.value["lit_thresh"], "8");
    // With --legacy, ent is 0 and the entropy figures are still printed, as zeros, so the lines do
    // not disappear.
    EXPECT_EQ(rep.value["table_bytes"], "0");
    EXPECT_EQ(rep.value["distinct_tokens"], "0");
    EXPECT_EQ(rep.value["entropy_bits_per_token"], "0.0000");

    const std::string empty = dir + "/empty";
    write_bytes(empty, {});
    r = run_program("bitlex-r4", {"--bench", empty});
    ASSERT_EQ(r.status, 0);
    rep = parse_report(r.out);
    EXPECT_EQ(rep.value["input_bytes"], "0");
    EXPECT_EQ(rep.value["output_bytes"], "26");
    // With no input and no tokens, the ratio, speeds and average have nothing to divide, and must
    // print as plain zeros. The container still takes 26 bytes.
    EXPECT_EQ(rep.value["ratio"], "0.0000");
    EXPECT_EQ(rep.value["encode_MBps"], "0.00");
    EXPECT_EQ(rep.value["decode_MBps"], "0.00");
    EXPECT_EQ(rep.value["avg_match_bits"], "0.00");
    EXPECT_EQ(rep.value["tokens"], "0");
    EXPECT_EQ(rep.value["dict_entries"], "2");
    EXPECT_EQ(rep.value["max_entry_len"], "1");
}

// With a parse other than greedy the report gains two lines after the
// others, and its figures are those of the container -c writes; the token
// dump's tokens are the ones that container codes.
TEST_F(Reports, BenchAndTokenDumpOfAParse) {
    const std::string c = dir + "/c", tok = dir + "/tok";
    for (const char* parse : {"flexible", "optimal"}) {
        for (const program_fixture& p : golden_programs()) {
            run_result r = run_program(p.name, {"-w", "11", "--parse", parse, "--bench", input});
            ASSERT_EQ(r.status, 0) << p.name << r.err;
            report rep = parse_report(r.out);
            std::vector<std::string> keys = golden_bench_keys(p.round);
            // The order matters here: the two extra keys must come last, in this sequence.
            keys.insert(keys.end(), {"parse", "shorter_picks"});
            EXPECT_EQ(rep.keys, keys) << p.name;
            EXPECT_EQ(rep.value["parse"], parse);
            // A count above zero proves the parse really departed from greedy on this input;
            // otherwise an ignored --parse could pass the size checks below.
            EXPECT_GT(std::stoull(rep.value["shorter_picks"]), 0u);
            run_result w = run_program(p.name, {"-w", "11", "--parse", parse, "-c", input, c});
            ASSERT_EQ(w.status, 0);
            EXPECT_EQ(std::to_string(read_bytes(c).size()), rep.value["output_bytes"]);
            run_result t =
                run_program(p.name, {"-w", "11", "--parse", parse, "--tokdump", tok, input});
            ASSERT_EQ(t.status, 0);
            EXPECT_EQ(parse_report(t.out).keys, golden_tokdump_keys());
            // The dump holds two bytes per token, so half its size is the token count. tok and c
            // are overwritten on each pass and are read right after the run that wrote them.
            EXPECT_EQ(std::to_string(read_bytes(tok).size() / 2), rep.value["tokens"]);
        }
    }
    // The legacy stage has no token stream to choose codes for.
    run_result r = run_program("bitlex-r4", {"--legacy", "--parse", "flexible", "-c", input, c});
    EXPECT_EQ(r.status, 2);
    // Only the first line of stderr is compared, so further text may follow the message.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "bitlex: --parse needs --huff or --ans");
    r = run_program("bitlex-r4", {"--parse", "fast", "-c", input, c});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
              "bitlex: --parse fast: the parse must be greedy, flexible or optimal");
}

TEST_F(Reports, TokenDump) {
    const std::string tok = dir + "/tok";
    run_result r = run_program("bitlex-r3", {"-w", "14", "--lit", "10", "--tokdump", tok, input});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    report rep = parse_report(r.out);
    EXPECT_EQ(rep.keys, golden_tokdump_keys());
    const auto file = read_bytes(tok);
    EXPECT_EQ(std::to_string(file.size() / 2), rep.value["tokens"]);
    // The division above rounds down, so 9 bytes would pass as 4 tokens; this catches the odd
    // byte.
    EXPECT_EQ(file.size() % 2, 0u);
    // The first tokens of prose are small codes, stored little-endian.
    EXPECT_LT(file[0] | (file[1] << 8), 4);
    // Same stream, same figures as the Huffman writer's note.
    run_result w = run_program("bitlex-r3", {"-w", "14", "--lit", "10", "-c", input, dir + "/c"});
    // The table size is cut out of the note itself, starting after the 25 characters of the
    // prefix, so its value is not checked. The prefix, the distinct count and the entropy are.
    EXPECT_EQ(w.err, "bitlex: huff table_bytes=" + std::string() +
                         w.err.substr(25, w.err.find(' ', 25) - 25) +
                         " distinct=" + rep.value["distinct"] +
                         " entropy=" + rep.value["entropy_bits_per_token"] + "\n");
}

TEST_F(Reports, TokenDumpEdgeCases) {
    const std::string empty = dir + "/empty", tok = dir + "/tok";
    write_bytes(empty, {});
    run_result r = run_program("bitlex-r1", {"--lit", "5", "--tokdump", tok, empty});
    ASSERT_EQ(r.status, 0);
    report rep = parse_report(r.out);
    EXPECT_EQ(rep.value["tokens"], "0");
    EXPECT_EQ(rep.value["entropy_bits_per_token"], "0.0000");
    EXPECT_EQ(rep.value["avg_raw_bits_per_token"], "0.0000");
    EXPECT_EQ(rep.value["ideal_ratio"], "0.0000");
    EXPECT_EQ(rep.value["dict_entries"], "3");
    // The dump file must be created even when there are no tokens to put in it.
    EXPECT_TRUE(file_exists(tok));
    EXPECT_TRUE(read_bytes(tok).empty());

    // One repeated token value: W = 1 on zero bytes.
    const std::string zeros = dir + "/zeros";
    write_bytes(zeros, std::vector<unsigned char>(100, 0));
    r = run_program("bitlex-r1", {"-w", "1", "--tokdump", tok, zeros});
    rep = parse_report(r.out);
    EXPECT_EQ(rep.value["distinct"], "1");
    EXPECT_EQ(rep.value["entropy_bits_per_token"], "0.0000");
    EXPECT_EQ(rep.value["ideal_entropy_bytes"], "0");
    // 100 zero bytes are 800 bits and, at one bit per token, 800 tokens: 8 per input byte, and 800
    // raw bits make 100 bytes again. A single distinct value has zero entropy, hence the ideal
    // size of 0.
    EXPECT_EQ(rep.value["raw_token_bytes"], "100");
    EXPECT_EQ(rep.value["tokens_per_input_byte"], "8.0000");

    r = run_program("bitlex-r1", {"--tokdump", dir + "/no/dir/tok", input});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "bitlex: cannot open tokdump output\n");
    EXPECT_EQ(r.out, "");
    // On Linux /dev/full opens normally but fails writes for lack of space, so this reaches the
    // write error, not the open error above. In both cases stdout stays empty: no statistics are
    // printed for a dump that failed.
    r = run_program("bitlex-r1", {"--tokdump", "/dev/full", input});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "bitlex: short write\n");
    EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace bitlex::test
