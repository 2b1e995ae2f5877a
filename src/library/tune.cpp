// --tune's candidates and their trial on the sample (tune.hpp).
#include "library/tune.hpp"

#include <utility>
#include <vector>

#include "core/coding_options.hpp"
#include "library/coders.hpp"

namespace bitlex {

namespace {

using f = option_field;

// One dimension: the fields it sets and how a candidate sets them.
struct dimension {
    // A mask of option fields. If the user fixed one of them, tune_options skips the whole
    // dimension.
    std::uint64_t fields;
    // Builds candidates from the best record so far; an empty list means the dimension does not
    // apply to that record or round.
    std::vector<coding_options> (*candidates)(const coding_options& best, int round);
};

// Works on its own copy, so the record the candidates start from stays unchanged.
coding_options with(coding_options o, std::initializer_list<std::pair<f, std::int32_t>> v) {
    for (const auto& [field, value] : v) option_set(o, field, value);
    return o;
}

// One of these may equal the current best; trial drops such repeats. The order matters on a tie,
// since an equal size does not replace an earlier winner.
std::vector<coding_options> widths(const coding_options& b, int) {
    return {with(b, {{f::width, 16}}), with(b, {{f::width, 14}}), with(b, {{f::width, 12}}),
            with(b, {{f::width, 10}})};
}

std::vector<coding_options> lmaxes(const coding_options& b, int) {
    return {with(b, {{f::lmax, 128}}), with(b, {{f::lmax, 64}}), with(b, {{f::lmax, 256}}),
            with(b, {{f::lmax, 512}})};
}

std::vector<coding_options> comps(const coding_options& b, int) {
    return {with(b, {{f::comp, 1}}), with(b, {{f::comp, 0}})};
}

std::vector<coding_options> literal_runs(const coding_options& b, int) {
    if (b.ent == entropy_stage::legacy) return {};
    // Without literal runs the options that need them go too.
    coding_options off = with(b, {{f::lit, 0}, {f::minrun, 0}, {f::learn, 0}});
    // Staleness needs literal runs, so leaving these set would make check_options refuse the
    // candidate and switching runs off would go untested.
    off.stale = 0;
    off.stalemrun = 0;
    off.stalemingap = 0;
    return {off, with(b, {{f::lit, 12}, {f::minrun, 4}}), with(b, {{f::lit, 16}, {f::minrun, 8}}),
            with(b, {{f::lit, 24}, {f::minrun, 8}})};
}

// Learning depends on literal runs, so it yields nothing once the literal dimension has settled on
// 0.
std::vector<coding_options> learning(const coding_options& b, int round) {
    if (round < 2 || b.lit == 0) return {};
    return {with(b, {{f::learn, 0}}), with(b, {{f::learn, 1}})};
}

// Switching reset off also clears the staleness fields, because staleness is offered just for
// records that have reset on.
std::vector<coding_options> resets(const coding_options& b, int) {
    coding_options off = with(b, {{f::reset, 0}});
    off.stale = 0;
    off.stalemrun = 0;
    off.stalemingap = 0;
    return {off, with(b, {{f::reset, 1}})};
}

// Needs the results of earlier dimensions: reset on, literal runs on and an entropy coder. No
// candidate here has staleness off, since the base record was already tried. From round 4 a second
// candidate adds the two further fields.
std::vector<coding_options> staleness(const coding_options& b, int round) {
    if (round < 3 || !b.reset || b.lit == 0 || b.ent == entropy_stage::legacy) return {};
    std::vector<coding_options> c = {with(b, {{f::stale, 12}})};
    if (round >= 4)
        c.push_back(with(b, {{f::stale, 12}, {f::stalemrun, 4}, {f::stalemingap, 1000}}));
    return c;
}

// Tried from top to bottom, each dimension building on the winner of those before it. Literal runs
// must come before learning, and staleness after both literal runs and reset. learnlen and
// stalewin are listed although no candidate varies them, so that a user who fixes either keeps its
// dimension out of the search.
const dimension dimensions[] = {
    {field_bit(f::width), widths},
    {field_bit(f::lmax), lmaxes},
    {field_bit(f::comp), comps},
    {field_bit(f::lit) | field_bit(f::minrun), literal_runs},
    {field_bit(f::learn) | field_bit(f::learnlen), learning},
    {field_bit(f::reset), resets},
    {field_bit(f::stale) | field_bit(f::stalewin) | field_bit(f::stalemrun) |
         field_bit(f::stalemingap),
     staleness},
};

// The fields in which two records differ.
std::uint64_t changed(const coding_options& a, const coding_options& b) {
    // Bit i stands for field i, which must agree with field_bit because the result is tested
    // against the `fixed` mask. The 64-bit mask has room for 64 fields at most.
    std::uint64_t m = 0;
    for (int i = 0; i < option_field_count; ++i)
        if (option_get(a, static_cast<f>(i)) != option_get(b, static_cast<f>(i)))
            m |= std::uint64_t{1} << i;
    return m;
}

// The words of the tuned dimensions' fields.
std::string words_of(const coding_options& o, std::uint64_t tuned, int round) {
    // Options that have no effect without another are left out: minrun and learn when lit is 0,
    // stalemingap when stalemrun is 0. A staleness winner in round 4 may read "--stale 12
    // --stalemrun 4 --stalemingap 1000".
    std::string w;
    auto add = [&](const std::string& s) { w += (w.empty() ? "" : " ") + s; };
    if (tuned & field_bit(f::width)) add("-w " + std::to_string(o.width));
    if (tuned & field_bit(f::lmax)) add("-L " + std::to_string(o.lmax));
    if (tuned & field_bit(f::comp)) add(o.comp ? "--comp" : "--no-comp");
    if (tuned & field_bit(f::lit)) {
        add("--lit " + std::to_string(o.lit));
        if (o.lit > 0) add("--minrun " + std::to_string(o.minrun));
    }
    if (round >= 2 && (tuned & field_bit(f::learn)) && o.lit > 0)
        add("--learn " + std::to_string(o.learn));
    if (tuned & field_bit(f::reset)) add(o.reset ? "--reset" : "--no-reset");
    if (round >= 3 && (tuned & field_bit(f::stale)) && o.stale > 0) {
        add("--stale " + std::to_string(o.stale));
        if (round >= 4 && o.stalemrun > 0)
            add("--stalemrun " + std::to_string(o.stalemrun) + " --stalemingap " +
                std::to_string(o.stalemingap));
    }
    return w;
}

}  // namespace

// Searches one dimension at a time instead of all combinations: each candidate is written in full
// on the sample and the shortest container wins. This keeps the number of writes near the sum of
// the lists, not their product, but a pair of changes that helps only together can be missed.
template <round_profile P>
tune_choice tune_options(const std::uint8_t* in, std::uint64_t len, const coding_options& given,
                         std::uint64_t fixed, work_pool* pool) {
    coding_options start = given;
    start.tune = false;
    start.check = false;  // the frame adds the same to every candidate
    const std::uint8_t* const sample = in;
    // The sample is the start of the input, or all of it when it is shorter than
    // tune_sample_bytes.
    const std::uint64_t n = len < tune_sample_bytes ? len : tune_sample_bytes;
    std::vector<coding_options> tried;
    std::uint64_t best_size = 0;
    coding_options best = start;
    auto trial = [&](const coding_options& o) {
        for (const coding_options& t : tried)
            if (t == o) return;
        // Records that the round cannot run are passed over silently; they are neither stored nor
        // counted.
        const auto [check, params] = check_options<P>(o);
        if (!check.ok()) return;
        tried.push_back(o);
        const std::uint64_t size =
            write_stage<P>(o.ent, sample, n, params, nullptr, nullptr, nullptr, pool).len;
        // The first accepted record sets best_size, whose starting 0 is no real size. After that a
        // candidate must be strictly smaller: with sizes 900, 850 and 850 the second stays.
        if (tried.size() == 1 || size < best_size) {
            best_size = size;
            best = o;
        }
    };
    // Trying the given options first means that, if they pass the check, the choice is no larger
    // than them on the sample.
    trial(start);
    std::uint64_t tuned = 0;
    for (const dimension& dim : dimensions) {
        if (dim.fields & fixed) continue;
        // A copy is needed because trial may replace best inside the loop, while the test for
        // changed fields must compare with the record the candidates were built from.
        const coding_options base = best;
        for (const coding_options& c : dim.candidates(base, P.round)) {
            // A candidate that would change a field the user gave is left out.
            if (changed(c, base) & fixed) continue;
            // Marked even if trial then drops the candidate, so the words also name settings that
            // were considered and kept as given.
            tuned |= dim.fields;
            trial(c);
        }
    }
    tune_choice r;
    r.options = best;
    // Gives back the check setting that was cleared for the trials; tune stays off in the result.
    r.options.check = given.check;
    r.words = words_of(best, tuned & ~fixed, P.round);
    // Counts distinct accepted records, the starting one included.
    r.candidates = static_cast<int>(tried.size());
    r.sample_bytes = n;
    return r;
}

// The words are empty when no dimension offered a usable candidate, for example when the user
// fixed a field in each.
std::string tune_note(const tune_choice& c, std::uint64_t len) {
    return "tune chose " + (c.words.empty() ? std::string("the options given") : c.words) + " (" +
           std::to_string(c.candidates) + " candidates on " + std::to_string(c.sample_bytes) +
           " of " + std::to_string(len) + " bytes)";
}

#define BITLEX_INSTANTIATE(P)                                                \
    template tune_choice tune_options<P>(const std::uint8_t*, std::uint64_t, \
                                         const coding_options&, std::uint64_t, work_pool*);
// The template's body is in this source file, so each profile has to be instantiated here for
// callers elsewhere to link.
BITLEX_FOR_EACH_PROFILE(BITLEX_INSTANTIATE)
#undef BITLEX_INSTANTIATE

}  // namespace bitlex
