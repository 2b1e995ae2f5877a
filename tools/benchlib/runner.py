"""Whole-process measurement of one command.

One process run yields a `sample`: wall time (a monotonic clock around the
child's whole life), CPU time (user + sys of the child, from the rusage that
wait4 returns), peak resident memory (ru_maxrss) and, given a
provenance.busy_meter, the machine's load meanwhile. A small probe
(measure.cpp) starts each command and reads these, so that the child's peak
memory is not the runner's own. The rounds that time many commands on a
file are timed.py's; this module runs one command and parses a report.
"""

import dataclasses
import os
import subprocess
import tempfile



class RunError(Exception):
    def __init__(self, message, code=None):
        super().__init__(message)
        self.code = code  # the command's exit status, when it ran and failed


@dataclasses.dataclass
class sample:
    wall: float      # seconds
    cpu: float       # user + sys seconds
    max_rss: int     # peak resident set, bytes
    load: float = float("nan")   # busy CPUs of the machine while it ran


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


def run(argv, stdout_path=None, meter=None):
    """Runs argv to its end (standard output into stdout_path, or discarded)
    through the probe and measures it. Raises RunError when it fails."""
    probe = helper()
    if meter:
        meter.start()
    fd, result_path = tempfile.mkstemp(prefix="bitlex-measure-")
    os.close(fd)
    out = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
    try:
        r = subprocess.run([probe, result_path, *argv], stdin=subprocess.DEVNULL, stdout=out,
                           stderr=subprocess.PIPE)
        load = meter.stop() if meter else None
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
    return sample(wall_ns / 1e9, (user_us + sys_us) / 1e6, rss_kib * 1024,
                  float("nan") if load is None else load)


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


def check_same_output(digests, path):
    """Raises RunError when bitlex-r4 and bitlex-r4f, given the same options,
    wrote different containers (they must be byte-identical). digests:
    {(program, options tuple): SHA-256}."""
    by_options = {}
    for (program, options), digest in digests.items():
        if program in ("bitlex-r4", "bitlex-r4f"):
            by_options.setdefault(options, {})[program] = digest
    for options, d in by_options.items():
        if len(set(d.values())) > 1:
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
