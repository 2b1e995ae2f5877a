"""results.csv: the one record of a comparison, and the schema of its rows.

A comparison measures, writes results.csv, reads it back and draws every
table, plot and sentence of its report from what it read; `tools/compare
report` does the same from any results.csv without measuring. So the file
holds everything the report says, as one `row` per file and codec:

    the run        date, command, host, CPU, cores, load average before and
                   after, the least and most runs, where the untimed
                   measures ran, the seconds of each pass, the grid, the
                   skipped sets (the same on every row of a run, so that
                   rows of several runs can be pooled)
    the build      label, folder, commit, --version line, type, compiler
    the file       label, path, size, SHA-256, its trace plot
    the codec      name, family, program, options, the written set it came
                   from and the value of each swept option
    the container  size, SHA-256, the codecs that wrote the same bytes,
                   whether it is the baseline's, the codec it was timed as
    the runs       per direction (c_, d_), every timed sample in the order
                   taken: CPU seconds (user + sys), wall seconds, peak RSS,
                   the machine's load while it ran (busy CPUs), the round,
                   and whether it was kept (a sample during which the load
                   jumped is dropped from every figure); and how many runs
                   back to back make a sample (their mean)
    external       for a published row (--reference): its speeds and note
    report_<key>   each key of the --bench and --info reports of a bitlex
                   container, under the programs' own names

`row` below is the schema: each field is one column (a `timing` six, one per
sample list; `report` one per key), written and parsed by its type, so a new
column is a new field. Columns derived from the fields (ratio, bits per
byte, medians and ranges of the speeds, median peak memory) are written for
the file's readers and recomputed when it is read. An empty cell is a figure
not measured; a file written before a column existed reads as its default.
"""

import csv
import dataclasses
import shlex
import typing

from . import stats


@dataclasses.dataclass
class timing:
    """The timed runs of one direction of a codec on a file, in the order
    taken."""
    cpu: list = dataclasses.field(default_factory=list)       # user + sys seconds
    wall: list = dataclasses.field(default_factory=list)      # seconds
    peak_rss: list = dataclasses.field(default_factory=list)  # bytes
    load: list = dataclasses.field(default_factory=list)      # busy CPUs of the machine meanwhile
    round: list = dataclasses.field(default_factory=list)     # the round of each run, from 0
    kept: list = dataclasses.field(default_factory=list)      # False: dropped (the load jumped)
    per_sample: int = 1       # runs back to back in each sample (their mean is the sample)

    def kept_cpu(self):
        return [t for t, k in zip(self.cpu, self.kept) if k]

    def kept_rss(self):
        return [m for m, k in zip(self.peak_rss, self.kept) if k]

    def by_round(self):
        """{round: CPU seconds} of the kept runs."""
        return {r: t for t, r, k in zip(self.cpu, self.round, self.kept) if k}


# A timing's lists as columns <side>_<suffix>_samples, and their cell type.
TIMING_COLUMNS = [("cpu", "cpu_s", float), ("wall", "wall_s", float),
                  ("peak_rss", "peak_rss_bytes", int), ("load", "load", float),
                  ("round", "round", int), ("kept", "kept", bool)]


@dataclasses.dataclass
class row:
    # The run.
    date: str = ""
    command: str = ""
    host: str = ""
    cpu: str = ""
    cores: int = 0
    load_before: str = ""
    load_after: str = ""
    runs: int = 0                 # the least kept runs of a command (--runs)
    max_runs: int = 0             # the most rounds on a file
    min_effect: float = 0.0       # the least change of speed a verdict claims (0: the default)
    ratio_only: bool = False
    where: str = ""               # where the untimed measures ran
    seconds: float = 0.0          # wall time of both passes
    untimed_seconds: float = 0.0
    grid: str = ""                # "shipped" for the shipped grid
    skipped: list = dataclasses.field(default_factory=list)   # "SET: reason"
    # The build (bitlex rows).
    build: str = ""
    build_dir: str = ""
    commit: str = ""
    version: str = ""
    build_type: str = ""
    compiler: str = ""
    # The file.
    file: str = ""
    path: str = ""
    input_bytes: int = 0
    input_sha256: str = ""
    trace: str = ""               # the file's trace plot, relative to the results folder
    # The codec.
    codec: str = ""               # "bitlex-r4 --ans", "gzip -6"
    family: str = ""              # the program, or "external"
    program: str = ""
    options: str = ""             # a bitlex set's arguments ("" for the defaults); a peer's levels
    bitlex: bool = False
    external: bool = False        # a published row of --reference
    written_set: str = ""         # the set as written, sweeps included
    group: int = -1               # index of the written set (-1: a baseline or peer)
    swept: dict = dataclasses.field(default_factory=dict)    # swept option -> value
    # The container.
    output_bytes: typing.Optional[int] = None
    sha256: str = ""
    same_container_as: list = dataclasses.field(default_factory=list)
    no_effect: bool = False       # the container is the baseline's
    timed_as: str = ""            # key of the codec whose runs stand for this one's
    note: str = ""                # external: the source's note
    published_c_MBps: typing.Optional[float] = None
    published_d_MBps: typing.Optional[float] = None
    c: timing = dataclasses.field(default_factory=timing)
    d: timing = dataclasses.field(default_factory=timing)
    report: dict = dataclasses.field(default_factory=dict)

    def __post_init__(self):
        if not self.timed_as:
            self.timed_as = self.key

    @property
    def key(self):
        """Unique over a run: builds differ by their label."""
        return f"{self.build}: {self.codec}" if self.build else self.codec

    @property
    def option_list(self):
        return shlex.split(self.options) if self.bitlex else []

    @property
    def option_text(self):
        return self.options or "default"

    @property
    def ratio(self):
        if not self.input_bytes or self.output_bytes is None:
            return None
        return self.output_bytes / self.input_bytes

    @property
    def bits_per_byte(self):
        r = self.ratio
        return None if r is None else 8 * r

    def speed(self, side):
        """The spread of MB/s (10^6 bytes of the original per CPU second) of
        one direction's kept runs, or None when it was not timed."""
        cpu = stats.spread.of(getattr(self, side).kept_cpu())
        if not cpu:
            return None
        mb = self.input_bytes / 1e6
        return cpu.scaled(lambda t: mb / t if t > 0 else float("inf"))

    @property
    def timed(self):
        return bool(self.c.kept_cpu())

    @property
    def rss(self):
        """The larger median peak RSS of the two directions, or None."""
        c, d = stats.spread.of(self.c.kept_rss()), stats.spread.of(self.d.kept_rss())
        return max(c.median, d.median) if c and d else None


def _speed(side, what):
    def get(r):
        s = r.speed(side)
        return s and getattr(s, what)
    return get


# Columns derived from the fields: written, never read back. Each follows
# the field it is placed after.
DERIVED = {
    "output_bytes": [("ratio", lambda r: r.ratio), ("bits_per_byte", lambda r: r.bits_per_byte)],
    "timed_as": [(f"{side}_cpu_MBps_{what}", _speed(side, key)) for side in "cd"
                 for what, key in (("median", "median"), ("min", "low"), ("max", "high"))]
    + [("peak_rss_bytes_median", lambda r: r.rss)],
}

LIST_SEPARATOR = " | "
REPORT_PREFIX = "report_"


def cell(v):
    if v is None:
        return ""
    if isinstance(v, bool):
        return "yes" if v else ""
    if isinstance(v, float):
        return f"{v:.6g}"
    return str(v)


def _sample_cell(v):
    if isinstance(v, bool):
        return "1" if v else "0"
    if isinstance(v, float):
        return f"{v:.6g}"
    return str(v)


def parse_value(text):
    """A report value as the programs print it: an int, a float, or text."""
    try:
        return int(text)
    except ValueError:
        try:
            return float(text)
        except ValueError:
            return text


def _parse(kind, text):
    if kind is bool:
        return text.strip().lower() in ("yes", "1", "true")
    if kind is int:
        return int(text) if text != "" else 0
    if kind is float:
        return float(text) if text != "" else 0.0
    if kind == typing.Optional[int]:
        return int(text) if text != "" else None
    if kind == typing.Optional[float]:
        return float(text) if text != "" else None
    if kind is list:
        return [x for x in text.split(LIST_SEPARATOR) if x] if text else []
    if kind is dict:
        out = {}
        for item in text.split():
            flag, _, value = item.rpartition("=")
            out[flag] = int(value)
        return out
    return text


def _format(kind, v):
    if kind is list:
        return LIST_SEPARATOR.join(v)
    if kind is dict:
        return " ".join(f"{k}={val}" for k, val in v.items())
    return cell(v)


_FIELDS = [f for f in dataclasses.fields(row) if f.name != "report"]


def columns(rows):
    """The header: every field's columns in order, then the report keys in
    the order first met."""
    out = []
    for f in _FIELDS:
        if f.type is timing:
            out += [f"{f.name}_{suffix}_samples" for _, suffix, _ in TIMING_COLUMNS]
            out.append(f"{f.name}_runs_per_sample")
        else:
            out.append(f.name)
        out += [name for name, _ in DERIVED.get(f.name, [])]
    keys = []
    for r in rows:
        for k in r.report:
            if k not in keys:
                keys.append(k)
    return out + [REPORT_PREFIX + k for k in keys]


def write(path, rows):
    head = columns(rows)
    with open(path, "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(head)
        for r in rows:
            values = {}
            for fd in _FIELDS:
                v = getattr(r, fd.name)
                if fd.type is timing:
                    for attr, suffix, _ in TIMING_COLUMNS:
                        values[f"{fd.name}_{suffix}_samples"] = " ".join(
                            _sample_cell(x) for x in getattr(v, attr))
                    values[f"{fd.name}_runs_per_sample"] = str(v.per_sample) if v.cpu else ""
                else:
                    values[fd.name] = _format(fd.type, v)
                for name, get in DERIVED.get(fd.name, []):
                    values[name] = cell(get(r))
            for k, v in r.report.items():
                values[REPORT_PREFIX + k] = cell(v)
            w.writerow([values.get(h, "") for h in head])


def _timing_of(record, side):
    t = timing()
    for attr, suffix, kind in TIMING_COLUMNS:
        text = record.get(f"{side}_{suffix}_samples") or ""
        setattr(t, attr, [_parse(kind, x) for x in text.split()])
    t.per_sample = int(record.get(f"{side}_runs_per_sample") or 1)
    n = len(t.cpu)
    # A file from before the load, round and kept columns: runs in rounds
    # 0, 1, ... and all kept.
    if len(t.round) != n:
        t.round = list(range(n))
    if len(t.kept) != n:
        t.kept = [True] * n
    if len(t.load) != n:
        t.load = [float("nan")] * n
    return t


def read(path):
    """The rows of a results.csv, typed; raises ValueError for a file that
    is not one."""
    with open(path, newline="") as f:
        records = list(csv.DictReader(f))
    if records and "codec" not in records[0]:
        raise ValueError(f"{path}: not a results.csv of tools/compare (no codec column)")
    rows = []
    for rec in records:
        kw = {}
        for fd in _FIELDS:
            if fd.type is timing:
                kw[fd.name] = _timing_of(rec, fd.name)
            elif fd.name in rec and rec[fd.name] is not None:
                try:
                    kw[fd.name] = _parse(fd.type, rec[fd.name])
                except ValueError as e:
                    raise ValueError(f"{path}: column {fd.name}: {rec[fd.name]!r}: {e}") from e
        kw["report"] = {k[len(REPORT_PREFIX):]: parse_value(v) for k, v in rec.items()
                        if k and k.startswith(REPORT_PREFIX) and v not in ("", None)}
        r = row(**kw)
        # An older file: no bitlex column, but a bitlex program.
        if "bitlex" not in rec:
            r.bitlex = r.program.startswith("bitlex")
            if r.bitlex and r.options == "default":
                r.options = ""
        rows.append(r)
    return rows
