#!/usr/bin/python3
"""The parts of tools/compare that judge rather than run: the noise rule,
the Pareto front, the parent of an option set, the peer syntax, the reason
a program gives for refusing a set, and the diff of two results.csv; and
the timed rounds of one file: what the first round takes, what the later
ones leave out, and what ends a run."""

import csv
import importlib.machinery
import os
import re
import stat
import sys
import types
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))

from benchlib import analysis, codecs, results, runner, stats, timed  # noqa: E402


def load_compare():
    loader = importlib.machinery.SourceFileLoader("compare_tool", os.path.join(ROOT, "tools", "compare"))
    module = types.ModuleType("compare_tool")
    module.__file__ = loader.path
    loader.exec_module(module)
    return module


class noise_and_fronts(unittest.TestCase):
    def test_beyond_noise_needs_ranges_apart(self):
        a = stats.spread.of([10, 11, 12])
        for other, apart in [([12.5, 13, 14], True), ([12, 13, 14], False), ([5, 9, 20], False),
                             ([7, 8, 9.9], True)]:
            with self.subTest(other=other):
                self.assertEqual(stats.beyond_noise(a, stats.spread.of(other)), apart)

    def test_speed_spread_of_cpu_times_swaps_ends(self):
        s = stats.spread.of([0.5, 0.4, 1.0]).scaled(lambda t: 2.0 / t)
        self.assertEqual((s.low, s.median, s.high), (2.0, 4.0, 5.0))

    def test_pareto_keeps_undominated_and_ties(self):
        # (ratio, speed): lower ratio and higher speed are better.
        pts = {"small-slow": (0.2, 1), "mid": (0.4, 5), "dominated": (0.5, 4), "fast": (0.9, 50),
               "tie": (0.4, 5), "worse-both": (0.95, 40)}
        self.assertEqual(sorted(stats.pareto(pts)), ["fast", "mid", "small-slow", "tie"])

    def test_geomean_skips_missing(self):
        self.assertAlmostEqual(stats.geomean([0.25, 1.0, None]), 0.5)
        self.assertIsNone(stats.geomean([None]))


def row(name, options, program, build=""):
    return {"bitlex": True, "name": name, "program": program, "build": build,
            "option_list": options}


class parents(unittest.TestCase):
    def test_each_set_compares_with_the_set_it_extends(self):
        rows = [row("bitlex-r4", [], "bitlex-r4"),
                row("bitlex-r4f", [], "bitlex-r4f"),
                row("bitlex-r1 --ans", ["--ans"], "bitlex-r1"),
                row("bitlex-r1 --lit 16", ["--lit", "16"], "bitlex-r1"),
                row("bitlex-r1 --lit 16 --ans", ["--lit", "16", "--ans"], "bitlex-r1"),
                row("bitlex-r2 --lit 16 --learn 1 --huff", ["--lit", "16", "--learn", "1", "--huff"],
                    "bitlex-r2"),
                row("bitlex-r2 --lit 16 --learn 1 --ans", ["--lit", "16", "--learn", "1", "--ans"],
                    "bitlex-r2")]
        got = {k[1]: (p, analysis.pairs_text(a)) for k, (p, a) in analysis.parents(rows).items()}
        self.assertEqual(got, {
            "bitlex-r1 --ans": ("bitlex-r4", "--ans"),
            "bitlex-r1 --lit 16": ("bitlex-r4", "--lit 16"),
            "bitlex-r1 --lit 16 --ans": ("bitlex-r1 --ans", "--lit 16"),
            "bitlex-r2 --lit 16 --learn 1 --huff": ("bitlex-r1 --lit 16", "--learn 1"),
            "bitlex-r2 --lit 16 --learn 1 --ans": ("bitlex-r1 --lit 16 --ans", "--learn 1"),
        })


class peers(unittest.TestCase):
    def test_levels_sweeps_and_commands(self):
        cases = [("zstd -19", ["zstd -19"]),
                 ("gzip -1..3", ["gzip -1", "gzip -2", "gzip -3"]),
                 ("zstd -1,3,19", ["zstd -1", "zstd -3", "zstd -19"]),
                 ("xz", ["xz -6"]),
                 ("cat {in}; cat {in}", ["cat"]),
                 ("cp -p {in} {out}; cp {in} {out}", ["cp -p"])]
        for text, names in cases:
            with self.subTest(peer=text):
                self.assertEqual([c.name for c in codecs.peers(text)], names)

    def test_command_lines(self):
        z = codecs.peer("zstd -19")
        argv, stdout = z.compress_argv("a", "b")
        self.assertEqual((argv[1:], stdout), (["-19", "-q", "-c", "a"], "b"))
        c = codecs.peer("cp {in} {out}; cp {in} {out}")
        self.assertEqual(c.decompress_argv("x", "y"), (["cp", "x", "y"], None))

    def test_peer_lists_keep_level_lists(self):
        self.assertEqual(load_compare().list_arg("gzip,zstd -1,3,19, xz -9,none"),
                         ["gzip", "zstd -1,3,19", "xz -9"])

    def test_bad_peers(self):
        for text in ["nosuch -3", "gzip -9..1", "cat {in}", "cat x; cat {in}", ""]:
            with self.subTest(peer=text), self.assertRaises(runner.RunError):
                codecs.peers(text)


class refusal(unittest.TestCase):
    """The reason for a skipped set: the program's first line when it names
    one, else a fallback; a set it takes is no refusal."""

    def fake(self, folder, stderr_text, status):
        path = os.path.join(folder, "bitlex-r1")
        with open(path, "w") as f:
            f.write(f"#!/bin/sh\nprintf '{stderr_text}' >&2\nexit {status}\n")
        os.chmod(path, os.stat(path).st_mode | stat.S_IEXEC)
        return path

    def test_reasons(self):
        compare = load_compare()
        cases = [("bitlex: --learn: not in round 1\\nusage: bitlex ...\\n", 2, "--learn: not in round 1"),
                 ("usage: bitlex -w W ...\\n", 2, "not taken by bitlex-r1"),
                 ("", 0, None)]
        with tempfile.TemporaryDirectory() as d:
            for text, status, want in cases:
                with self.subTest(stderr=text):
                    self.assertEqual(compare.refusal(self.fake(d, text, status), ["--learn", "1"], d), want)
            with self.assertRaises(runner.RunError):
                compare.refusal(self.fake(d, "bitlex: out of memory\\n", 1), [], d)


class diff(unittest.TestCase):
    def rows(self, out_bytes, sha, c_cpu):
        return [{"file": "a", "codec": "bitlex-r4", "input_bytes": "1000000", "output_bytes": str(out_bytes),
                 "ratio": str(out_bytes / 1e6), "sha256": sha, "c_cpu_s_samples": c_cpu,
                 "d_cpu_s_samples": "0.1 0.1 0.1"}]

    def test_changes_judged_against_spread(self):
        old = self.rows(500000, "x", "0.10 0.11 0.12")
        cases = [(self.rows(500000, "x", "0.105 0.11 0.13"), "1 of 1 rows unchanged"),
                 (self.rows(500000, "x", "0.20 0.21 0.22"), "compression 9.1 → 4.8 MB/s (-48 %)"),
                 (self.rows(490000, "y", "0.10 0.11 0.12"), "ratio 0.5000 → 0.4900 (-10000 bytes)"),
                 (self.rows(500000, "y", "0.10 0.11 0.12"), "container changed, same size")]
        for new, want in cases:
            with self.subTest(want=want):
                self.assertIn(want, "\n".join(results.diff(old, new)))
        self.assertIn("a: bitlex-r4: gone", "\n".join(results.diff(old, [])))

    def test_reads_what_it_writes(self):
        compare_rows = [{
            "build": "", "commit": "abc1234", "version": "v", "build_type": "Release", "compiler": "g",
            "date": "d", "host": "h", "cpu": "c", "cores": 2, "load_before": "0", "load_after": "0",
            "runs": 2, "file": "a", "input_bytes": 100000, "name": "gzip -6", "family": "gzip",
            "program": "gzip", "options": "-6", "output_bytes": 5, "ratio": 5e-5,
            "bits_per_byte": 4e-4, "digest": "x", "same_as": [], "no_effect": False,
            "c_cpu": [0.1, 0.2], "c_wall": [0.1, 0.2], "c_peak_rss": [1, 2], "d_cpu": [0.1, 0.1],
            "d_wall": [0.1, 0.1], "d_peak_rss": [1, 1], "report": {"tokens": 3}}]
        analysis.figures(compare_rows[0])
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "r.csv")
            results.write(path, compare_rows)
            back = results.read(path)
            with open(path, newline="") as f:
                self.assertIn("report_tokens", next(csv.reader(f)))
        self.assertEqual(back[0]["c_cpu_s_samples"], "0.1 0.2")
        self.assertEqual(back[0]["c_cpu_MBps_median"], "0.666667")
        self.assertIn("1 of 1 rows unchanged", "\n".join(results.diff(back, back)))


class timed_rounds(unittest.TestCase):
    """time_file on command peers: cp twice (the same container), and
    compressors that break a rule."""

    def run_file(self, peer_texts, runs=3):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "in")
            with open(path, "wb") as f:
                f.write(b"some bytes\n" * 100)
            cs = [codecs.peer(t) for t in peer_texts]
            seen = []

            def group(timings):
                seen.append({k: t.digest for k, t in timings.items()})
                first = {}
                return {c.key: first.setdefault(timings[c.key].digest, c.key) for c in cs}

            got, timed_as = timed.time_file(path, cs, runs, d, group)
            return got, timed_as, seen

    def test_first_round_gives_containers_and_later_rounds_skip_shared_ones(self):
        got, timed_as, seen = self.run_file(["cp {in} {out}; cp {in} {out}",
                                             "cp -p {in} {out}; cp {in} {out}",
                                             "gzip -1"])
        self.assertEqual(len(seen), 1)                  # grouped once, after the first round
        self.assertEqual(timed_as, {"cp": "cp", "cp -p": "cp", "gzip -1": "gzip -1"})
        self.assertEqual(got["cp"].output_bytes, 1100)
        self.assertEqual(got["cp -p"].digest, got["cp"].digest)
        self.assertEqual([(len(got[k].c), len(got[k].d)) for k in ("cp", "cp -p", "gzip -1")],
                         [(3, 3), (1, 1), (3, 3)])
        self.assertTrue(all(s.cpu >= 0 and s.wall > 0 for s in got["gzip -1"].c + got["gzip -1"].d))

    def test_a_changing_container_or_a_bad_round_trip_ends_the_run(self):
        cases = [("sh -c 'cat \"$0\" && head -c 4 /dev/urandom' {in}; head -c -4 {in}",
                  "differs from the one of the first run (run 2)"),
                 ("cp {in} {out}; sh -c 'echo x > \"$1\"' {in} {out}", "round trip differs")]
        for text, want in cases:
            with self.subTest(peer=text), self.assertRaisesRegex(runner.RunError, re.escape(want)):
                self.run_file([text])


if __name__ == "__main__":
    unittest.main()
