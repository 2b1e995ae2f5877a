// Threads (-T N): the work pool, the stitched parse of a frozen dictionary
// against the same steps on one thread, and the differential table: every
// program, option set and input writes with N threads what it writes with
// one, and reads it back alike.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bitlex/bitlex.hpp"
#include "core/coding_options.hpp"
#include "core/work_pool.hpp"
#include "process.hpp"
#include "test_data.hpp"
#include "tokens/frozen_parse.hpp"
#include "tokens/token_encoder.hpp"

namespace bitlex {
namespace {

using test::bytes;

// Threads of this process, from /proc.
int process_threads() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return -1;
}

TEST(ThreadsPool, EveryIndexOnceAndNoThreadLeftBehind) {
    // A sanitizer's runtime starts a thread of its own with the first one.
    std::thread([] {}).join();
    const int before = process_threads();
    {
        work_pool pool(4);
        for (std::uint64_t n : {0u, 1u, 2u, 3u, 100u, 1000u}) {
            std::vector<std::atomic<int>> seen(n);
            pool_run(&pool, n, [&](std::uint64_t i) { seen[i] += 1; });
            for (std::uint64_t i = 0; i < n; ++i) EXPECT_EQ(seen[i], 1) << n << " " << i;
        }
        EXPECT_LE(process_threads(), before + 3);
    }
    EXPECT_EQ(process_threads(), before);
}

TEST(ThreadsPool, LowestThrowingIndexIsRethrown) {
    for (int threads : {1, 2, 8}) {
        work_pool pool(threads);
        try {
            pool_run(&pool, 64, [&](std::uint64_t i) {
                if (i == 9 || i == 40) throw std::runtime_error(std::to_string(i));
            });
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "9") << threads;
        }
        // The pool takes work again afterwards.
        std::atomic<int> calls = 0;
        pool_run(&pool, 10, [&](std::uint64_t) { calls += 1; });
        EXPECT_EQ(calls, 10);
    }
}

TEST(ThreadsPool, ZeroAsksForEveryProcessor) {
    EXPECT_GE(pool_threads_of(0), 1);
    EXPECT_EQ(pool_threads_of(3), 3);
}

// The stitched parse against frozen_step from the same bit on one thread,
// on the full dictionary that encoding the input left, for chunks from a
// few bits (every chunk starts a parse in the middle of a step) to many
// steps.
template <round_profile P>
void check_stitching(const bytes& in, const coding_options& o) {
    const codec_params<P> p = codec_params_of<P>(o);
    const token_run<P> run =
        encode_tokens<P>(in.data(), in.size(), p, final_dict::whole, nullptr, nullptr);
    const dict_state<P>& d = *run.dict;
    ASSERT_EQ(d.dict_entries, d.dict_cap);
    literal_settings ls{p.lit, p.minrun, 255};
    bool learn = false;
    std::int32_t learnlen = 0;
    if constexpr (P.round >= 2) {
        ls.cap = p.litmax;
        learn = p.learn == 1;
        learnlen = p.learnlen;
    }
    const std::uint64_t nbits = in.size() * 8;
    const frozen_parse<P> f{
        &d,    in.data(), nbits,    p.lit > 0 && d.dict_entries >= literal_min_dict, p.lit, ls,
        learn, learnlen,  p.lit > 0};
    for (std::uint64_t from : {std::uint64_t{13}, nbits / 3}) {
        token_buffer want = token_buffer_of(16);
        bytes want_lit(in.size() + 1);
        std::uint64_t want_lit_len = 0;
        frozen_tally want_tally;
        for (std::uint64_t q = from; q < nbits;)
            q = frozen_step(f, q, want, want_lit.data(), want_lit_len, want_tally);
        for (int threads : {1, 2, 3, 8}) {
            work_pool pool(threads);
            for (std::uint64_t chunk : {std::uint64_t{5}, std::uint64_t{97}, std::uint64_t{4000}}) {
                token_buffer tb = token_buffer_of(16);
                bytes lit(in.size() + 1);
                std::uint64_t lit_len = 0;
                frozen_output out{&tb, lit.data(), &lit_len, {}};
                EXPECT_EQ(parse_frozen_parallel(f, from, out, &pool, nullptr, chunk), nbits);
                std::ostringstream at;
                at << "from " << from << " chunk " << chunk << " threads " << threads;
                const std::string where = at.str();
                ASSERT_EQ(tb.count, want.count) << where;
                EXPECT_TRUE(std::equal(tb.data.get(), tb.data.get() + tb.count, want.data.get()))
                    << where;
                ASSERT_EQ(lit_len, want_lit_len) << where;
                EXPECT_TRUE(std::equal(lit.begin(), lit.begin() + static_cast<long>(lit_len),
                                       want_lit.begin()))
                    << where;
                EXPECT_EQ(out.tally.lit_runs, want_tally.lit_runs) << where;
                EXPECT_EQ(out.tally.lit_bytes, want_tally.lit_bytes) << where;
                EXPECT_EQ(out.tally.virt_steps, want_tally.virt_steps) << where;
            }
        }
    }
}

coding_options options_of(std::initializer_list<std::pair<option_field, std::int32_t>> set) {
    coding_options o;
    for (const auto& [f, v] : set) option_set(o, f, v);
    return o;
}

TEST(ThreadsFrozenParse, StitchedChunksEqualOneThread) {
    // Literal runs carry the random stretches; prose keeps matches long.
    bytes mixed = test::make_prose(6000, 5);
    const bytes noise = test::make_random(6000, 6);
    for (std::size_t i = 0; i < mixed.size(); i += 2000)
        std::copy(noise.begin() + static_cast<long>(i),
                  noise.begin() + static_cast<long>(std::min(mixed.size(), i + 700)),
                  mixed.begin() + static_cast<long>(i));
    using F = option_field;
    const coding_options sets[] = {
        options_of({{F::width, 9}}),
        options_of({{F::width, 9}, {F::comp, 0}}),
        options_of({{F::width, 10}, {F::lit, 16}, {F::minrun, 8}, {F::learn, 1}}),
        options_of({{F::width, 10}, {F::comp, 0}, {F::lit, 12}, {F::learn, 1}, {F::learnlen, 4}}),
    };
    for (const coding_options& o : sets) {
        check_stitching<profile_r4f>(mixed, o);
        check_stitching<profile_r4>(mixed, o);
    }
}

// The differential table: -T N writes what -T 1 writes, for every program,
// and the container reads back with N threads.
struct case_set {
    const char* what;
    coding_options options;
};

std::vector<case_set> option_sets() {
    using F = option_field;
    return {
        {"defaults", {}},
        {"-w 12", options_of({{F::width, 12}})},
        {"--ans -w 12", options_of({{F::width, 12}, {F::ent, 2}})},
        {"--legacy -w 12", options_of({{F::width, 12}, {F::ent, 0}})},
        {"--no-comp -w 12", options_of({{F::width, 12}, {F::comp, 0}})},
        {"--lit 16 --minrun 8 --learn 1 -w 12",
         options_of({{F::width, 12}, {F::lit, 16}, {F::minrun, 8}, {F::learn, 1}})},
        {"--no-comp --lit 12 --learn 1 -w 11",
         options_of({{F::width, 11}, {F::comp, 0}, {F::lit, 12}, {F::learn, 1}})},
        {"--reset -w 12", options_of({{F::width, 12}, {F::reset, 1}})},
        {"-L 32 --check -w 13", options_of({{F::width, 13}, {F::lmax, 32}, {F::check, 1}})},
        // The least-cost parse's blocks go to the threads; the flexible parse
        // stays on one.
        {"--parse optimal -w 10", options_of({{F::width, 10}, {F::parse, 2}})},
        {"--parse flexible -w 10", options_of({{F::width, 10}, {F::parse, 1}})},
    };
}

struct named_input {
    const char* what;
    bytes data;
};

// Random bytes with stretches of prose: literal runs carry most of it.
bytes noisy(std::size_t n) {
    const bytes noise = test::make_random(n, 13), text = test::make_prose(n, 14);
    bytes out;
    for (std::size_t i = 0; out.size() < n; ++i) {
        const bytes& from = i % 3 == 2 ? text : noise;
        const std::size_t take = std::min(n - out.size(), std::size_t{300} + (i * 53) % 900);
        out.insert(out.end(), from.begin() + static_cast<long>(out.size()),
                   from.begin() + static_cast<long>(out.size() + take));
    }
    return out;
}

const std::vector<named_input>& inputs() {
    static const std::vector<named_input> all = [] {
        bytes mix = test::make_source(200000, 7);
        const bytes exe = test::make_executable(200000), noise = test::make_random(150000, 8);
        mix.insert(mix.end(), exe.begin(), exe.end());
        mix.insert(mix.end(), noise.begin(), noise.end());
        return std::vector<named_input>{
            {"prose", test::make_prose(1200000, 9)},
            {"mixed", mix},
            {"random", test::make_random(400000, 10)},
            // Enough tokens for the entropy stage's parallel passes.
            {"random 1.5 MB", test::make_random(1500000, 12)},
            // Literal runs everywhere, prose in between.
            {"noisy 1.5 MB", noisy(1500000)},
            {"zeros", bytes(300000, 0)},
            {"prose 200 KB", test::make_prose(200000, 15)},
            {"short", test::make_prose(3000, 11)},
            {"empty", {}},
        };
    }();
    return all;
}

round_profile profile_named(const std::string& name) {
    if (name == "r4f") return profile_r4f;
    for (const round_profile p : {profile_r1, profile_r2, profile_r3, profile_r4})
        if (name.size() == 2 && name[1] - '0' == p.round) return p;
    return profile_r4f;
}

class Threads : public ::testing::TestWithParam<const char*> {};

TEST_P(Threads, SameContainerAndRoundTripForEveryThreadCount) {
    // "r4f/0" and "r4f/1" take every other option set, so that the longest
    // program's table runs in two halves.
    const std::string param = GetParam();
    const round_profile round = profile_named(param.substr(0, param.find('/')));
    const int half = param.find('/') == std::string::npos ? -1 : param.back() - '0';
    int index = 0;
    for (const case_set& set : option_sets()) {
        if (half >= 0 && index++ % 2 != half) continue;
        if (round.round < 2 && set.options.learn != 0) continue;
        for (const named_input& in : inputs()) {
            // The programs without prefix tables, and the parses other than
            // greedy, take the shorter inputs only: their matches are the
            // same code on one thread (bit-serial, or the same blocks).
            const bool parse = set.options.parse != parse_mode::greedy;
            if (!round.prefix_tables && in.data.size() > 500000) continue;
            if (parse && in.data.size() > 250000) continue;
            if (parse && round.round < 4) continue;
            coding_options o = set.options;
            o.threads = 1;
            const byte_vector one = compress(in.data, round, o);
            for (int threads : {2, 3, 4, 8}) {
                o.threads = threads;
                EXPECT_EQ(compress(in.data, round, o), one)
                    << GetParam() << " " << set.what << " " << in.what << " -T " << threads;
            }
            for (int threads : {1, 2, 3, 4, 8})
                EXPECT_EQ(decompress(one, 0, threads), in.data)
                    << GetParam() << " " << set.what << " " << in.what << " -d -T " << threads;
        }
    }
}

// Literal runs everywhere and long parts: a thread's output goes out in
// several pieces, with runs on either side of every piece's end.
TEST(ThreadsDecode, LiteralRunsAcrossPieces) {
    using F = option_field;
    const bytes in = noisy(5000000);
    const byte_vector c =
        compress(in, profile_r4f, options_of({{F::lit, 16}, {F::minrun, 8}, {F::learn, 1}}));
    for (int threads : {2, 3, 5}) EXPECT_EQ(decompress(c, 0, threads), in) << threads;
}

// The programs: -T 4 writes the file -T 1 writes, both ways; a damaged
// container gets the same message and status, and no output file.
TEST(ThreadsPrograms, SameFilesMessagesAndStatuses) {
    using test::run_program;
    const std::string dir = test::temp_dir();
    const std::string in = dir + "/in";
    test::write_bytes(in, noisy(1200000));
    int cases = 0;
    for (const std::vector<std::string>& set :
         {std::vector<std::string>{"-w", "12"},
          {"--lit", "16", "--minrun", "8", "--learn", "1", "-w", "12"},
          {"--ans", "-w", "12"},
          {"--check", "-w", "12"}}) {
        std::vector<std::string> one = set, four = set;
        one.insert(one.end(), {"-c", in, dir + "/c1"});
        four.insert(four.end(), {"-T", "4", "-c", in, dir + "/c4"});
        const test::run_result a = run_program("bitlex-r4f", one),
                               b = run_program("bitlex-r4f", four);
        ASSERT_EQ(a.status, 0) << a.err;
        EXPECT_EQ(b.status, 0);
        EXPECT_EQ(a.err, b.err);
        EXPECT_EQ(test::read_bytes(dir + "/c1"), test::read_bytes(dir + "/c4"));
        const test::run_result da = run_program("bitlex-r4f", {"-d", dir + "/c1", dir + "/d1"});
        const test::run_result db =
            run_program("bitlex-r4f", {"--threads", "4", "-d", dir + "/c1", dir + "/d4"});
        EXPECT_EQ(da.status, 0);
        EXPECT_EQ(db.status, 0);
        EXPECT_EQ(test::read_bytes(dir + "/d4"), test::read_bytes(in));
        std::vector<unsigned char> bad = test::read_bytes(dir + "/c1");
        for (std::size_t at : {bad.size() / 2, bad.size() * 4 / 5}) {
            bad[at] ^= 0x10;
            test::write_bytes(dir + "/bad", bad);
            const std::string name = std::to_string(++cases);
            const std::string o1 = dir + "/o1." + name, o4 = dir + "/o4." + name;
            const test::run_result ra = run_program("bitlex-r4f", {"-d", dir + "/bad", o1});
            const test::run_result rb =
                run_program("bitlex-r4f", {"-T", "4", "-d", dir + "/bad", o4});
            EXPECT_EQ(ra.status, rb.status);
            EXPECT_EQ(ra.err, rb.err);
            EXPECT_EQ(test::file_exists(o1), test::file_exists(o4));
            EXPECT_EQ(rb.status != 0, !test::file_exists(o4));
        }
    }
}

// What a reader makes of a container: its bytes, or the status it refuses
// it with.
struct verdict {
    bool ok = false;
    decode_status status = decode_status::ok;
    byte_vector out;
    bool operator==(const verdict&) const = default;
};

verdict read_with(const byte_vector& c, int threads) {
    verdict v;
    try {
        v.out = decompress(c, 0, threads);
        v.ok = true;
    } catch (const decode_error& e) {
        v.status = e.status;
    }
    return v;
}

// A damaged container is refused (or, where the damage leaves a consistent
// container, read) alike on every thread count: a bad code in a stretch of
// the payload, a bad token in a batch, a cut or a byte too many.
TEST(ThreadsDamage, SameRefusalOnEveryThreadCount) {
    using F = option_field;
    const bytes text = test::make_prose(900000, 21);
    const coding_options sets[] = {
        options_of({{F::width, 12}}),
        options_of({{F::width, 12}, {F::ent, 2}}),
        options_of({{F::width, 12}, {F::lit, 16}, {F::minrun, 8}, {F::learn, 1}}),
        options_of({{F::width, 12}, {F::comp, 0}}),
    };
    std::uint32_t seed = 1;
    std::uint64_t refused = 0;
    for (const coding_options& o : sets) {
        const byte_vector c = compress(text, profile_r4f, o);
        std::vector<byte_vector> damaged;
        for (int k = 0; k < 12; ++k) {
            byte_vector d = c;
            seed = seed * 1103515245u + 12345u;
            // Past the header and table, mostly in the payload's second half.
            const std::size_t at = c.size() / 3 + seed % (c.size() - c.size() / 3);
            d[at] ^= static_cast<std::uint8_t>(1u << (seed >> 16 & 7));
            damaged.push_back(d);
        }
        damaged.push_back(byte_vector(c.begin(), c.end() - 1));
        damaged.push_back(byte_vector(c.begin(), c.begin() + static_cast<long>(c.size() / 2)));
        byte_vector longer = c;
        longer.push_back(0);
        damaged.push_back(longer);
        for (const byte_vector& d : damaged) {
            const verdict one = read_with(d, 1);
            refused += !one.ok;
            for (int threads : {2, 4, 8}) EXPECT_TRUE(read_with(d, threads) == one) << threads;
        }
    }
    EXPECT_GT(refused, 20u);
}

INSTANTIATE_TEST_SUITE_P(Programs, Threads,
                         ::testing::Values("r1", "r2", "r3", "r4", "r4f/0", "r4f/1"));

}  // namespace
}  // namespace bitlex
