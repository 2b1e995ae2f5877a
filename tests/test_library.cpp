// The library's trace(): its rows are those of the options' trace_block,
// whose range is the option's; the overload kept for one release takes the
// block size apart from the options, as before.
#include <gtest/gtest.h>

#include "bitlex/bitlex.hpp"
#include "test_data.hpp"

namespace bitlex::test {
namespace {

TEST(LibraryTrace, RowsFollowTheOptionsBlockSize) {
    const bytes in = make_prose(50000);
    coding_options o;
    for (const std::int32_t block : {1000, 4096, 65536}) {
        o.trace_block = block;
        const trace_result t = trace(in, profile_r4f, o);
        EXPECT_EQ(t.trace.rows.size(), (in.size() + block - 1) / static_cast<std::size_t>(block));
        EXPECT_EQ(t.container, compress(in, profile_r4f, o)) << block;
        EXPECT_EQ(t.trace.step.count, 0u);  // steps only when asked
    }
    EXPECT_GT(trace(in, profile_r4f, o, true).trace.step.count, 0u);
    for (const std::int32_t outside : {0, max_trace_block + 1}) {
        o.trace_block = outside;
        try {
            (void)trace(in, profile_r4f, o);
            ADD_FAILURE() << outside;
        } catch (const option_error& e) {
            EXPECT_EQ(std::string(e.what()), "--trace-block " + std::to_string(outside) +
                                                 ": the trace block size must be 1..1073741824");
        }
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    const trace_result old = trace(in, profile_r4f, coding_options{}, std::uint64_t{4096}, false);
    const trace_result none = trace(in, profile_r4f, coding_options{}, std::uint64_t{0}, false);
#pragma GCC diagnostic pop
    EXPECT_EQ(old.trace.rows.size(), (in.size() + 4095) / 4096);
    EXPECT_TRUE(none.trace.rows.empty());
}

}  // namespace
}  // namespace bitlex::test
