// The Python module's compiled part, bitlex._bitlex: the library's entry
// points on any buffer (bytes, bytearray, memoryview, NumPy arrays: read in
// place through the buffer protocol, C-contiguous), coding with the GIL
// released. Options arrive as keywords named as the command line's long
// options (option_field_names) and are checked as the command line checks
// them; the package (bitlex/__init__.py) adds the documentation and stubs.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bitlex/bitlex.hpp"
#include "core/option_table.hpp"

namespace py = pybind11;

namespace {

// A buffer held for the length of a call: the exporter cannot resize or
// free it meanwhile, so the coders may read it without the GIL. A buffer of
// Python objects (a NumPy array of dtype object) holds pointers, not data:
// it is refused.
class held_buffer {
public:
    explicit held_buffer(const py::handle& obj) {
        if (PyObject_GetBuffer(obj.ptr(), &view_, PyBUF_C_CONTIGUOUS | PyBUF_FORMAT) != 0)
            throw py::error_already_set();
        if (view_.format && std::strchr(view_.format, 'O')) {
            PyBuffer_Release(&view_);
            throw py::type_error(
                "a buffer of Python objects (NumPy dtype object) holds no bytes "
                "to code");
        }
    }
    ~held_buffer() { PyBuffer_Release(&view_); }
    held_buffer(const held_buffer&) = delete;
    held_buffer& operator=(const held_buffer&) = delete;

    // view_.len counts bytes, not elements: a uint16 array of 3 elements gives a view of 6 bytes.
    // The result points into the exporter's memory and is valid only while this object lives.
    bitlex::byte_view bytes() const {
        return {static_cast<const std::uint8_t*>(view_.buf), static_cast<std::size_t>(view_.len)};
    }

private:
    Py_buffer view_{};
};

// Copies v into a new bytes object, so the GIL must be held and both copies exist until v is
// freed.
py::bytes to_bytes(const bitlex::byte_vector& v) {
    return py::bytes(reinterpret_cast<const char*>(v.data()), v.size());
}

[[noreturn]] void refuse_option(const bitlex::option_check& c) {
    throw bitlex::option_error(c, bitlex::option_reason(c));
}

// The functions that take options, and the Python kinds of the options.
enum class call { compress, decompress, bench, tokens, trace };
constexpr const char* call_names[] = {"compress", "decompress", "bench", "tokens", "trace"};

enum class option_kind { boolean, integer, choice };

// A field's kind, from the option list: named values (--parse NAME) or
// flags over more than two values (--legacy, --huff, --ans) make a choice of
// names; a range of 0..1 (--comp, --no-comp; --learn 1) a bool; any other
// number an int.
option_kind kind_of(bitlex::option_field f) {
    const bitlex::option_row& first = bitlex::option_row_of(f);
    if (first.value_words) return option_kind::choice;
    const bitlex::option_facts& facts = bitlex::facts_of(f);
    if (facts.lo == 0 && facts.hi == 1) return option_kind::boolean;
    for (const bitlex::option_row& row : bitlex::option_table)
        if (row.field == f && row.value_name) return option_kind::integer;
    return option_kind::choice;
}

// The names of a choice's values, by value: the named values, or the flags'
// words without their dashes.
std::vector<std::string> choices_of(bitlex::option_field f) {
    const bitlex::option_row& first = bitlex::option_row_of(f);
    std::vector<std::string> names;
    if (first.value_words) {
        for (std::int32_t i = 0; i < first.value_word_count; ++i)
            names.push_back(first.value_words[i]);
        return names;
    }
    const bitlex::option_facts& facts = bitlex::facts_of(f);
    names.resize(static_cast<std::size_t>(facts.hi - facts.lo + 1));
    for (const bitlex::option_row& row : bitlex::option_table)
        if (row.field == f) names[static_cast<std::size_t>(row.sets - facts.lo)] = row.name + 2;
    return names;
}

// Which calls take a field: the limit on a decoder's output only
// decompress(), the trace's block size only trace(), the thread count
// every call, every other field the calls that code (the library refuses what a call cannot use:
// --tune in bench()).
bool takes(call c, bitlex::option_field f) {
    using bitlex::option_field;
    if (f == option_field::max_output) return c == call::decompress;
    if (f == option_field::trace_block) return c == call::trace;
    if (f == option_field::threads) return true;
    return c != call::decompress;
}

// The edit distance of two names, for the nearest one to a misspelling.
std::size_t distance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diag = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] != b[j - 1])});
            diag = up;
        }
    }
    return row[b.size()];
}

[[noreturn]] void unknown_keyword(call c, const std::string& name) {
    std::string best;
    std::size_t best_distance = SIZE_MAX;
    for (int f = 0; f < bitlex::option_field_count; ++f) {
        if (!takes(c, static_cast<bitlex::option_field>(f))) continue;
        const std::size_t d = distance(name, bitlex::option_field_names[f]);
        if (d < best_distance) {
            best_distance = d;
            best = bitlex::option_field_names[f];
        }
    }
    std::string message = std::string(call_names[static_cast<int>(c)]) +
                          "() got an unexpected keyword argument '" + name + "'";
    if (best_distance <= std::max<std::size_t>(2, name.size() / 3))
        message += "; did you mean '" + best + "'?";
    throw py::type_error(message);
}

const char* type_name(const py::handle& value) {
    return Py_TYPE(value.ptr())->tp_name;
}

// A whole number given for `name`, as a 64-bit value: a bool is refused
// where a number is meant (True is no width), a number past 64 bits raises
// OverflowError naming the option.
std::int64_t whole_number(const py::handle& value, const std::string& name, bool bool_ok) {
    if (!PyLong_Check(value.ptr()) || (!bool_ok && PyBool_Check(value.ptr())))
        throw py::type_error(name + " takes " + (bool_ok ? "a bool" : "an integer") + ", not " +
                             type_name(value));
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (overflow != 0) {
        PyErr_SetString(
            PyExc_OverflowError,
            (name + " is past the 64-bit range: " + std::string(py::str(value))).c_str());
        throw py::error_already_set();
    }
    return v;
}

// The options record of a call's keywords, for a program of `round`: each
// keyword names a field the call takes (trace() also takes trace_block's
// old name, block), of its kind: a bool field takes True/False (or 0/1), an
// int field an int within its range, a choice one of its names. A field of
// a later round is refused as the command line refuses its word. `given`,
// when asked for, gets a bit for each field a keyword set.
bitlex::coding_options options_of(const py::kwargs& kw, int round, call c,
                                  std::uint64_t* given = nullptr) {
    using bitlex::option_field;
    bitlex::coding_options o;
    if (given) *given = 0;
    const bool traced = c == call::trace;
    if (traced && kw.contains("block") && kw.contains("trace_block"))
        throw bitlex::option_error(bitlex::option_check{},
                                   "block is the old name of trace_block: give one of them");
    for (const auto& [key, value] : kw) {
        std::string name = py::str(key);
        if (traced && name == "block") name = "trace_block";
        int f = 0;
        while (f < bitlex::option_field_count &&
               (name != bitlex::option_field_names[f] || !takes(c, static_cast<option_field>(f))))
            ++f;
        if (f == bitlex::option_field_count) unknown_keyword(c, py::str(key));
        const auto field = static_cast<option_field>(f);
        if (given) *given |= std::uint64_t{1} << f;
        const bitlex::option_facts& facts = bitlex::facts_of(field);
        if (facts.round > round) refuse_option({bitlex::option_fault::not_in_round, field, 0});
        switch (kind_of(field)) {
            case option_kind::choice: {
                const std::vector<std::string> names = choices_of(field);
                std::string list;
                for (std::size_t i = 0; i < names.size(); ++i)
                    list += (i == 0                  ? "'"
                             : i + 1 == names.size() ? " or '"
                                                     : ", '") +
                            names[i] + "'";
                if (!py::isinstance<py::str>(value))
                    throw py::type_error(name + " takes a name (" + list + "), not " +
                                         type_name(value));
                const std::string named = py::str(value);
                std::size_t i = 0;
                while (i < names.size() && names[i] != named) ++i;
                if (i == names.size())
                    throw bitlex::option_error(
                        bitlex::option_check{bitlex::option_fault::out_of_range, field, 0},
                        name + " must be " + list);
                bitlex::option_set(o, field, facts.lo + static_cast<std::int64_t>(i));
                continue;
            }
            case option_kind::boolean:
            case option_kind::integer: {
                const std::int64_t v =
                    whole_number(value, name, kind_of(field) == option_kind::boolean);
                // Every value past the field's range is refused here with the
                // value itself, also past a 32-bit field's type.
                if (v < facts.lo || v > facts.hi)
                    refuse_option({bitlex::option_fault::out_of_range, field, v});
                bitlex::option_set(o, field, v);
                continue;
            }
        }
    }
    return o;
}

// The program of the round, from the library's program list; fast=True
// asks for the one with prefix tables.
bitlex::round_profile profile_of(const py::handle& round_arg, const py::handle& fast_arg) {
    const std::int64_t r64 = whole_number(round_arg, "round", false);
    const std::int64_t fast64 = whole_number(fast_arg, "fast", true);
    if (fast64 != 0 && fast64 != 1)
        throw bitlex::option_error(bitlex::option_check{}, "fast must be True or False");
    const bool fast = fast64 != 0;
    const int round = r64 < 0 || r64 > UINT8_MAX ? -1 : static_cast<int>(r64);
    const bitlex::round_profile r{static_cast<std::uint8_t>(round < 0 ? 0 : round), fast};
    if (round >= 0 && bitlex::is_program_profile(r)) return r;
    std::string fast_rounds;
    for (const bitlex::round_profile& p : bitlex::program_profiles)
        if (p.prefix_tables)
            fast_rounds += (fast_rounds.empty() ? "" : " or ") + std::to_string(p.round);
    throw bitlex::option_error(bitlex::option_check{},
                               fast ? "fast=True is round " + fast_rounds +
                                          " with prefix tables: round must be " + fast_rounds
                                    : "round must be " + std::to_string(bitlex::first_round) +
                                          ".." + std::to_string(bitlex::last_round) + ", not " +
                                          std::to_string(r64));
}

// What the package needs to give each call its real signature: the
// positional parameters and their defaults, then every option the call
// takes as a keyword-only parameter with its kind, its default (in its
// Python type) and its first round.
py::dict signature_facts() {
    py::dict calls;
    const py::object no_default = py::none();
    const auto coding = [&] {
        py::list p;
        p.append(py::make_tuple("data", no_default, false));
        p.append(py::make_tuple("round", bitlex::last_round, true));
        p.append(py::make_tuple("fast", false, true));
        return p;
    };
    for (int c = 0; c < static_cast<int>(std::size(call_names)); ++c) {
        py::list positional;
        if (static_cast<call>(c) == call::decompress) {
            positional.append(py::make_tuple("data", no_default, false));
        } else {
            positional = coding();
            if (static_cast<call>(c) == call::bench)
                positional.append(py::make_tuple("passes", 4, true));
        }
        py::list options;
        for (int f = 0; f < bitlex::option_field_count; ++f) {
            const auto field = static_cast<bitlex::option_field>(f);
            if (!takes(static_cast<call>(c), field)) continue;
            const bitlex::option_facts& facts = bitlex::facts_of(field);
            py::object fallback;
            py::list choices;
            const char* kind = "int";
            switch (kind_of(field)) {
                case option_kind::boolean:
                    kind = "bool";
                    fallback = py::bool_(facts.fallback != 0);
                    break;
                case option_kind::integer:
                    fallback = py::int_(facts.fallback);
                    break;
                case option_kind::choice: {
                    kind = "choice";
                    const std::vector<std::string> names = choices_of(field);
                    for (const std::string& n : names) choices.append(n);
                    fallback = py::str(names[static_cast<std::size_t>(facts.fallback - facts.lo)]);
                    break;
                }
            }
            py::dict o;
            o["name"] = facts.name;
            o["kind"] = kind;
            o["default"] = fallback;
            o["choices"] = choices;
            o["round"] = facts.round;
            o["lo"] = facts.lo;
            o["hi"] = facts.hi;
            o["noun"] = facts.noun;
            options.append(o);
        }
        calls[call_names[c]] = py::make_tuple(positional, options);
    }
    return calls;
}

// Copies the vector into an array NumPy owns, so v may be freed afterwards. own_array is the
// counterpart that copies nothing.
template <class T>
py::array_t<T> to_array(const std::vector<T>& v) {
    py::array_t<T> a(static_cast<py::ssize_t>(v.size()));
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!v.empty()) std::memcpy(a.mutable_data(), v.data(), v.size() * sizeof(T));
    return a;
}

// An array over the first `n` elements of a trace column, which it takes
// over and releases when NumPy lets it go (no copy).
template <class T, class As = T>
py::array_t<As> own_array(bitlex::owned_array<T>&& column, std::uint64_t n) {
    // The elements are reinterpreted in place, not converted, so both types must have the same
    // size. trace() uses this to show uint8_t columns as NumPy bools.
    static_assert(sizeof(T) == sizeof(As));
    // From here the unique_ptr no longer frees the column; the capsule made next takes that over.
    T* const held = column.release();
    // The memory must go back through bitlex::release, because an array starts after a block
    // header and may lie in a mapping of its own, so plain free would get the wrong address. A
    // capsule cannot hold null: the column has to be an allocated array even when n is 0.
    py::capsule owner(held, [](void* p) { bitlex::release(p); });
    // Passing a base object makes pybind11 wrap the memory instead of copying it. The array, and
    // views made from it, keep the capsule alive and so the column too. Elements allocated past n
    // stay hidden but are freed with the rest.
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
    // The package gives each call its real signature (from _signatures).
    py::options docs;
    docs.disable_function_signatures();

    // Error, and OptionError as the ValueError it is: a value out of range,
    // a name that is no choice, a round's fault. Wrong types raise
    // TypeError, numbers past 64 bits OverflowError, like Python's own.
    static PyObject* const error = PyErr_NewExceptionWithDoc(
        "bitlex.Error", "Base of the errors bitlex raises; str() is the reason.", nullptr, nullptr);
    static PyObject* const option_error = PyErr_NewExceptionWithDoc(
        "bitlex.OptionError",
        "An option or round the command line would refuse, with its reason (a ValueError).",
        py::make_tuple(py::handle(error), py::handle(PyExc_ValueError)).release().ptr(), nullptr);
    static PyObject* const decode_error = PyErr_NewExceptionWithDoc(
        "bitlex.DecodeError",
        "A container the readers refuse; .status names the reason (e.g. 'truncated').", error,
        nullptr);
    m.add_object("Error", py::handle(error));
    m.add_object("OptionError", py::handle(option_error));
    m.add_object("DecodeError", py::handle(decode_error));
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const bitlex::decode_error& e) {
            py::object x = py::handle(decode_error)(e.what());
            x.attr("status") = bitlex::decode_status_name(e.status);
            PyErr_SetObject(decode_error, x.ptr());
        } catch (const bitlex::option_error& e) {
            PyErr_SetString(option_error, e.what());
        } catch (const bitlex::error& e) {
            PyErr_SetString(error, e.what());
        }
    });
    m.attr("__version__") = BITLEX_VERSION;
    m.attr("_signatures") = signature_facts();

    m.def(
        "compress",
        [](const py::object& data, const py::object& round, const py::object& fast,
           const py::kwargs& kw) {
            const bitlex::round_profile r = profile_of(round, fast);
            std::uint64_t given = 0;
            bitlex::coding_options o = options_of(kw, r.round, call::compress, &given);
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
        R"(The container the program of the round writes with -c for these options;
with tune=True, -c --tune's (the keywords given stay as they are).)",
        py::arg("data"), py::arg("round") = bitlex::last_round, py::arg("fast") = false);

    m.def(
        "decompress",
        [](const py::object& data, const py::kwargs& kw) {
            const bitlex::coding_options o = options_of(kw, bitlex::last_round, call::decompress);
            const held_buffer in(data);
            bitlex::byte_vector out;
            {
                py::gil_scoped_release unlocked;
                out = bitlex::decompress(in.bytes(), o.max_output, o.threads);
            }
            return to_bytes(out);
        },
        R"(The original bytes of any container or checked frame (the reader chosen by
its magic), decoded on `threads` threads (0: every processor), the same
bytes whatever the count. max_output (bytes, 0 for none) refuses a
container that claims more output, with DecodeError status 'output_limit',
before anything is decoded.)",
        py::arg("data"));

    m.def(
        "bench",
        [](const py::object& data, const py::object& round, const py::object& fast,
           const py::object& passes_arg, const py::kwargs& kw) {
            const bitlex::round_profile r = profile_of(round, fast);
            const bitlex::coding_options o = options_of(kw, r.round, call::bench);
            const std::int64_t passes = whole_number(passes_arg, "passes", false);
            if (passes < 1 || passes > INT32_MAX)
                throw bitlex::option_error(
                    bitlex::option_check{},
                    "passes must be 1 or more, not " + std::to_string(passes));
            const held_buffer in(data);
            bitlex::bench_result b;
            {
                py::gil_scoped_release unlocked;
                b = bitlex::bench(in.bytes(), r, o, static_cast<int>(passes));
            }
            return report_dict(bitlex::bench_report, b, r.round);
        },
        R"(The report of --bench under its keys (all but file), each value in its
Python type: verified round trips in memory, times the best of passes 2..
(of the one pass when passes=1).)",
        py::arg("data"), py::arg("round") = bitlex::last_round, py::arg("fast") = false,
        py::arg("passes") = 4);

    m.def(
        "tokens",
        [](const py::object& data, const py::object& round, const py::object& fast,
           const py::kwargs& kw) {
            const bitlex::round_profile r = profile_of(round, fast);
            const bitlex::coding_options o = options_of(kw, r.round, call::tokens);
            const held_buffer in(data);
            bitlex::token_stream t;
            {
                py::gil_scoped_release unlocked;
                t = bitlex::tokens(in.bytes(), r, o);
            }
            return py::make_tuple(to_array(t.tokens), to_bytes(t.literals));
        },
        R"(The parse as --tokdump makes it: the tokens (uint16, the token file's
values) and the bytes of every literal run in order.)",
        py::arg("data"), py::arg("round") = bitlex::last_round, py::arg("fast") = false);

    m.def(
        "info",
        [](const py::object& data) {
            const held_buffer in(data);
            return report_dict(bitlex::info_report, bitlex::info(in.bytes()), bitlex::last_round);
        },
        R"(The report of --info under its keys (all but file), each value in its
Python type: kind ('legacy', 'huffman', 'rans'), layout, checked (bool) and
hash (int, None outside a checked frame), readers (the programs that read
it, a list of names), the options the header holds, the sizes, tokens and
distinct_tokens (None for a legacy container).)",
        py::arg("container"));

    static const std::string trace_doc =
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
        [](const py::object& data, const py::object& round, const py::object& fast,
           const py::kwargs& kw) {
            const bitlex::round_profile r = profile_of(round, fast);
            const bitlex::coding_options o = options_of(kw, r.round, call::trace);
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
        trace_doc.c_str(), py::arg("data"), py::arg("round") = bitlex::last_round,
        py::arg("fast") = false);

    m.attr("step_bytes") = bitlex::trace_step_bytes;
}
