// The progress meter as the coders drive it: a coder given a meter writes and
// reads exactly what it does without one, announces its stages in order, and
// reports rising positions within each stage, never far apart. And the text
// of the progress line.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "codec_helpers.hpp"
#include "driver/progress_line.hpp"
#include "legacy/legacy_codec.hpp"

namespace bitlex {
namespace {

using namespace test;

// Records what a coder tells its meter; asks for a report every `step`
// positions.
struct recorder {
    progress_meter meter;
    std::uint64_t step = 4096;
    struct stage_record {
        progress_stage stage;
        std::uint64_t total, bytes;
        std::vector<std::uint64_t> at;
    };
    std::vector<stage_record> stages;

    recorder() {
        meter.context = this;
        meter.begin = [](progress_meter& m, progress_stage s, std::uint64_t total,
                         std::uint64_t bytes) {
            recorder& r = *static_cast<recorder*>(m.context);
            r.stages.push_back({s, total, bytes, {}});
            m.next = r.step;
        };
        meter.report = [](progress_meter& m, std::uint64_t pos) {
            recorder& r = *static_cast<recorder*>(m.context);
            r.stages.back().at.push_back(pos);
            m.next = pos + r.step;
        };
    }
};

// Positions rise within the stage, stay below its total, and no two
// neighbours (counting the stage's start and end) lie more than `gap` apart.
void expect_reports(const recorder::stage_record& s, std::uint64_t gap) {
    std::uint64_t last = 0;
    for (std::uint64_t pos : s.at) {
        EXPECT_GT(pos, last == 0 ? 0 : last);
        EXPECT_LT(pos, s.total);
        EXPECT_LE(pos - last, gap);
        last = pos;
    }
    EXPECT_LE(s.total - last, gap);
}

using stage_list = std::vector<progress_stage>;

stage_list stages_of(const recorder& r) {
    stage_list out;
    for (const auto& s : r.stages) out.push_back(s.stage);
    return out;
}

struct container_case {
    const char* name;
    coder kind;
    int lit, learn;
};

// A writer's parse step moves at most a literal run (255 bytes); a reader
// reports at each window of tokens it is handed, at most 2^20 of them (the
// ANS reader's window).
constexpr std::uint64_t parse_slack = 255 * 8;
constexpr std::uint64_t window_slack = std::uint64_t{1} << 20;

TEST(ProgressMeter, ContainersAreUnchangedAndReportedOn) {
    // Enough tokens for several of the windows in which a meter is handed
    // an in-memory stream.
    const bytes in = text_then_noise(700000, 60000);
    const container_case cases[] = {
        {"huff", coder::huff, 0, 0},
        {"huff literal runs, learning", coder::huff, 16, 1},
        {"ans literal runs, learning", coder::ans, 16, 1},
    };
    for (const container_case& c : cases) {
        SCOPED_TRACE(c.name);
        codec_params<profile_r4f> p;
        p.lit = c.lit;
        p.learn = c.learn;
        const bytes plain = write<profile_r4f>(c.kind, in, p).c;

        recorder w;
        const written_container<profile_r4f> written =
            c.kind == coder::huff
                ? compress_huff_mem<profile_r4f>(in.data(), in.size(), p, &w.meter)
                : compress_ans_mem<profile_r4f>(in.data(), in.size(), p, &w.meter);
        EXPECT_TRUE(bytes(written.data(), written.data() + written.len) == plain);
        ASSERT_EQ(stages_of(w), (stage_list{progress_stage::parse, progress_stage::entropy_code}));
        EXPECT_EQ(w.stages[0].total, 8 * in.size());
        EXPECT_EQ(w.stages[0].bytes, in.size());
        expect_reports(w.stages[0], w.step + parse_slack);

        recorder r;
        const decoded back =
            c.kind == coder::huff
                ? decompress_huff_mem<profile_r4f>(plain.data(), plain.size(), &r.meter)
                : decompress_ans_mem<profile_r4f>(plain.data(), plain.size(), &r.meter);
        ASSERT_EQ(back.status, decode_status::ok);
        EXPECT_TRUE(bytes(back.data(), back.data() + back.len) == in);
        ASSERT_EQ(stages_of(r), stage_list{progress_stage::decode});
        EXPECT_EQ(r.stages[0].total, w.stages[1].total);  // the tokens written
        EXPECT_EQ(r.stages[0].bytes, in.size());
        expect_reports(r.stages[0], window_slack);
        if (c.kind == coder::huff) {
            EXPECT_GE(r.stages[0].at.size(), 4u);
        }
    }
}

TEST(ProgressMeter, LegacyCodecIsUnchangedAndReportedOn) {
    const bytes in = make_prose(300000);
    codec_params<profile_r4> p;
    p.width = 12;
    p.lmax = 64;
    p.reset = 1;
    const written_container<profile_r4> c = compress_mem<profile_r4>(in.data(), in.size(), p);
    const bytes plain(c.data(), c.data() + c.len);

    recorder w;
    const written_container<profile_r4> metered =
        compress_mem<profile_r4>(in.data(), in.size(), p, &w.meter);
    EXPECT_TRUE(bytes(metered.data(), metered.data() + metered.len) == plain);
    ASSERT_EQ(stages_of(w), stage_list{progress_stage::parse});
    EXPECT_EQ(w.stages[0].total, 8 * in.size());
    expect_reports(w.stages[0], w.step + 64);

    recorder r;
    const decoded back = decompress_mem<profile_r4>(plain.data(), plain.size(), &r.meter);
    ASSERT_EQ(back.status, decode_status::ok);
    EXPECT_TRUE(bytes(back.data(), back.data() + back.len) == in);
    ASSERT_EQ(stages_of(r), stage_list{progress_stage::decode});
    EXPECT_EQ(r.stages[0].total, 8 * in.size());
    EXPECT_EQ(r.stages[0].bytes, in.size());
    expect_reports(r.stages[0], r.step + 64);
}

TEST(ProgressLine, Text) {
    struct text_case {
        progress_figures f;
        int columns;
        const char* want;
    };
    const text_case cases[] = {
        {{"compress", 0, 0, 0.374, 41.23, 42.2},
         80,
         "bitlex: compress  37%    41.2 MB/s  0:43 left"},
        {{"decompress", 2, 4, 0.8, 210.5, 3725},
         80,
         "bitlex: pass 2/4 decompress  80%   210.5 MB/s  1:02:05 left"},
        // A call shows 99 % at most; an unknown time shows as such.
        {{"compress", 0, 0, 1.0, 5, -1}, 80, "bitlex: compress  99%     5.0 MB/s  --:-- left"},
        {{"compress", 0, 0, 0.5, 5, std::numeric_limits<double>::infinity()},
         80,
         "bitlex: compress  50%     5.0 MB/s  --:-- left"},
        // Never as wide as the terminal, so that it cannot wrap.
        {{"compress", 0, 0, 0.5, 5, 10}, 20, "bitlex: compress  5"},
    };
    for (const text_case& c : cases) {
        char buf[160];
        const std::size_t n = progress_text(buf, sizeof buf, c.f, c.columns);
        EXPECT_EQ(std::string(buf, n), c.want);
    }
}

}  // namespace
}  // namespace bitlex
