#!/usr/bin/python3
"""tools/compare --scheduler: a sweep whose untimed measures run on a Dask
cluster that the test starts on 127.0.0.1 (a scheduler and two workers,
Debian's python3-distributed) and shuts down. The cluster, asked for ratios
only (every container, round trip and counter made there), must give the
same containers and counters as local jobs with timed runs, and the report
must say where the measures ran."""

import csv
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BIN = os.environ.get("BITLEX_BIN_DIR", os.path.join(ROOT, "build", "release"))
COMPARE = os.path.join(ROOT, "tools", "compare")

try:
    import distributed  # noqa: F401
except ImportError:
    distributed = None


def rows(out):
    with open(os.path.join(out, "results.csv"), newline="") as f:
        return {(r["file"], r["codec"]): r for r in csv.DictReader(f)}


@unittest.skipIf(distributed is None or not shutil.which("dask-scheduler"),
                 "needs Dask distributed (python3-distributed; tools/setup.sh installs it)")
class sweep_on_a_cluster(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp()
        cls.procs = []
        sched_file = os.path.join(cls.tmp, "scheduler.json")
        common = ["--no-dashboard"]
        cls.start(["dask-scheduler", "--host", "127.0.0.1", "--port", "0",
                   "--scheduler-file", sched_file, *common])
        deadline = time.monotonic() + 60
        while not os.path.exists(sched_file):
            if time.monotonic() > deadline:
                raise AssertionError("the Dask scheduler did not start")
            time.sleep(0.2)
        import json
        while True:
            try:
                with open(sched_file) as f:
                    cls.address = json.load(f)["address"]
                break
            except (ValueError, KeyError):
                time.sleep(0.2)
        for i in range(2):
            cls.start(["dask-worker", cls.address, "--nthreads", "1", "--nworkers", "1",
                       "--host", "127.0.0.1", "--name", f"w{i}",
                       "--local-directory", os.path.join(cls.tmp, f"w{i}"), *common])
        from distributed import Client
        with Client(cls.address, timeout=60) as c:
            c.wait_for_workers(2, timeout=60)

    @classmethod
    def start(cls, argv):
        log = open(os.path.join(cls.tmp, f"{argv[0]}-{len(cls.procs)}.log"), "w")
        cls.procs.append(subprocess.Popen(argv, stdout=log, stderr=subprocess.STDOUT,
                                          stdin=subprocess.DEVNULL, start_new_session=True))

    @classmethod
    def tearDownClass(cls):
        for p in reversed(cls.procs):
            if p.poll() is None:
                os.killpg(p.pid, signal.SIGTERM)
        for p in reversed(cls.procs):
            try:
                p.wait(timeout=20)
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def run_compare(self, out, where):
        # Written once: gzip stores the file's time in its header.
        corpus = os.path.join(self.tmp, "corpus")
        if not os.path.isdir(corpus):
            os.makedirs(corpus)
            for name, data in {"a.txt": b"compare on a cluster, " * 400,
                               "b.bin": bytes(i * 7 & 0xFF for i in range(5000))}.items():
                with open(os.path.join(corpus, name), "wb") as f:
                    f.write(data)
        r = subprocess.run([COMPARE, "--out", out, "--runs", "1", "--max-runs", "1", "--build", BIN,
                            "--options", "-w 9..10 --lit 0,16", "--peers", "zstd -1..3", *where, corpus],
                           capture_output=True, text=True, timeout=600)
        self.assertEqual(r.returncode, 0, r.stderr)
        return rows(out)

    def test_cluster_matches_local_jobs(self):
        cluster = self.run_compare(os.path.join(self.tmp, "cluster"),
                                   ["--scheduler", self.address, "--ratio-only"])
        local = self.run_compare(os.path.join(self.tmp, "local"), ["--jobs", "1"])
        self.assertEqual(sorted(cluster), sorted(local))
        self.assertEqual(len(cluster), 2 * (2 + 4 + 4))   # files × (baseline, r4f, 4 sets, gzip -6, 3 zstd)
        for key in local:
            with self.subTest(row=key):
                for col in ["output_bytes", "sha256", "report_tokens", "report_lit_runs"]:
                    self.assertEqual(cluster[key][col], local[key][col])
                self.assertEqual(cluster[key]["c_cpu_s_samples"], "")
        with open(os.path.join(self.tmp, "cluster", "report.html")) as f:
            self.assertIn(f"Dask scheduler {self.address} (2 workers, 2 threads)", f.read())


if __name__ == "__main__":
    sys.exit(unittest.main())
