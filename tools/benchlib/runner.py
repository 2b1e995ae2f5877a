"""Whole-process measurement of compressors on files.

One process run yields a `sample`: wall time (a monotonic clock around the
child's whole life), CPU time (user + sys of the child, from the rusage that
wait4 returns) and peak resident memory (ru_maxrss). A small probe
(measure.cpp) starts each command and reads these, so that the child's peak
memory is not the runner's own. `measure_file` runs
every codec's compression and then every codec's decompression once per
round, round after round, so that each command sees the same machine load
on average, checks every round trip byte for byte and that every round gives
the same compressed bytes, and keeps the best time of the rounds.
"""

import dataclasses
import filecmp
import os
import subprocess
import tempfile

from .digest import file_sha256


class RunError(Exception):
    def __init__(self, message, code=None):
        super().__init__(message)
        self.code = code  # the command's exit status, when it ran and failed


@dataclasses.dataclass
class sample:
    wall: float      # seconds
    cpu: float       # user + sys seconds
    max_rss: int     # peak resident set, bytes


_HELPER_SRC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "measure.cpp")
_HELPER = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                       "build", "tools", "measure")


def helper():
    """The path of the measuring probe (measure.cpp), compiled when missing
    or older than its source."""
    if os.path.exists(_HELPER) and os.path.getmtime(_HELPER) >= os.path.getmtime(_HELPER_SRC):
        return _HELPER
    os.makedirs(os.path.dirname(_HELPER), exist_ok=True)
    fd, tmp = tempfile.mkstemp(dir=os.path.dirname(_HELPER), prefix=".measure-")
    os.close(fd)
    try:
        cxx = os.environ.get("CXX", "c++")
        # Static when the C library allows it: the smaller the probe, the
        # less memory its children inherit as their starting peak.
        for extra in (["-static"], []):
            r = subprocess.run([cxx, "-O2", *extra, "-o", tmp, _HELPER_SRC], capture_output=True)
            if r.returncode == 0:
                break
        else:
            raise RunError(f"cannot compile {_HELPER_SRC}: {r.stderr.decode(errors='replace')}")
        os.replace(tmp, _HELPER)
    finally:
        if os.path.exists(tmp):
            os.unlink(tmp)
    return _HELPER


def run(argv, stdout_path=None):
    """Runs argv to its end (standard output into stdout_path, or discarded)
    through the probe and measures it. Raises RunError when it fails."""
    probe = helper()
    fd, result_path = tempfile.mkstemp(prefix="bitlex-measure-")
    os.close(fd)
    out = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
    try:
        r = subprocess.run([probe, result_path, *argv], stdin=subprocess.DEVNULL, stdout=out,
                           stderr=subprocess.PIPE)
        with open(result_path) as f:
            fields = f.read().split()
    finally:
        if stdout_path:
            out.close()
        os.unlink(result_path)
    err = r.stderr.decode("utf-8", "replace").strip()
    if r.returncode != 0 or len(fields) != 5:
        raise RunError(f"{' '.join(argv)}: not measured" + (f": {err}" if err else ""))
    wall_ns, user_us, sys_us, rss_kib, code = (int(x) for x in fields)
    if code != 0:
        raise RunError(f"{' '.join(argv)}: exit status {code}" + (f": {err}" if err else ""), code)
    return sample(wall_ns / 1e9, (user_us + sys_us) / 1e6, rss_kib * 1024)


def run_status(argv):
    """Runs argv to its end, output discarded, and returns its exit status
    and its standard error as text."""
    r = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE)
    return r.returncode, r.stderr.decode("utf-8", "replace")


def run_output(argv):
    """Runs argv and returns its standard output as text."""
    r = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True)
    if r.returncode != 0:
        text = r.stderr.decode("utf-8", "replace").strip()
        raise RunError(f"{' '.join(argv)}: exit status {r.returncode}" + (f": {text}" if text else ""))
    return r.stdout.decode("utf-8", "replace")


@dataclasses.dataclass
class result:
    """The figures of one codec on one file; times are the best of the rounds,
    peak memory the largest seen."""
    input_bytes: int
    output_bytes: int
    c: sample
    d: sample
    digest: str      # SHA-256 of the compressed bytes


def _best(a, b):
    if a is None:
        return dataclasses.replace(b)
    return sample(min(a.wall, b.wall), min(a.cpu, b.cpu), max(a.max_rss, b.max_rss))


def measure_file(path, codecs, runs, workdir, progress=None):
    """Measures every codec on one file over `runs` alternated rounds and
    returns {codec.name: result}. Raises RunError on a failed run, a round
    trip that differs from the input, or compressed bytes that change from
    one round to the next."""
    os.makedirs(workdir, exist_ok=True)
    size = os.path.getsize(path)
    base = os.path.join(workdir, os.path.basename(path))
    best_c = {c.name: None for c in codecs}
    best_d = {c.name: None for c in codecs}
    digests = {}
    packed = {c.name: f"{base}.{i}.packed" for i, c in enumerate(codecs)}
    unpacked = f"{base}.unpacked"
    try:
        for r in range(runs):
            for c in codecs:
                if progress:
                    progress(f"{os.path.basename(path)}: {c.name} -c (run {r + 1}/{runs})")
                argv, stdout = c.compress_argv(path, packed[c.name])
                s = run(argv, stdout)
                best_c[c.name] = _best(best_c[c.name], s)
                d = file_sha256(packed[c.name])
                if digests.setdefault(c.name, d) != d:
                    raise RunError(f"{c.name} on {path}: compressed bytes differ between runs")
            for c in codecs:
                if progress:
                    progress(f"{os.path.basename(path)}: {c.name} -d (run {r + 1}/{runs})")
                argv, stdout = c.decompress_argv(packed[c.name], unpacked)
                s = run(argv, stdout)
                best_d[c.name] = _best(best_d[c.name], s)
                if not filecmp.cmp(path, unpacked, shallow=False):
                    raise RunError(f"{c.name} on {path}: round trip differs from the input")
                os.unlink(unpacked)
        return {c.name: result(size, os.path.getsize(packed[c.name]), best_c[c.name],
                               best_d[c.name], digests[c.name]) for c in codecs}
    finally:
        for p in list(packed.values()) + [unpacked]:
            if os.path.exists(p):
                os.unlink(p)


def check_same_output(results, bitlex_codecs, path):
    """Raises RunError when bitlex-r4 and bitlex-r4f, given the same options,
    wrote different containers (they must be byte-identical)."""
    by_options = {}
    for c in bitlex_codecs:
        if c.program in ("bitlex-r4", "bitlex-r4f"):
            by_options.setdefault(tuple(c.options), {})[c.program] = results[c.name].digest
    for options, digests in by_options.items():
        if len(set(digests.values())) > 1:
            raise RunError(f"{path}: bitlex-r4 and bitlex-r4f containers differ with options "
                           f"{' '.join(options) or '(default)'}")


def parse_report(text):
    """The key: value lines of a benchmark report, values as numbers where
    they are numbers, in report order."""
    report = {}
    for line in text.splitlines():
        key, sep, value = line.partition(": ")
        if not sep:
            continue
        try:
            report[key] = int(value)
        except ValueError:
            try:
                report[key] = float(value)
            except ValueError:
                report[key] = value
    return report
