// Which paths of a run may not name one file, and the messages that say so.
#include "driver/path_checks.hpp"

#include <iterator>
#include <string>

#include "driver/fatal.hpp"
#include "driver/file_io.hpp"

namespace bitlex {

namespace {

struct run_path {
    const char* path;
    path_use use;
    const char* noun;  // as a message names it
};

}  // namespace

void check_paths(const run_options& o) {
    // In this order, so that each file named in a message is one that the
    // run would write over one of those before it.
    // --bench and --tokdump ignore a second path: they write no output.
    const bool writes_output = o.mode == run_mode::compress || o.mode == run_mode::decompress;
    const run_path paths[] = {
        {o.input_path, path_use::input, "the input"},
        {writes_output ? o.output_path : nullptr, path_use::output, "the output"},
        {o.trace_path, path_use::output, "the trace file"},
        {o.tokdump_path, path_use::output, "the token file"}};
    constexpr int n = static_cast<int>(std::size(paths));
    for (int later = 2; later < n; ++later) {
        const run_path& w = paths[later];
        if (!w.path) continue;
        for (int i = 0; i < later; ++i)
            if (paths[i].path && same_file(w.path, w.use, paths[i].path, paths[i].use))
                die((std::string(w.path) + ": " + w.noun + " would replace " + paths[i].noun + " " +
                     paths[i].path)
                        .c_str());
    }
}

}  // namespace bitlex
