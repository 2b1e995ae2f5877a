// The Python module's compiled part, bitlex._bitlex: the library's entry
// points on any buffer (bytes, bytearray, memoryview, NumPy arrays: read in
// place through the buffer protocol, C-contiguous), coding with the GIL
// released. Options arrive as keywords named as the command line's long
// options (option_field_names) and are checked as the command line checks
// them; the package (bitlex/__init__.py) adds the documentation and stubs.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cmath>
#include <cstring>
#include <string>

#include "bitlex/bitlex.hpp"

namespace py = pybind11;

namespace {

// A buffer held for the length of a call: the exporter cannot resize or
// free it meanwhile, so the coders may read it without the GIL.
class held_buffer {
public:
    explicit held_buffer(const py::handle& obj) {
        if (PyObject_GetBuffer(obj.ptr(), &view_, PyBUF_C_CONTIGUOUS) != 0)
            throw py::error_already_set();
    }
    ~held_buffer() { PyBuffer_Release(&view_); }
    held_buffer(const held_buffer&) = delete;
    held_buffer& operator=(const held_buffer&) = delete;

    bitlex::byte_view bytes() const {
        return {static_cast<const std::uint8_t*>(view_.buf), static_cast<std::size_t>(view_.len)};
    }

private:
    Py_buffer view_{};
};

py::bytes to_bytes(const bitlex::byte_vector& v) {
    return py::bytes(reinterpret_cast<const char*>(v.data()), v.size());
}

[[noreturn]] void refuse_option(const bitlex::option_check& c) {
    throw bitlex::option_error(c, bitlex::option_reason(c));
}

// The program of the round, from the library's program list; fast=True
// asks for the one with prefix tables.
bitlex::round_profile profile_of(int round, bool fast) {
    const bitlex::round_profile r{static_cast<std::uint8_t>(round), fast};
    if (round >= 0 && round <= UINT8_MAX && bitlex::is_program_profile(r)) return r;
    std::string fast_rounds;
    for (const bitlex::round_profile& p : bitlex::program_profiles)
        if (p.prefix_tables)
            fast_rounds += (fast_rounds.empty() ? "" : " or ") + std::to_string(p.round);
    throw bitlex::option_error(bitlex::option_check{},
                               fast ? "fast=True is round " + fast_rounds +
                                          " with prefix tables: round must be " + fast_rounds
                                    : "round must be " + std::to_string(bitlex::first_round) +
                                          ".." + std::to_string(bitlex::last_round) + ", not " +
                                          std::to_string(round));
}

// The options record of the keywords, for a program of `round`: a keyword
// names a field (entropy as 'huff', 'ans' or 'legacy'), one of a later round
// is refused as the command line refuses its word, a number that no 32-bit
// value holds is out of range. trace_block is an option of trace() only,
// which also takes it under its old name, block.
bitlex::coding_options options_of(const py::kwargs& kw, int round, bool traced = false,
                                  std::uint64_t* given = nullptr) {
    using bitlex::option_field;
    bitlex::coding_options o;
    if (given) *given = 0;
    if (traced && kw.contains("block") && kw.contains("trace_block"))
        throw bitlex::option_error(bitlex::option_check{},
                                   "block is the old name of trace_block: give one of them");
    for (const auto& [key, value] : kw) {
        std::string name = py::str(key);
        if (traced && name == "block") name = "trace_block";
        int f = 0;
        while (f < bitlex::option_field_count &&
               (name != bitlex::option_field_names[f] ||
                (!traced && static_cast<option_field>(f) == option_field::trace_block)))
            ++f;
        if (f == bitlex::option_field_count)
            throw bitlex::option_error(bitlex::option_check{}, "unknown option " + name);
        const auto field = static_cast<option_field>(f);
        if (given) *given |= std::uint64_t{1} << f;
        if (bitlex::facts_of(field).round > round)
            refuse_option({bitlex::option_fault::not_in_round, field, 0});
        if (field == option_field::parse) {
            const std::string word = py::isinstance<py::str>(value) ? py::str(value) : "";
            bitlex::parse_mode mode{};
            if (!bitlex::parse_mode_of(word, mode))
                throw bitlex::option_error(
                    bitlex::option_check{bitlex::option_fault::out_of_range, field, 0},
                    "parse must be 'greedy', 'flexible' or 'optimal'");
            o.parse = mode;
            continue;
        }
        if (field == option_field::ent) {
            const std::string stage = py::isinstance<py::str>(value) ? py::str(value) : "";
            if (stage == "legacy")
                o.ent = bitlex::entropy_stage::legacy;
            else if (stage == "huff")
                o.ent = bitlex::entropy_stage::huff;
            else if (stage == "ans")
                o.ent = bitlex::entropy_stage::ans;
            else
                throw bitlex::option_error(
                    bitlex::option_check{bitlex::option_fault::out_of_range, field, 0},
                    "entropy must be 'huff', 'ans' or 'legacy'");
            continue;
        }
        if (!py::isinstance<py::int_>(value))  // bool is an int
            throw py::type_error(name + " takes an integer or a bool");
        long long v = 0;
        int overflow = 0;
        v = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
        if (overflow > 0) v = INT64_MAX;
        if (overflow < 0) v = INT64_MIN;
        if (v < INT32_MIN || v > INT32_MAX)
            refuse_option({bitlex::option_fault::out_of_range, field, v});
        bitlex::option_set(o, field, static_cast<std::int32_t>(v));
    }
    return o;
}

template <class T>
py::array_t<T> to_array(const std::vector<T>& v) {
    py::array_t<T> a(static_cast<py::ssize_t>(v.size()));
    if (!v.empty()) std::memcpy(a.mutable_data(), v.data(), v.size() * sizeof(T));
    return a;
}

// An array over the first `n` elements of a trace column, which it takes
// over and releases when NumPy lets it go (no copy).
template <class T, class As = T>
py::array_t<As> own_array(bitlex::owned_array<T>&& column, std::uint64_t n) {
    static_assert(sizeof(T) == sizeof(As));
    T* const held = column.release();
    py::capsule owner(held, [](void* p) { bitlex::release(p); });
    return py::array_t<As>(static_cast<py::ssize_t>(n), reinterpret_cast<const As*>(held), owner);
}

// A report's value in its Python type: a number as int or float, words as
// str, yes/no as bool, a hash as int, programs as a list of names, what the
// record does not hold as None.
py::object to_python(const bitlex::report_value& v) {
    switch (v.kind) {
        case bitlex::report_kind::none:
            return py::none();
        case bitlex::report_kind::signed_:
            return py::int_(v.i);
        case bitlex::report_kind::unsigned_:
        case bitlex::report_kind::hash:
            return py::int_(v.u);
        case bitlex::report_kind::real:
            return py::float_(v.real);
        case bitlex::report_kind::text:
            return py::str(v.text);
        case bitlex::report_kind::yes_no:
            return py::bool_(v.yes);
        case bitlex::report_kind::programs: {
            py::list names;
            for (int i = 0; i < bitlex::program_count; ++i)
                if ((v.u >> i) & 1u) names.append(bitlex::program_name_texts[i].text);
            return names;
        }
    }
    return py::none();
}

// A report's rows that the round reports, as a dict under the report's keys.
template <class R, std::size_t N>
py::dict report_dict(const bitlex::report_row<R> (&rows)[N], const R& record, int round) {
    py::dict d;
    for (const bitlex::report_row<R>& row : rows)
        if (bitlex::report_has(row, record, round)) d[row.key] = to_python(row.value(record));
    return d;
}

}  // namespace

PYBIND11_MODULE(_bitlex, m) {
    m.doc() = "bitlex's coders on buffers in memory (see the package bitlex)";
    // Each docstring's first line is its signature, with the keywords.
    py::options docs;
    docs.disable_function_signatures();

    static py::exception<bitlex::error> error(m, "Error");
    static py::exception<bitlex::option_error> option_error(m, "OptionError", error.ptr());
    static py::exception<bitlex::decode_error> decode_error(m, "DecodeError", error.ptr());
    error.attr("__doc__") = "Base of the errors bitlex raises; str() is the reason.";
    option_error.attr("__doc__") =
        "An option or round the command line would refuse, with its reason.";
    decode_error.attr("__doc__") =
        "A container the readers refuse; .status names the reason (e.g. 'truncated').";
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const bitlex::decode_error& e) {
            py::object x = py::handle(decode_error.ptr())(e.what());
            x.attr("status") = bitlex::decode_status_name(e.status);
            PyErr_SetObject(decode_error.ptr(), x.ptr());
        } catch (const bitlex::option_error& e) {
            PyErr_SetString(option_error.ptr(), e.what());
        } catch (const bitlex::error& e) {
            PyErr_SetString(error.ptr(), e.what());
        }
    });

    m.def(
        "compress",
        [](const py::object& data, int round, bool fast, const py::kwargs& kw) {
            const bitlex::round_profile r = profile_of(round, fast);
            std::uint64_t given = 0;
            bitlex::coding_options o = options_of(kw, round, false, &given);
            const held_buffer in(data);
            bitlex::byte_vector out;
            {
                py::gil_scoped_release unlocked;
                // tune=True: the options given stay as they are.
                if (o.tune) o = bitlex::tune(in.bytes(), r, o, given).options;
                out = bitlex::compress(in.bytes(), r, o);
            }
            return to_bytes(out);
        },
        R"(compress(data, round=4, fast=False, **options) -> bytes

The container the program of the round writes with -c for these options;
with tune=True, -c --tune's (the keywords given stay as they are).)",
        py::arg("data"), py::arg("round") = 4, py::arg("fast") = false);

    m.def(
        "decompress",
        [](const py::object& data, const py::object& threads) {
            // An integer, as the options take one (a bool is not a count).
            if (!py::isinstance<py::int_>(threads) || py::isinstance<py::bool_>(threads))
                throw py::type_error("threads takes an integer");
            long long n = 0;
            int overflow = 0;
            n = PyLong_AsLongLongAndOverflow(threads.ptr(), &overflow);
            if (overflow || n < INT32_MIN || n > INT32_MAX)
                n = overflow < 0 || n < INT32_MIN ? INT32_MIN : INT32_MAX;
            const held_buffer in(data);
            bitlex::byte_vector out;
            {
                py::gil_scoped_release unlocked;
                out = bitlex::decompress(in.bytes(), 0, static_cast<int>(n));
            }
            return to_bytes(out);
        },
        R"(decompress(data, threads=1) -> bytes

The original bytes of any container or checked frame (the reader chosen by
its magic), decoded on `threads` threads (0: every processor), the same
bytes whatever the count.)",
        py::arg("data"), py::arg("threads") = 1);

    m.def(
        "bench",
        [](const py::object& data, int round, bool fast, int passes, const py::kwargs& kw) {
            const bitlex::round_profile r = profile_of(round, fast);
            const bitlex::coding_options o = options_of(kw, round);
            const held_buffer in(data);
            bitlex::bench_result b;
            {
                py::gil_scoped_release unlocked;
                b = bitlex::bench(in.bytes(), r, o, passes);
            }
            return report_dict(bitlex::bench_report, b, round);
        },
        R"(bench(data, round=4, fast=False, passes=4, **options) -> dict

The report of --bench under its keys (all but file), each value in its
Python type: verified round trips in memory, times the best of passes 2..
(of the one pass when passes=1).)",
        py::arg("data"), py::arg("round") = 4, py::arg("fast") = false, py::arg("passes") = 4);

    m.def(
        "tokens",
        [](const py::object& data, int round, bool fast, const py::kwargs& kw) {
            const bitlex::round_profile r = profile_of(round, fast);
            const bitlex::coding_options o = options_of(kw, round);
            const held_buffer in(data);
            bitlex::token_stream t;
            {
                py::gil_scoped_release unlocked;
                t = bitlex::tokens(in.bytes(), r, o);
            }
            return py::make_tuple(to_array(t.tokens), to_bytes(t.literals));
        },
        R"(tokens(data, round=4, fast=False, **options) -> (numpy.ndarray, bytes)

The parse as --tokdump makes it: the tokens (uint16, the token file's
values) and the bytes of every literal run in order.)",
        py::arg("data"), py::arg("round") = 4, py::arg("fast") = false);

    m.def(
        "info",
        [](const py::object& data) {
            const held_buffer in(data);
            return report_dict(bitlex::info_report, bitlex::info(in.bytes()), bitlex::last_round);
        },
        R"(info(container) -> dict

The report of --info under its keys (all but file), each value in its
Python type: kind ('legacy', 'huffman', 'rans'), layout, checked (bool) and
hash (int, None outside a checked frame), readers (the programs that read
it, a list of names), the options the header holds, the sizes, tokens and
distinct_tokens (None for a legacy container).)",
        py::arg("container"));

    // The default block size is the option list's.
    static const std::string trace_doc =
        "trace(data, round=4, fast=False, trace_block=" +
        std::to_string(bitlex::option_default(bitlex::option_field::trace_block)) +
        ", **options) -> dict\n\n" +
        R"(The parse along the file. 'steps': one entry per parse step (a code token
or a literal run), NumPy arrays bit_offset (uint64), match_bits (uint32,
bits the step consumed), token (uint16), literal (bool), dict_entries
(uint32, after the step), reset (bool), stale_mean (float32, mean of the
staleness window, NaN while off or empty), longest_bits (uint32, the
longest match where the step starts: above match_bits where the flexible
or optimal parse took a shorter entry); step_bytes (28) bytes per step
while tracing. 'blocks': one entry per block of trace_block input bytes (the
range of --trace-block; block, its old name, is taken too), arrays named
like the --trace CSV's columns (code_bits and longest_bits in place of the
means, and shorter_picks).
'container': the container, byte for byte the one compress writes.)";
    m.def(
        "trace",
        [](const py::object& data, int round, bool fast, const py::kwargs& kw) {
            const bitlex::round_profile r = profile_of(round, fast);
            const bitlex::coding_options o = options_of(kw, round, true);
            const held_buffer in(data);
            bitlex::trace_result t;
            {
                py::gil_scoped_release unlocked;
                t = bitlex::trace(in.bytes(), r, o, true);
            }
            bitlex::trace_steps& s = t.trace.step;
            py::dict steps;
            steps["bit_offset"] = own_array(std::move(s.bit_offset), s.count);
            steps["match_bits"] = own_array(std::move(s.match_bits), s.count);
            steps["token"] = own_array(std::move(s.token_value), s.count);
            steps["literal"] =
                own_array<std::uint8_t, bool>(std::move(s.literal), s.count);  // 0 or 1
            steps["dict_entries"] = own_array(std::move(s.dict_entries), s.count);
            steps["reset"] = own_array<std::uint8_t, bool>(std::move(s.reset), s.count);
            steps["stale_mean"] = own_array(std::move(s.stale_mean), s.count);
            steps["longest_bits"] = own_array(std::move(s.longest_bits), s.count);
            py::dict blocks;
            const auto column = [&](auto member) {
                using T = std::remove_cvref_t<decltype(t.trace.rows[0].*member)>;
                std::vector<T> v;
                v.reserve(t.trace.rows.size());
                for (const bitlex::trace_row& row : t.trace.rows) v.push_back(row.*member);
                return to_array(v);
            };
            blocks["offset"] = column(&bitlex::trace_row::offset);
            blocks["bytes"] = column(&bitlex::trace_row::bytes);
            blocks["tokens"] = column(&bitlex::trace_row::tokens);
            blocks["code_tokens"] = column(&bitlex::trace_row::code_tokens);
            blocks["lit_runs"] = column(&bitlex::trace_row::lit_runs);
            blocks["lit_bytes"] = column(&bitlex::trace_row::lit_bytes);
            blocks["code_bits"] = column(&bitlex::trace_row::code_bits);
            blocks["coded_bits"] = column(&bitlex::trace_row::coded_bits);
            blocks["dict_entries"] = column(&bitlex::trace_row::dict_entries);
            blocks["resets"] = column(&bitlex::trace_row::resets);
            blocks["stale_observations"] = column(&bitlex::trace_row::stale_observations);
            blocks["stale_skips"] = column(&bitlex::trace_row::stale_skips);
            blocks["learn_adds"] = column(&bitlex::trace_row::learn_adds);
            blocks["longest_bits"] = column(&bitlex::trace_row::longest_bits);
            blocks["shorter_picks"] = column(&bitlex::trace_row::shorter_picks);
            py::dict result;
            result["steps"] = steps;
            result["blocks"] = blocks;
            result["container"] = to_bytes(t.container);
            return result;
        },
        trace_doc.c_str(), py::arg("data"), py::arg("round") = 4, py::arg("fast") = false);

    m.attr("step_bytes") = bitlex::trace_step_bytes;
}
