"""The untimed measures of one codec on one file, and where they run.

A `task` runs what needs no timing. On a file that is timed, that is only a
bitlex program's --bench report, for its counters: the timed runs write,
hash, size, --info and decompress every container themselves, so nothing of
that is done twice. On a file too small to be timed, and on every file of a
--ratio-only run, the task also compresses the file once into a scratch
folder, hashes and sizes the container, reads its --info, decompresses it
and compares the result with the file byte for byte. Nothing in a task is
timed for the report (its seconds only feed the progress line's estimate),
so tasks may run side by side:

    local_pool(jobs)        threads on this machine, each waiting on its
                            child processes
    dask_pool(address)      a Dask distributed cluster; every worker needs
                            the programs and the files at the same paths
                            (the same build, or a shared folder)

Both map tasks to outcome dicts in the order of completion through
`run_all`. A task is a plain dict so that it travels to a worker as it is:

    {"id": int, "file": path, "c_argv": [...] or None, "d_argv": [...] or None,
     "info_argv": [...] or None ({in}: the container), "bench_argv": [...] or
     None, "bench_fallback": [...] or None}

(bench_fallback runs when bench_argv exits with status 2: a ratio-only run
asks counters.py first and the program's --bench when the module cannot
take the set) and its outcome:

    {"id": int, "output_bytes": int or None, "digest": sha256 hex or None,
     "report": {...}, "info": {...}, "seconds": float,
     "bench_seconds": float, "error": text or None}

(seconds: the whole task; bench_seconds: its --bench run, four in-memory
round trips, which the progress line takes as four compressions and
decompressions.)
"""

import concurrent.futures
import filecmp
import os
import shutil
import subprocess
import tempfile
import time

from . import runner
from .digest import file_sha256

_TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def _fill(argv, src, dst):
    out = [a.replace("{in}", src).replace("{out}", dst) for a in argv]
    return out, (None if any("{out}" in a for a in argv) else dst)


def _run(argv, stdout_path):
    out = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
    try:
        r = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.PIPE)
    finally:
        if stdout_path:
            out.close()
    if r.returncode != 0:
        err = r.stderr.decode("utf-8", "replace").strip()
        raise runner.RunError(f"{' '.join(argv)}: exit status {r.returncode}" + (f": {err}" if err else ""))


def _output(argv):
    """The exit status and standard output of argv (standard error when it
    failed)."""
    r = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True)
    text = r.stdout if r.returncode == 0 else r.stderr
    return r.returncode, text.decode("utf-8", "replace")


def run_task(task):
    """Runs one task where it is called (a thread here or a Dask worker)."""
    start = time.monotonic()
    out = {"id": task["id"], "output_bytes": None, "digest": None, "report": {}, "info": {},
           "seconds": 0.0, "bench_seconds": 0.0, "error": None}
    work = tempfile.mkdtemp(prefix="bitlex-untimed-")
    try:
        if task.get("c_argv"):
            packed, unpacked = os.path.join(work, "packed"), os.path.join(work, "unpacked")
            _run(*_fill(task["c_argv"], task["file"], packed))
            out["output_bytes"] = os.path.getsize(packed)
            out["digest"] = file_sha256(packed)
            if task.get("info_argv"):
                argv, _ = _fill(task["info_argv"], packed, "")
                out["info"] = runner.parse_report(runner.run_output(argv))
            _run(*_fill(task["d_argv"], packed, unpacked))
            if not filecmp.cmp(task["file"], unpacked, shallow=False):
                raise runner.RunError(f"{' '.join(task['c_argv'][:1])} on {task['file']}: "
                                      "round trip differs from the input")
        if task.get("bench_argv"):
            bench_start = time.monotonic()
            code, text = _output(task["bench_argv"])
            if code == 2 and task.get("bench_fallback"):
                code, text = _output(task["bench_fallback"])
            if code != 0:
                last = (text.strip().splitlines() or [""])[-1]
                raise runner.RunError(f"{' '.join(task['bench_argv'])}: exit status {code}"
                                      + (f": {last}" if last else ""))
            out["report"] = runner.parse_report(text)
            out["bench_seconds"] = time.monotonic() - bench_start
    except (runner.RunError, OSError) as e:
        out["error"] = str(e)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    out["seconds"] = time.monotonic() - start
    return out


class local_pool:
    """Runs tasks on `jobs` threads of this machine."""

    def __init__(self, jobs):
        self.jobs = self.slots = max(1, jobs)
        self.where = f"{self.jobs} local job{'s' if self.jobs > 1 else ''}"

    def run_all(self, tasks):
        with concurrent.futures.ThreadPoolExecutor(self.jobs) as ex:
            for f in concurrent.futures.as_completed([ex.submit(run_task, t) for t in tasks]):
                yield f.result()

    def close(self):
        pass


class dask_pool:
    """Sends tasks to the Dask scheduler at `address`."""

    def __init__(self, address):
        try:
            from distributed import Client
        except ImportError as e:
            raise runner.RunError("--scheduler needs Dask distributed "
                                  "(tools/setup.sh installs python3-distributed)") from e
        try:
            self.client = Client(address, timeout=10)
        except (OSError, TimeoutError) as e:
            raise runner.RunError(f"scheduler {address}: {e}") from e
        # The workers import this module from the same checkout path; the
        # code that says where is sent as text, since they cannot import it yet.
        self.client.run(exec, f"import sys\nif {_TOOLS!r} not in sys.path: sys.path.insert(0, {_TOOLS!r})", {})
        workers = self.client.scheduler_info().get("workers", {})
        threads = sum(w.get("nthreads", 1) for w in workers.values())
        self.slots = max(1, threads)
        self.where = f"Dask scheduler {address} ({len(workers)} workers, {threads} threads)"

    def run_all(self, tasks):
        from distributed import as_completed
        futures = [self.client.submit(run_task, t, pure=False) for t in tasks]
        for f in as_completed(futures):
            yield f.result()

    def close(self):
        self.client.close()
