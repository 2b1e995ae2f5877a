#!/usr/bin/python3
"""tools/compare end to end on a tiny corpus (a 70 KB text that is timed, a
3 KB file and an empty one that are not): each set runs on the lowest round
that takes it, a set that writes the baseline's container is timed once and
marked "no effect", a set no round takes is skipped with its reason said
once, peers come at any level or as commands, every timed row keeps its
runs, their load and provenance, sizes are those of the programs' own
files, report.html opens with the summary and links only what exists,
`report` draws the same report again from results.csv alone, and `diff`
reads the CSV back. A ratio-only run gives the same containers and
counters without a timed run; published rows join by the files' hashes;
the same build twice says its containers are identical. No timing is
asserted."""

import base64
import csv
import filecmp
import hashlib
import os
import re
import subprocess
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BIN = os.environ.get("BITLEX_BIN_DIR", os.path.join(ROOT, "build", "release"))
COMPARE = os.path.join(ROOT, "tools", "compare")
PNG = b"\x89PNG\r\n\x1a\n"
RUNS = 2

# codec -> program that runs it; the sets and peers given below.
CODECS = {
    "bitlex-r4": "bitlex-r4", "bitlex-r4f": "bitlex-r4f",          # baseline and its speed variant
    "bitlex-r1": "bitlex-r1",                                      # `default`: lowest round
    "bitlex-r1 -w 9": "bitlex-r1", "bitlex-r1 -w 10": "bitlex-r1",
    "bitlex-r2 --lit 8 --learn 1": "bitlex-r2",                    # round 2's option
    "gzip -6": "gzip", "gzip -1": "gzip", "gzip -2": "gzip",       # baseline peer and a sweep
    "cp": "cp",                                                    # a command peer
}


def make_corpus(folder):
    os.mkdir(folder)
    files = {"text.txt": b"".join(b"line %d: the quick brown fox jumps over the lazy dog\n" % (i % 97)
                                  for i in range(1300)),
             "bytes.bin": bytes((i * 37 + i // 7) & 0xFF for i in range(3000)),
             "empty": b""}
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    return files


def read_rows(out):
    with open(os.path.join(out, "results.csv"), newline="") as f:
        return list(csv.DictReader(f))


class compare_report(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.corpus = os.path.join(cls.tmp.name, "corpus")
        cls.files = make_corpus(cls.corpus)
        assert len(cls.files["text.txt"]) >= 64 * 1024
        cls.out = os.path.join(cls.tmp.name, "out")
        argv = [COMPARE, "--out", cls.out, "--runs", str(RUNS), "--max-runs", str(RUNS), "--jobs", "2",
                "--build", BIN,
                "--options", "default", "--options", "-w 9..10", "--options", "--lit 8 --learn 1",
                "--options", "--stale 3", "--peer", "gzip -1..2",
                "--peer", "cp {in} {out}; cp {in} {out}", "--trace", cls.corpus]
        cls.result = subprocess.run(argv, capture_output=True, text=True)
        cls.rows = read_rows(cls.out) if cls.result.returncode == 0 else []

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def row(self, file, codec):
        return next(r for r in self.rows if r["file"] == file and r["codec"] == codec)

    def test_run_succeeds_with_progress_and_skip_reason(self):
        self.assertEqual(self.result.returncode, 0, self.result.stderr)
        last = re.findall(r"untimed (\d+)/(\d+), timed (\d+)/(\d+): .*; (?:about .* left|time left "
                          r"not yet known)", self.result.stderr)[-1]
        self.assertEqual((last[0], last[2]), (last[1], last[3]))
        # The first run of every codec, then the later runs of all but r1
        # (timed as r4: the same container).
        self.assertEqual(int(last[3]), len(CODECS) * 2 + (len(CODECS) - 1) * 2 * (RUNS - 1))
        # No round takes --stale without --lit: one line with the reason.
        self.assertIn("skipped: --stale 3: --stale needs --lit\n", self.result.stderr)

    def test_every_codec_on_every_file_once(self):
        got = sorted((r["file"], r["codec"], r["program"]) for r in self.rows)
        want = sorted((f, c, p) for f in self.files for c, p in CODECS.items())
        self.assertEqual(got, want)

    def test_timed_rows_keep_every_sample(self):
        for r in self.rows:
            with self.subTest(file=r["file"], codec=r["codec"]):
                for side in "cd":
                    for col in ["cpu_s", "wall_s", "peak_rss_bytes", "load", "round", "kept"]:
                        values = [float(v) for v in r[f"{side}_{col}_samples"].split()]
                        self.assertEqual(len(values), RUNS if r["file"] == "text.txt" else 0)
                        self.assertTrue(all(v >= 0 for v in values))
                    figures = [r[f"{side}_cpu_MBps_{k}"] for k in ("min", "median", "max")]
                    if r["file"] != "text.txt":
                        self.assertEqual(figures, ["", "", ""])
                        continue
                    self.assertEqual(r[f"{side}_round_samples"], "0 1")
                    # Which runs are kept depends on how the machine's load
                    # moved while they ran (a busy machine may drop both):
                    # the figures are those of the kept runs, or none.
                    kept = [float(cpu) for cpu, k in zip(r[f"{side}_cpu_s_samples"].split(),
                                                        r[f"{side}_kept_samples"].split()) if k == "1"]
                    self.assertTrue(set(r[f"{side}_kept_samples"].split()) <= {"0", "1"})
                    if not kept:
                        self.assertEqual(figures, ["", "", ""])
                        continue
                    low, mid, high = (float(x) for x in figures)
                    self.assertTrue(low <= mid <= high)
                    self.assertAlmostEqual(high * min(kept) / (len(self.files["text.txt"]) / 1e6), 1,
                                           places=3)

    def test_shared_container_is_timed_once_and_has_no_effect(self):
        for f in self.files:
            base, same = self.row(f, "bitlex-r4"), self.row(f, "bitlex-r1")
            self.assertEqual(same["sha256"], base["sha256"])
            self.assertEqual(same["no_effect"], "yes")
            self.assertIn("bitlex-r4", same["same_container_as"])
            self.assertEqual(same["c_cpu_s_samples"], base["c_cpu_s_samples"])
            self.assertEqual(self.row(f, "bitlex-r4f")["sha256"], base["sha256"])
            self.assertEqual(self.row(f, "bitlex-r1 -w 9")["no_effect"], "")

    def test_sizes_ratios_and_provenance(self):
        for r in self.rows:
            with self.subTest(file=r["file"], codec=r["codec"]):
                n = len(self.files[r["file"]])
                self.assertEqual(int(r["input_bytes"]), n)
                if n:
                    self.assertAlmostEqual(float(r["ratio"]), int(r["output_bytes"]) / n, places=5)
                else:
                    self.assertEqual(r["ratio"], "")
                self.assertEqual(r["input_sha256"], hashlib.sha256(self.files[r["file"]]).hexdigest())
                for col in ["version", "date", "host", "cpu", "cores", "load_before", "load_after",
                            "command", "where"]:
                    self.assertNotEqual(r[col], "", col)
                self.assertEqual(r["runs"], str(RUNS))
                if r["program"].startswith("bitlex"):
                    self.assertRegex(r["commit"], r"^([0-9a-f]{7,}|uncommitted|unknown)$")
                    self.assertIn(r["program"], r["version"])
                    self.assertEqual(int(r["report_output_bytes"]), int(r["output_bytes"]))
        # bitlex-r4's counters come from bitlex-r4f's --bench, its speeds do
        # not; --info adds what the header says.
        r4, r4f = self.row("text.txt", "bitlex-r4"), self.row("text.txt", "bitlex-r4f")
        self.assertEqual(r4["report_readers"], "bitlex-r1 bitlex-r2 bitlex-r3 bitlex-r4 bitlex-r4f")
        self.assertEqual(r4["report_tokens"], r4f["report_tokens"])
        self.assertEqual((r4["report_encode_MBps"] == "", r4f["report_encode_MBps"] == ""), (True, False))
        learn = self.row("text.txt", "bitlex-r2 --lit 8 --learn 1")
        self.assertNotEqual(learn["report_virt_adds"], "")
        self.assertEqual(self.row("text.txt", "bitlex-r1 -w 9")["report_virt_adds"], "")

    def test_output_bytes_are_what_the_programs_write(self):
        src = os.path.join(self.corpus, "text.txt")
        packed = os.path.join(self.tmp.name, "check")
        for codec, argv in [("bitlex-r1 -w 9", [os.path.join(BIN, "bitlex-r1"), "-w", "9", "-c", src, packed]),
                            ("gzip -2", ["sh", "-c", f"gzip -2 -c {src} > {packed}"])]:
            subprocess.run(argv, check=True, capture_output=True)
            self.assertEqual(int(self.row("text.txt", codec)["output_bytes"]), os.path.getsize(packed))
        self.assertEqual(int(self.row("text.txt", "cp")["output_bytes"]), len(self.files["text.txt"]))

    def test_report_opens_with_summary_and_links_what_exists(self):
        with open(os.path.join(self.out, "report.html")) as f:
            page = f.read()
        self.assertLess(page.index('id="summary"'), page.index('id="plots"'))
        self.assertLess(page.index('id="plots"'), page.index("<table"))
        self.assertIn("no effect", page)
        self.assertIn("n/a", page)
        self.assertIn("--stale 3", page)
        refs = re.findall(r'(?:href|src)="([^"#][^"]*)"', page)
        embedded = [r for r in refs if r.startswith("data:")]
        self.assertGreaterEqual(len(embedded), 3)   # pareto, ratios, the sweep of -w
        self.assertNotIn("links", page)
        for ref in embedded:
            self.assertEqual(base64.b64decode(ref.split(",", 1)[1])[:8], PNG)
        for ref in refs:
            if not ref.startswith("data:"):
                with self.subTest(link=ref):
                    self.assertNotRegex(ref, r"^[a-z]+:|^/")
                    self.assertTrue(os.path.isfile(os.path.join(self.out, ref)))
        # --trace: every file's trace plot, linked.
        traces = [r for r in refs if r.startswith("trace/")]
        self.assertEqual(sorted(traces), sorted(f"trace/{name}.png" for name in self.files))
        for name in ["pareto.png", "ratios.png", "sweep1_w.png"]:
            with open(os.path.join(self.out, name), "rb") as f:
                self.assertEqual(f.read(8), PNG)

    def test_report_draws_the_same_from_results_csv_alone(self):
        again = os.path.join(self.tmp.name, "again")
        r = subprocess.run([COMPARE, "report", os.path.join(self.out, "results.csv"), "--out", again],
                           capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        for name in ["summary.txt", "results.md", "report.html", "results.csv", "pareto.png",
                     "trace/text.txt.png"]:
            with self.subTest(file=name):
                self.assertTrue(filecmp.cmp(os.path.join(self.out, name), os.path.join(again, name),
                                            shallow=False))
        with open(os.path.join(self.out, "summary.txt")) as f:
            summary = f.read()
        self.assertLessEqual(len(summary.splitlines()), 30)
        self.assertIn("Speed verdicts: ", summary.splitlines()[0])

    def test_diff_reads_the_csv(self):
        csv_path = os.path.join(self.out, "results.csv")
        same = subprocess.run([COMPARE, "diff", csv_path, csv_path], capture_output=True, text=True)
        self.assertEqual(same.returncode, 0, same.stderr)
        self.assertIn(f"{len(self.rows)} of {len(self.rows)} rows unchanged", same.stdout)
        self.assertTrue(same.stdout.startswith("Provenance that differs: none."), same.stdout)
        changed = os.path.join(self.tmp.name, "changed.csv")
        rows = read_rows(self.out)
        r = next(r for r in rows if r["file"] == "text.txt" and r["codec"] == "gzip -1")
        r["output_bytes"], r["sha256"] = str(int(r["output_bytes"]) + 10), "0" * 64
        with open(changed, "w", newline="") as f:
            w = csv.DictWriter(f, fieldnames=list(rows[0]))
            w.writeheader()
            w.writerows(rows)
        out = subprocess.run([COMPARE, "diff", csv_path, changed], capture_output=True, text=True).stdout
        self.assertIn("text.txt: gzip -1: ratio", out)
        self.assertIn("(+10 bytes)", out)


def run_compare(*argv):
    r = subprocess.run([COMPARE, *argv], capture_output=True, text=True)
    if r.returncode != 0:
        raise AssertionError(r.stderr)
    return r


class two_builds(unittest.TestCase):
    def test_the_same_build_twice(self):
        with tempfile.TemporaryDirectory() as tmp:
            corpus = os.path.join(tmp, "corpus")
            make_corpus(corpus)
            out = os.path.join(tmp, "out")
            run_compare("--out", out, "--runs", "2", "--max-runs", "2", "--build", f"old={BIN}",
                        "--build", f"new={BIN}", "--options", "-w 9", "--peers", "none",
                        os.path.join(corpus, "text.txt"))
            rows = read_rows(out)
            self.assertEqual(sorted((x["build"], x["codec"]) for x in rows if x["build"]),
                             sorted((b, c) for b in ("old", "new")
                                    for c in ("bitlex-r4", "bitlex-r4f", "bitlex-r1 -w 9")))
            # The same programs: the same containers, and the report says so.
            old = {x["codec"]: x for x in rows if x["build"] == "old"}
            new = {x["codec"]: x for x in rows if x["build"] == "new"}
            for codec in old:
                self.assertEqual(old[codec]["sha256"], new[codec]["sha256"])
                self.assertIn(f"old: {codec}", new[codec]["same_container_as"])
            with open(os.path.join(out, "summary.txt")) as f:
                self.assertIn("Builds new against old: all 3 containers identical", f.read())
            with open(os.path.join(out, "report.html")) as f:
                page = f.read()
            self.assertIn("old: bitlex-r1 -w 9", page)
            # The figure of the speed ratios, unless the load jumped under
            # every compression of the file (its runs are then all dropped).
            timed = any("1" in x["c_kept_samples"].split() for x in rows)
            self.assertEqual("builds.png" in page, timed)


    def test_builds_that_write_other_containers(self):
        with tempfile.TemporaryDirectory() as tmp:
            corpus = os.path.join(tmp, "corpus")
            make_corpus(corpus)
            other = os.path.join(tmp, "other")
            os.mkdir(other)
            for p in ["bitlex-r1", "bitlex-r2", "bitlex-r3", "bitlex-r4", "bitlex-r4f"]:
                path = os.path.join(other, p)
                real = os.path.join(BIN, p)
                with open(path, "w") as f:   # the same programs, writing with -L 64
                    f.write(f'#!/bin/sh\ncase " $* " in *" -c "*) exec {real} -L 64 "$@" ;; esac\n'
                            f'exec {real} "$@"\n')
                os.chmod(path, 0o755)
            out = os.path.join(tmp, "out")
            run_compare("--out", out, "--runs", "2", "--max-runs", "2", "--build", f"old={BIN}",
                        "--build", f"new={other}", "--options", "-w 9", "--peers", "none",
                        os.path.join(corpus, "text.txt"))
            with open(os.path.join(out, "summary.txt")) as f:
                text = f.read()
            self.assertIn("Builds new against old: 3 of 3 containers differ (bitlex-r4 on text.txt, "
                          "bitlex-r4f on text.txt, bitlex-r1 -w 9 on text.txt)", text)


class ratio_only_and_references(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.corpus = os.path.join(cls.tmp.name, "corpus")
        cls.files = make_corpus(cls.corpus)
        common = ["--jobs", "2", "--build", BIN, "--options", "-w 9..10 --lit 0,8",
                  "--options", "--lit 16 --minrun 8 --reset --stale 12", "--peers", "none"]
        cls.timed = os.path.join(cls.tmp.name, "timed")
        run_compare("--out", cls.timed, "--runs", "1", "--max-runs", "1", *common, cls.corpus)
        ref = os.path.join(cls.tmp.name, "ref.csv")
        sha = {n: hashlib.sha256(d).hexdigest() for n, d in cls.files.items()}
        with open(ref, "w", newline="") as f:
            w = csv.writer(f)
            w.writerow(["corpus", "file", "sha256", "codec", "output_bytes", "input_bytes", "c_MBps",
                        "d_MBps", "note"])
            w.writerow(["tiny", "text.txt", sha["text.txt"], "lz 1.0 -9", 1234, len(cls.files["text.txt"]),
                        "55.5", "", "a paper, another machine"])
            w.writerow(["tiny", "elsewhere.bin", "0" * 64, "lz 1.0 -9", 10, "", "", "", ""])
        cls.ratio = os.path.join(cls.tmp.name, "ratio")
        cls.result = run_compare("--out", cls.ratio, "--ratio-only", "--reference", ref, *common,
                                 cls.corpus)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_ratio_only_gives_the_same_containers_and_counters_untimed(self):
        timed = {(r["file"], r["codec"]): r for r in read_rows(self.timed)}
        ratio = {(r["file"], r["codec"]): r for r in read_rows(self.ratio) if r["external"] != "yes"}
        self.assertEqual(sorted(timed), sorted(ratio))
        for key, r in ratio.items():
            with self.subTest(row=key):
                t = timed[key]
                self.assertEqual((r["sha256"], r["output_bytes"]), (t["sha256"], t["output_bytes"]))
                self.assertEqual(r["c_cpu_s_samples"], "")
                for col in ["report_tokens", "report_resets", "report_lit_runs", "report_dict_entries",
                            "report_distinct_tokens", "report_stale_skips", "report_kind"]:
                    self.assertEqual(r.get(col), t.get(col), col)
                if t["report_avg_match_bits"]:
                    self.assertAlmostEqual(float(r["report_avg_match_bits"]),
                                           float(t["report_avg_match_bits"]), places=2)
        with open(os.path.join(self.ratio, "summary.txt")) as f:
            self.assertIn("--ratio-only: no timed runs", f.read())

    def test_published_rows_join_by_hash_and_are_marked_external(self):
        self.assertIn("1 rows left out, for files not measured here", self.result.stderr)
        ext = [r for r in read_rows(self.ratio) if r["external"] == "yes"]
        self.assertEqual([(r["file"], r["codec"], r["output_bytes"], r["published_c_MBps"])
                          for r in ext], [("text.txt", "lz 1.0 -9 (external)", "1234", "55.5")])
        with open(os.path.join(self.ratio, "report.html")) as f:
            page = f.read()
        self.assertIn("external: tiny: a paper, another machine", page)

    def test_a_reference_for_another_version_of_a_file_is_refused(self):
        ref = os.path.join(self.tmp.name, "bad.csv")
        with open(ref, "w") as f:
            f.write("corpus,file,sha256,codec,output_bytes\ntiny,text.txt," + "1" * 64 + ",lz,5\n")
        r = subprocess.run([COMPARE, "--out", os.path.join(self.tmp.name, "bad"), "--ratio-only",
                            "--reference", ref, "--build", BIN, "--peers", "none",
                            "--options", "-w 9", self.corpus], capture_output=True, text=True)
        self.assertEqual(r.returncode, 1)
        self.assertIn("another version of the file", r.stderr)


if __name__ == "__main__":
    unittest.main()
