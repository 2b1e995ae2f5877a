#!/usr/bin/python3
"""tools/compare on a tiny corpus with one run each: every requested row of
results.csv is there once, its figures parse and describe the real files,
each round's counters land in their own columns, the plots are PNG files,
and report.html links only files that exist. No timing is asserted."""

import base64
import csv
import os
import re
import subprocess
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BIN = os.environ.get("BITLEX_BIN_DIR", os.path.join(ROOT, "build", "release"))
COMPARE = os.path.join(ROOT, "tools", "compare")
PNG = b"\x89PNG\r\n\x1a\n"

PROGRAMS = ["bitlex-r1", "bitlex-r4"]
# (written set, the sets it stands for, programs that do not take it)
SETS = [("default", ["default"], []),
        ("-w 9..10", ["-w 9", "-w 10"], []),
        ("--lit 8 --learn 1", ["--lit 8 --learn 1"], ["bitlex-r1"])]
PEERS = {"gzip": "gzip -6", "compress": "compress"}
NUMERIC = ["input_bytes", "output_bytes", "ratio", "c_cpu_s", "c_wall_s", "c_peak_rss_bytes",
           "d_cpu_s", "d_wall_s", "d_peak_rss_bytes"]


class compare_report(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        corpus = os.path.join(cls.tmp.name, "corpus")
        os.mkdir(corpus)
        cls.files = {"text.txt": b"the quick brown fox jumps over the lazy dog\n" * 80,
                     "bytes.bin": bytes((i * 37 + i // 7) & 0xFF for i in range(3000))}
        for name, data in cls.files.items():
            with open(os.path.join(corpus, name), "wb") as f:
                f.write(data)
        cls.out = os.path.join(cls.tmp.name, "out")
        argv = [COMPARE, "--out", cls.out, "--runs", "1", "--programs", ",".join(PROGRAMS),
                "--peers", ",".join(PEERS), "--build", BIN]
        for written, _, _ in SETS:
            argv += ["--options", written]
        cls.result = subprocess.run(argv + [corpus], capture_output=True, text=True)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def rows(self):
        with open(os.path.join(self.out, "results.csv"), newline="") as f:
            return list(csv.DictReader(f))

    def test_run_succeeds_and_shows_progress(self):
        self.assertEqual(self.result.returncode, 0, self.result.stderr)
        steps = re.findall(r"\[(\d+)/(\d+)\]", self.result.stderr)
        self.assertTrue(steps)
        self.assertEqual(steps[-1][0], steps[-1][1])
        self.assertIn("skipped: bitlex-r1 does not take --lit 8 --learn 1", self.result.stderr)

    def test_every_requested_row_once(self):
        want = []
        for name in self.files:
            for _, sets, refused in SETS:
                for s in sets:
                    want += [(name, p, s) for p in PROGRAMS if p not in refused]
            want += [(name, p, PEERS[p][len(p):].strip()) for p in PEERS]
        got = [(r["file"], r["program"], r["options"]) for r in self.rows()]
        self.assertEqual(sorted(got), sorted(want))

    def test_figures_parse_and_match_the_files(self):
        for r in self.rows():
            with self.subTest(file=r["file"], codec=r["codec"]):
                for col in NUMERIC:
                    self.assertGreaterEqual(float(r[col]), 0)
                size = len(self.files[r["file"]])
                self.assertEqual(int(r["input_bytes"]), size)
                self.assertAlmostEqual(float(r["ratio"]), int(r["output_bytes"]) / size, places=5)
                bitlex = r["program"].startswith("bitlex")
                self.assertEqual(r["bench_encode_MBps"] != "", bitlex)
                if bitlex:
                    self.assertEqual(int(r["report_input_bytes"]), size)
                    self.assertEqual(int(r["report_output_bytes"]), int(r["output_bytes"]))
                    self.assertGreater(int(r["report_tokens"]), 0)
                    # Only round 4 prints stale_hyst_skips, only rounds 2+ virt_adds.
                    self.assertEqual(r["report_stale_hyst_skips"] != "", r["program"] == "bitlex-r4")
                    self.assertEqual(r["report_virt_adds"] != "", r["program"] == "bitlex-r4")

    def test_output_bytes_are_what_the_program_writes(self):
        r = next(r for r in self.rows() if r["codec"] == "bitlex-r4 -w 9" and r["file"] == "text.txt")
        packed = os.path.join(self.tmp.name, "check.blx")
        subprocess.run([os.path.join(BIN, "bitlex-r4"), "-w", "9", "-c",
                        os.path.join(self.tmp.name, "corpus", "text.txt"), packed],
                       check=True, capture_output=True)
        self.assertEqual(int(r["output_bytes"]), os.path.getsize(packed))

    def test_plots_are_png(self):
        for name in ["ratio_vs_speed.png", "ratio_by_round.png", "sweep_w.png"]:
            with self.subTest(plot=name), open(os.path.join(self.out, name), "rb") as f:
                self.assertEqual(f.read(8), PNG)

    def test_report_links_only_existing_files(self):
        with open(os.path.join(self.out, "report.html")) as f:
            page = f.read()
        refs = re.findall(r'(?:href|src)="([^"]*)"', page)
        embedded = [r for r in refs if r.startswith("data:")]
        self.assertEqual(len(embedded), 3)
        for ref in embedded:
            self.assertEqual(base64.b64decode(ref.split(",", 1)[1])[:8], PNG)
        for ref in refs:
            if not ref.startswith("data:"):
                with self.subTest(link=ref):
                    self.assertNotRegex(ref, r"^[a-z]+:|^/")
                    self.assertTrue(os.path.isfile(os.path.join(self.out, ref)))
        self.assertIn("<table>", page)
        self.assertIn("stale_hyst_skips", page)


if __name__ == "__main__":
    unittest.main()
