#!/usr/bin/python3
"""The Python module against the programs: containers and token files byte
for byte, every error path, buffers, threads and the trace.

Run by CTest (python.module) with PYTHONPATH at the built package and
BITLEX_BIN_DIR at the programs.
"""

import csv
import os
import random
import subprocess
import threading

import numpy
import pytest

import bitlex

BIN = os.environ.get("BITLEX_BIN_DIR", "")
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def sample(size, seed=1):
    """Text with repeats, a stretch of noise and a run of zeros."""
    with open(os.path.join(SOURCE, "docs", "design.md"), "rb") as f:
        text = f.read()
    rng = random.Random(seed)
    out = bytearray()
    while len(out) < size:
        out += text[: rng.randrange(1000, len(text))]
        out += bytes(rng.randrange(256) for _ in range(rng.randrange(50, 400)))
        out += bytes(rng.randrange(64))
    return bytes(out[:size])


DATA = sample(120_000)

# (program, keywords, command-line words): the grid the containers are
# compared on.
GRID = [
    ("r1", {}, []),
    ("r1", {"entropy": "legacy", "var": False}, ["--legacy", "--no-var"]),
    ("r1", {"entropy": "ans", "comp": False, "reset": True, "width": 10},
     ["--ans", "--no-comp", "--reset", "-w", "10"]),
    ("r2", {"lit": 6, "minrun": 4, "learn": 1, "learnlen": 6},
     ["--lit", "6", "--minrun", "4", "--learn", "1", "--learnlen", "6"]),
    ("r3", {"lit": 7, "minrun": 3, "stale": 9, "stalewin": 64, "reset": True, "width": 12},
     ["--lit", "7", "--minrun", "3", "--stale", "9", "--stalewin", "64", "--reset", "-w", "12"]),
    ("r4", {"lit": 7, "stale": 10, "stalemrun": 3, "stalemingap": 100, "reset": True,
            "width": 11, "entropy": "ans"},
     ["--lit", "7", "--stale", "10", "--stalemrun", "3", "--stalemingap", "100", "--reset",
      "-w", "11", "--ans"]),
    ("r4f", {}, []),
    ("r4f", {"reset": True, "width": 12, "lit": 6, "check": True},
     ["--reset", "-w", "12", "--lit", "6", "--check"]),
    ("r4f", {"entropy": "legacy", "lmax": 40}, ["--legacy", "-L", "40"]),
    ("r1", {"parse": "flexible", "width": 11}, ["--parse", "flexible", "-w", "11"]),
    ("r4", {"parse": "optimal", "width": 12, "entropy": "ans"},
     ["--parse", "optimal", "-w", "12", "--ans"]),
    ("r4f", {"parse": "optimal", "width": 12}, ["--parse", "optimal", "-w", "12"]),
]


def round_args(program):
    return {"round": int(program[1]), "fast": program.endswith("f")}


def run(program, *args):
    return subprocess.run([os.path.join(BIN, "bitlex-" + program), *args], check=True,
                          capture_output=True, text=True).stdout


@pytest.fixture(scope="module")
def data_file(tmp_path_factory):
    path = tmp_path_factory.mktemp("data") / "input"
    path.write_bytes(DATA)
    return path


@pytest.mark.parametrize("program,kw,words", GRID)
def test_containers_and_tokens_equal_the_programs(program, kw, words, data_file, tmp_path):
    out = tmp_path / "out"
    run(program, "-c", str(data_file), str(out), *words)
    packed = bitlex.compress(DATA, **round_args(program), **kw)
    assert packed == out.read_bytes()
    assert bitlex.decompress(packed) == DATA
    if kw.get("entropy") != "legacy" and not kw.get("check"):
        dump = tmp_path / "tokens"
        tok_words = [w for w in words if w not in ("--check",)]
        run(program, "--tokdump", str(dump), str(data_file), *tok_words)
        tokens, literals = bitlex.tokens(DATA, **round_args(program), **kw)
        assert tokens.dtype == numpy.uint16
        assert tokens.astype("<u2").tobytes() == dump.read_bytes()
        assert len(literals) == sum(split_stream(tokens, kw.get("lit", 0) > 0)[1])


def split_stream(tokens, escapes=True):
    """The code tokens and the literal runs' lengths of a token stream (with
    literal escapes, code 2 starts an escape pair)."""
    codes, runs, i = [], [], 0
    while i < len(tokens):
        if escapes and tokens[i] == 2:
            runs.append(int(tokens[i + 1]))
            i += 2
        else:
            codes.append(int(tokens[i]))
            i += 1
    return codes, runs


def test_literal_bytes_are_the_runs_in_order():
    tokens, literals = bitlex.tokens(DATA, round=4, lit=7, minrun=3)
    codes, runs = split_stream(tokens)
    # Each escape pair (2, n) stands for the next n bytes of the side buffer.
    assert runs and sum(runs) == len(literals)
    steps = bitlex.trace(DATA, round=4, lit=7, minrun=3)["steps"]
    # A run starts at any bit: its bytes are the input's bits from there.
    bits = numpy.unpackbits(numpy.frombuffer(DATA, dtype=numpy.uint8))
    starts = steps["bit_offset"][steps["literal"]]
    lengths = steps["match_bits"][steps["literal"]]
    runs_bits = numpy.concatenate([bits[a:a + n] for a, n in zip(starts, lengths)])
    assert numpy.packbits(runs_bits).tobytes() == literals
    assert list(steps["token"][~steps["literal"]]) == codes


def report_of(text):
    """The key: value lines of a report, in order, without its file: line."""
    pairs = [line.split(": ", 1) for line in text.splitlines()]
    return {k: v for k, v in pairs if k != "file"}


def as_printed(value):
    """A dict value as the programs print it."""
    if value is None:
        return "-"
    if isinstance(value, bool):
        return "yes" if value else "no"
    if isinstance(value, list):
        return " ".join(value)
    return str(value)


# The faces hold one vocabulary: for a container of every round and kind,
# bitlex.info() has exactly the keys of --info, in the same order, with the
# same values, and bitlex.bench() those of --bench in the round's program.
@pytest.mark.parametrize("program,kw,words", GRID)
def test_info_and_bench_have_the_programs_keys(program, kw, words, data_file, tmp_path):
    out = tmp_path / "out"
    run(program, "-c", str(data_file), str(out), *words)
    info = bitlex.info(out.read_bytes())
    printed = report_of(run(program, "--info", str(out)))
    assert list(info) == list(printed)
    for key, value in info.items():
        if key == "hash":
            assert printed[key] == ("-" if value is None else f"{value:016x}"), key
        elif key == "ratio":
            assert printed[key] == f"{value:.4f}", key
        else:
            assert printed[key] == as_printed(value), key
    bench_words = [w for w in words if w != "--check"]
    bench_kw = {k: v for k, v in kw.items() if k != "check"}
    printed = report_of(run(program, "--bench", str(data_file), *bench_words))
    bench = bitlex.bench(DATA, **round_args(program), passes=1, **bench_kw)
    assert list(bench) == list(printed)
    for key, value in bench.items():
        if isinstance(value, float):
            places = len(printed[key].split(".")[1])
            if not key.endswith("MBps"):  # the speeds of two runs differ
                assert printed[key] == f"{value:.{places}f}", key
        else:
            assert printed[key] == str(value), key


def test_a_parse_in_bench_and_trace(data_file):
    report = dict(line.split(": ", 1) for line in run("r4f", "--bench", str(data_file), "-w", "11",
                                                      "--parse", "optimal").splitlines())
    b = bitlex.bench(DATA, round=4, fast=True, passes=1, width=11, parse="optimal")
    assert b["parse"] == report["parse"] == "optimal"
    assert b["shorter_picks"] == int(report["shorter_picks"]) > 0
    assert b["output_bytes"] == int(report["output_bytes"])
    assert "parse" not in bitlex.bench(DATA, round=4, passes=1)
    t = bitlex.trace(DATA, round=4, width=11, parse="flexible")
    s = t["steps"]
    shorter = s["match_bits"] < s["longest_bits"]
    assert not (s["match_bits"] > s["longest_bits"]).any()
    assert int(shorter[~s["literal"]].sum()) == int(t["blocks"]["shorter_picks"].sum()) > 0
    assert t["container"] == bitlex.compress(DATA, round=4, width=11, parse="flexible")


def test_tune_is_the_programs(data_file, tmp_path):
    out = tmp_path / "out"
    r = subprocess.run([os.path.join(BIN, "bitlex-r4f"), "--tune", "-L", "64", "-c", str(data_file),
                        str(out)], check=True, capture_output=True, text=True)
    assert r.stderr.startswith("bitlex: tune chose ")
    assert "-L " not in r.stderr.splitlines()[0]
    assert bitlex.compress(DATA, round=4, fast=True, tune=True, lmax=64) == out.read_bytes()
    assert len(out.read_bytes()) <= len(bitlex.compress(DATA, round=4, fast=True, lmax=64))
    with pytest.raises(bitlex.OptionError) as e:
        bitlex.bench(DATA, round=4, tune=True)
    assert str(e.value) == "--tune needs -c"


def test_info_reads_the_header():
    packed = bitlex.compress(DATA, round=4, fast=True, lit=6, width=12, reset=True, check=True,
                             entropy="ans")
    i = bitlex.info(packed)
    assert (i["kind"], i["checked"], i["width"], i["reset"], i["lit_escapes"]) == (
        "rans", True, 12, 1, 1)
    assert i["input_bytes"] == len(DATA) and i["output_bytes"] == len(packed)
    assert i["original_bytes"] == i["input_bytes"] and i["container_bytes"] == i["output_bytes"]
    assert isinstance(i["hash"], int)
    legacy = bitlex.info(bitlex.compress(DATA, round=1, entropy="legacy", lmax=33))
    assert (legacy["kind"], legacy["lmax"], legacy["checked"], legacy["hash"]) == (
        "legacy", 33, False, None)
    assert (legacy["tokens"], legacy["distinct_tokens"], legacy["header_bytes"]) == (None, None, 16)
    staleness = bitlex.info(bitlex.compress(DATA, round=3, lit=7, stale=9, stalewin=64))
    assert (staleness["layout"], staleness["stale_thresh"], staleness["stale_win"]) == ("S", 9, 64)
    # The programs that read it and the table's size, as --info reports them.
    assert staleness["readers"] == ["bitlex-r3"]
    assert legacy["readers"] == ["bitlex-r1", "bitlex-r2", "bitlex-r3", "bitlex-r4", "bitlex-r4f"]
    assert i["table_bytes"] > 0


# (call keywords, the reason): the command line's words for each fault.
BAD_OPTIONS = [
    ({"width": 17}, "-w 17: the code width must be 1..16"),
    ({"width": 0}, "-w 0: the code width must be 1..16"),
    ({"lmax": 2000}, "-L 2000: the longest entry must be 1..1024"),
    ({"width": 1 << 40}, "-w 1099511627776: the code width must be 1..16"),
    ({"stale": 9}, "--stale needs --lit"),
    ({"stale": 9, "lit": 6, "entropy": "legacy"}, "--stale needs --huff or --ans"),
    ({"stalemrun": 2, "lit": 6}, "--stalemrun needs --stale"),
    ({"stalewin": 0, "stale": 3, "lit": 6}, "--stalewin 0: the staleness window must be 1..8192"),
    ({"entropy": "zip"}, "entropy must be 'legacy', 'huff' or 'ans'"),
    ({"parse": "fast"}, "parse must be 'greedy', 'flexible' or 'optimal'"),
    ({"parse": "flexible", "entropy": "legacy"}, "--parse needs --huff or --ans"),
    # A bool option takes True, False, 0 or 1, and nothing else.
    ({"check": 2}, "--check 2: the check setting must be 0..1"),
    ({"check": -1}, "--check -1: the check setting must be 0..1"),
    ({"check": 2**31 - 1}, "--check 2147483647: the check setting must be 0..1"),
    ({"check": 2**31}, "--check 2147483648: the check setting must be 0..1"),
    ({"comp": 2}, "--comp 2: the composite setting must be 0..1"),
    ({"minrun": 2**31}, "--minrun 2147483648: the shortest literal run must be "
                        "-2147483648..2147483647"),
]


# trace_block is trace()'s, in the range of --trace-block, also under its
# old name block; the other calls do not take it.
def test_trace_block_is_the_options_range():
    for call in (bitlex.compress, bitlex.tokens, bitlex.bench):
        with pytest.raises(TypeError, match="unexpected keyword argument 'trace_block'"):
            call(DATA, trace_block=5)
    for kw in ({"trace_block": 0}, {"block": 0}, {"trace_block": (1 << 30) + 1}):
        value = next(iter(kw.values()))
        with pytest.raises(bitlex.OptionError) as e:
            bitlex.trace(DATA, **kw)
        assert str(e.value) == f"--trace-block {value}: the trace block size must be 1..1073741824"
    with pytest.raises(bitlex.OptionError, match="old name"):
        bitlex.trace(DATA, block=4096, trace_block=4096)
    rows = bitlex.trace(DATA, trace_block=4096)["blocks"]
    assert list(rows["bytes"]) == list(bitlex.trace(DATA, block=4096)["blocks"]["bytes"])
    assert len(rows["bytes"]) == -(-len(DATA) // 4096)
    assert len(bitlex.trace(DATA)["blocks"]["bytes"]) == -(-len(DATA) // 65536)


@pytest.mark.parametrize("kw,reason", BAD_OPTIONS)
def test_bad_options_raise_the_reason(kw, reason):
    for call in (bitlex.compress, bitlex.tokens, bitlex.bench, bitlex.trace):
        with pytest.raises(bitlex.OptionError) as e:
            call(DATA, round=4, **kw)
        assert str(e.value) == reason


def test_rounds_refuse_what_they_lack():
    with pytest.raises(bitlex.OptionError, match=r"^--learn needs round 2 or later \(bitlex-r2, bitlex-r3, bitlex-r4, bitlex-r4f\)$"):
        bitlex.compress(DATA, round=1, learn=0)
    with pytest.raises(bitlex.OptionError, match=r"^--stalemrun needs round 4 or later \(bitlex-r4, bitlex-r4f\)$"):
        bitlex.compress(DATA, round=3, stalemrun=0)
    for kw in ({"round": 0}, {"round": 5}, {"round": 3, "fast": True}):
        with pytest.raises(bitlex.OptionError):
            bitlex.compress(DATA, **kw)
    with pytest.raises(TypeError):
        bitlex.compress(DATA, width="16")
    assert issubclass(bitlex.OptionError, bitlex.Error)
    assert issubclass(bitlex.DecodeError, bitlex.Error)


def test_damaged_containers_raise_the_readers_reason():
    packed = bitlex.compress(DATA, round=4, lit=6, check=True)
    cases = [
        (b"", "truncated"),
        (b"BLX", "truncated"),
        (b"ZZZZZZZZZZZZZZZZZZZZ", "bad_magic"),
        (packed[:-1], None),
        (packed + b"\0", None),
        (packed[:12] + bytes([packed[12] ^ 1]) + packed[13:], None),
    ]
    flipped = bytearray(packed)
    flipped[-5] ^= 0x10
    cases.append((bytes(flipped), None))
    for damaged, status in cases:
        with pytest.raises(bitlex.DecodeError) as e:
            bitlex.decompress(damaged)
        assert e.value.status != "ok"
        if status:
            assert e.value.status == status
        assert str(e.value).startswith("decompression failed (")
    with pytest.raises(bitlex.DecodeError):
        bitlex.info(b"not a container")
    rng = random.Random(7)
    for _ in range(300):
        # No buffer crashes a reader: random bytes behind each magic.
        magic = rng.choice([b"BLXD", b"BLXH", b"BLTA", b"BLSH", b"BL4A", b"BLCK", packed[:20]])
        junk = magic + bytes(rng.randrange(256) for _ in range(rng.randrange(60)))
        try:
            bitlex.decompress(junk)
        except bitlex.DecodeError:
            pass
        try:
            bitlex.info(junk)
        except bitlex.DecodeError:
            pass


def test_buffers_are_read_in_place():
    expected = bitlex.compress(DATA, round=2)
    array = numpy.frombuffer(DATA, dtype=numpy.uint8)
    for buffer in (bytearray(DATA), memoryview(DATA), array, array.view(numpy.uint16)[:]
                   if len(DATA) % 2 == 0 else array):
        assert bitlex.compress(buffer, round=2) == expected
    assert bitlex.compress(memoryview(DATA)[10:5000], round=2) == bitlex.compress(
        DATA[10:5000], round=2)
    assert bitlex.decompress(bytearray(expected)) == DATA
    with pytest.raises((BufferError, ValueError)):  # NumPy says "not C-contiguous"
        bitlex.compress(array[::2])
    with pytest.raises(TypeError):
        bitlex.compress("text")
    assert bitlex.decompress(bitlex.compress(b"")) == b""


def test_threads_code_at_once():
    big = sample(3_000_000, seed=3)
    expected = bitlex.compress(big)
    results = [None, None]
    started = threading.Event()

    def work(i):
        started.set()
        results[i] = bitlex.compress(big)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(2)]
    for t in threads:
        t.start()
    started.wait()
    # With the GIL released while coding, this thread runs alongside them.
    spins = 0
    while any(t.is_alive() for t in threads):
        spins += 1
    for t in threads:
        t.join()
    assert results == [expected, expected]
    assert spins > 1000


def test_threads_keyword_writes_and_reads_the_same_bytes():
    big = sample(1_500_000, seed=4)
    for kw in ({}, {"width": 12}, {"entropy": "ans", "width": 12},
               {"lit": 16, "minrun": 8, "learn": 1, "width": 12}):
        one = bitlex.compress(big, **kw)
        for threads in (0, 2, 4):
            assert bitlex.compress(big, threads=threads, **kw) == one
            assert bitlex.decompress(one, threads=threads) == big
    with pytest.raises(bitlex.OptionError):
        bitlex.compress(b"x", threads=-1)
    with pytest.raises(bitlex.OptionError):
        bitlex.decompress(bitlex.compress(b"x"), threads=1025)
    with pytest.raises(TypeError):
        bitlex.decompress(bitlex.compress(b"x"), threads=True)


@pytest.mark.parametrize("program,kw", [
    ("r1", {"entropy": "legacy"}),
    ("r1", {"entropy": "legacy", "var": False, "width": 9, "reset": True}),
    ("r2", {"lit": 6, "learn": 1, "entropy": "ans"}),
    ("r3", {"lit": 7, "stale": 9, "reset": True, "width": 11}),
    ("r4f", {"lit": 6, "minrun": 4}),
    ("r4f", {"reset": True, "width": 10}),
])
def test_trace_follows_the_parse(program, kw):
    t = bitlex.trace(DATA, **round_args(program), block=4096, **kw)
    packed = bitlex.compress(DATA, **round_args(program), **kw)
    assert t["container"] == packed
    s, b = t["steps"], t["blocks"]
    n = len(s["bit_offset"])
    assert {len(a) for a in s.values()} == {n}
    assert int(s["match_bits"].sum()) == 8 * len(DATA)
    assert numpy.array_equal(s["bit_offset"][1:], s["bit_offset"][:-1] + s["match_bits"][:-1])
    assert list(b["offset"]) == list(range(0, len(DATA), 4096))
    assert int(b["bytes"].sum()) == len(DATA)
    assert int(b["lit_runs"].sum()) == int(s["literal"].sum())
    assert int(b["code_tokens"].sum()) == n - int(s["literal"].sum())
    assert int(b["resets"].sum()) >= int(s["reset"].sum())
    if "learn" not in kw:
        assert int(b["resets"].sum()) == int(s["reset"].sum())
    assert int(b["code_bits"].sum()) + 8 * int(b["lit_bytes"].sum()) == 8 * len(DATA)
    if kw.get("entropy") != "legacy":
        tokens, _ = bitlex.tokens(DATA, **round_args(program), **kw)
        assert int(b["tokens"].sum()) == len(tokens)
        assert list(s["token"][~s["literal"]]) == split_stream(tokens, kw.get("lit", 0) > 0)[0]
    # The rows' coded sizes add up to the container past its header (the
    # last byte's padding; rANS's ideal lengths against its real bytes).
    i = bitlex.info(packed)
    body = 8 * (len(packed) - i["header_bytes"])
    total = float(b["coded_bits"].sum())
    if kw.get("entropy") == "ans":
        assert total == pytest.approx(body, rel=0.01)
    else:
        assert body - 8 < total <= body + 1e-6
    if program == "r3":
        assert list(b["stale_observations"]) == list(b["code_tokens"])
        assert not numpy.isnan(s["stale_mean"][-1])
    else:
        assert numpy.isnan(s["stale_mean"]).all()


def test_program_trace_file(data_file, tmp_path):
    """-c --trace writes the rows of bitlex.trace, and the same container."""
    words = ["--lit", "7", "--stale", "9", "--reset", "-w", "11"]
    plain, traced, rows = tmp_path / "plain", tmp_path / "traced", tmp_path / "rows.csv"
    run("r3", "-c", str(data_file), str(plain), *words)
    run("r3", "-c", str(data_file), str(traced), *words, "--trace", str(rows),
        "--trace-block", "10000")
    assert traced.read_bytes() == plain.read_bytes()
    with open(rows, newline="") as f:
        table = list(csv.DictReader(f))
    b = bitlex.trace(DATA, round=3, trace_block=10000, lit=7, stale=9, reset=True,
                     width=11)["blocks"]
    assert len(table) == len(b["offset"]) == (len(DATA) + 9999) // 10000
    for key in ("offset", "bytes", "tokens", "code_tokens", "lit_runs", "lit_bytes",
                "dict_entries", "resets", "stale_observations", "stale_skips", "learn_adds"):
        assert [int(r[key]) for r in table] == [int(v) for v in b[key]], key
    assert [float(r["coded_bits"]) for r in table] == pytest.approx(list(b["coded_bits"]),
                                                                    abs=0.06)
    bench_rows = tmp_path / "bench.csv"
    run("r3", "--bench", str(data_file), *words, "--trace", str(bench_rows), "--trace-block",
        "10000")
    assert bench_rows.read_text() == rows.read_text()


def test_python_faces_feel_standard():
    # The programs' version; OptionError is the ValueError it is.
    assert bitlex.__version__ == run("r4", "--version").split()[1]
    assert issubclass(bitlex.OptionError, ValueError)
    assert issubclass(bitlex.OptionError, bitlex.Error)
    assert not issubclass(bitlex.DecodeError, ValueError)
    # A keyword no call takes is a TypeError that names the nearest one.
    with pytest.raises(TypeError, match=r"^compress\(\) got an unexpected keyword argument "
                                        r"'widht'; did you mean 'width'\?$"):
        bitlex.compress(DATA, widht=12)
    with pytest.raises(TypeError, match=r"'colour'$"):
        bitlex.bench(DATA, colour=1)
    with pytest.raises(TypeError, match="did you mean 'max_output'"):
        bitlex.decompress(bitlex.compress(b"x"), max_outptu=1)


# (keywords, the exception, a text its message holds): the checks as strict
# as the command line's, in Python's own exceptions.
STRICT = [
    ({"width": True}, TypeError, "width takes an integer, not bool"),
    ({"lmax": 1.0}, TypeError, "lmax takes an integer, not float"),
    ({"width": "16"}, TypeError, "width takes an integer, not str"),
    ({"check": "yes"}, TypeError, "check takes a bool, not str"),
    ({"entropy": 1}, TypeError, "entropy takes a name"),
    ({"width": 2**64}, OverflowError, "width is past the 64-bit range"),
    ({"stalemingap": -(2**63) - 1}, OverflowError, "stalemingap is past the 64-bit range"),
    ({"width": 2**63 - 1}, bitlex.OptionError, "-w 9223372036854775807: the code width"),
    ({"passes": 0}, bitlex.OptionError, "passes must be 1 or more, not 0"),
    ({"passes": -1}, bitlex.OptionError, "passes must be 1 or more, not -1"),
    ({"passes": True}, TypeError, "passes takes an integer, not bool"),
    ({"passes": 2**64}, OverflowError, "passes is past the 64-bit range"),
    ({"round": True}, TypeError, "round takes an integer, not bool"),
    ({"fast": 2}, bitlex.OptionError, "fast must be True or False"),
]


@pytest.mark.parametrize("kw,error,text", STRICT)
def test_values_of_the_wrong_type_or_size_raise(kw, error, text):
    with pytest.raises(error) as e:
        bitlex.bench(DATA[:2000], **kw)
    assert text in str(e.value)


def test_bools_take_true_false_0_and_1():
    plain = bitlex.compress(DATA, round=4)
    checked = bitlex.compress(DATA, round=4, check=True)
    assert checked != plain
    assert bitlex.compress(DATA, round=4, check=1) == checked
    assert bitlex.compress(DATA, round=4, check=0) == bitlex.compress(DATA, check=False) == plain
    assert bitlex.compress(DATA, lit=6, learn=True) == bitlex.compress(DATA, lit=6, learn=1)


def test_a_buffer_of_objects_is_refused():
    with pytest.raises(TypeError, match="dtype object"):
        bitlex.compress(numpy.array([b"a", 1, None] * 10, dtype=object))
    # Any other dtype is its bytes.
    floats = numpy.linspace(0, 1, 1000, dtype=numpy.float64)
    assert bitlex.decompress(bitlex.compress(floats)) == floats.tobytes()


def test_max_output_refuses_a_larger_claim():
    packed = bitlex.compress(DATA, round=4, check=True)
    assert bitlex.decompress(packed, max_output=len(DATA)) == DATA
    assert bitlex.decompress(packed, max_output=0) == DATA
    with pytest.raises(bitlex.DecodeError) as e:
        bitlex.decompress(packed, max_output=len(DATA) - 1)
    assert e.value.status == "output_limit"
    with pytest.raises(bitlex.OptionError, match="the output limit must be"):
        bitlex.decompress(packed, max_output=-1)
    with pytest.raises(TypeError):
        bitlex.decompress(packed, max_output=True)


def test_signatures_are_the_option_lists():
    import inspect
    help_text = run("r4", "--help").split("\noptions:\n", 1)[1]
    for name in ("compress", "bench", "tokens", "trace", "decompress"):
        call = getattr(bitlex, name)
        sig = inspect.signature(call)
        keyword_only = [p for p in sig.parameters.values() if p.kind == p.KEYWORD_ONLY]
        assert [p.name for p in keyword_only] == [o["name"] for o in bitlex.options(name)]
        for p, o in zip(keyword_only, bitlex.options(name)):
            assert p.default == o["default"]
            assert isinstance(p.default, {"bool": bool, "int": int, "choice": str}[o["kind"]])
        assert call.__doc__ and name in repr(call)
    # The defaults are the programs': each option word's --help line ends
    # with its default.
    words = {"width": "-w", "lmax": "-L", "lit": "--lit", "learnlen": "--learnlen",
             "litmax": "--litmax", "stalewin": "--stalewin", "trace_block": "--trace-block",
             "threads": "--threads", "parse": "--parse"}
    for o in bitlex.options("trace"):
        if o["name"] in words:
            line = next(l for l in help_text.splitlines() if l.split()[:1] == [words[o["name"]]])
            assert line.rstrip(")").endswith(f"default {o['default']}"), line
    positional = inspect.signature(bitlex.compress).parameters
    assert [(n, p.default) for n, p in list(positional.items())[:3]] == [
        ("data", inspect.Parameter.empty), ("round", 4), ("fast", False)]
    assert list(inspect.signature(bitlex.bench).parameters)[3] == "passes"


def test_the_reference_page_names_every_call_and_option():
    with open(os.path.join(SOURCE, "docs", "python.md")) as f:
        page = f.read()
    for name in ("compress", "decompress", "bench", "tokens", "info", "trace", "options",
                 "OptionError", "DecodeError", "__version__"):
        assert f"`{name}" in page, name
    for o in bitlex.options("trace") + bitlex.options("decompress"):
        assert f"`{o['name']}`" in page, o["name"]
