// The --trace CSV, built in memory (about 100 bytes a row: 16,384 rows for
// a gigabyte at the default block) and written through write_file.
#include "driver/trace_file.hpp"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "driver/file_io.hpp"

namespace bitlex {

// Builds the table in one string, the header and then a row for each entry of t.rows in order, and
// passes it to write_file in a single call; with no rows the output is the header alone.
void write_trace_file(const char* path, const parse_trace& t, bool parse_columns) {
    std::string out =
        "offset,bytes,tokens,code_tokens,lit_runs,lit_bytes,mean_match_bits,coded_bits,"
        "dict_entries,resets,stale_observations,stale_skips,learn_adds";
    out += parse_columns ? ",mean_longest_bits,shorter_picks\n" : "\n";
    char line[512];
    for (const trace_row& r : t.rows) {
        // Divides by code_tokens, not tokens: 1200 bits over 100 code tokens print as 12.00, and a
        // row without code tokens prints 0.00 instead of dividing by zero.
        const auto per_token = [&](std::uint64_t bits) {
            return r.code_tokens == 0 ? 0.0 : static_cast<double>(bits) / r.code_tokens;
        };
        int n = std::snprintf(line, sizeof line,
                              "%" PRIu64 ",%" PRIu64 ",%" PRIu64 ",%" PRIu64 ",%" PRIu64 ",%" PRIu64
                              ",%.2f,%.1f,%" PRIu32 ",%" PRIu64 ",%" PRIu64 ",%" PRIu64 ",%" PRIu64,
                              r.offset, r.bytes, r.tokens, r.code_tokens, r.lit_runs, r.lit_bytes,
                              per_token(r.code_bits), r.coded_bits, r.dict_entries, r.resets,
                              r.stale_observations, r.stale_skips, r.learn_adds);
        // Must follow the same flag as the header's last two names. Writing at line + n replaces
        // the terminating null, so both parts form one row.
        if (parse_columns)
            n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n),
                               ",%.2f,%" PRIu64, per_token(r.longest_bits), r.shorter_picks);
        out += line;
        out += '\n';
    }
    write_file(path, reinterpret_cast<const std::uint8_t*>(out.data()), out.size());
}

}  // namespace bitlex
