#!/usr/bin/python3
"""The parts of tools/compare that judge rather than run: the speed
verdicts (bootstrap, pairing by round, the sign-test floor, the correction
for many comparisons, the least effect), the diff of two results files,
the Pareto front, the parent of an option set, the peer syntax, the reason
of a skipped set, the results.csv schema, the progress estimate, the
summary's length and the plots' layout at sweep scale; and the timed rounds
of one file: what the first round takes, what the later ones leave out, how
many rounds a wide spread takes, which runs a jump of the load drops, and
what ends a run."""

import importlib.machinery
import itertools
import math
import os
import random
import re
import stat
import sys
import tempfile
import types
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))

from benchlib import (analysis, codecs, progress, results, runner, stats, summary,  # noqa: E402
                      timed)
from benchlib import diff as diff_module  # noqa: E402


def load_compare():
    loader = importlib.machinery.SourceFileLoader("compare_tool", os.path.join(ROOT, "tools", "compare"))
    module = types.ModuleType("compare_tool")
    module.__file__ = loader.path
    loader.exec_module(module)
    return module


def judged(a, b, min_effect=0.1):
    """The verdict of times a against times b ({round: seconds}) on one file."""
    j = stats.judge(min_effect=min_effect)
    j.sample("run", "f", 1 + max(list(a) + list(b)))
    j.compare("x", [("run", "f", "a", a, -1), ("run", "f", "b", b, 1)])
    return j.decide()["x"]


def noisy(n, scale=1.0, drift=0.0, jitter=0.03, seed=1):
    """n rounds of a command of `scale` seconds: a drift shared by the round
    (the same seed gives the same drift) and a jitter of its own."""
    rd, rj = random.Random(seed), random.Random(seed * 7919 + int(scale * 1000))
    return {r: scale * (1 + drift * rd.random()) * (1 + jitter * (2 * rj.random() - 1)) for r in range(n)}


class verdicts(unittest.TestCase):
    def test_clear_differences_and_noise(self):
        cases = [  # (a, b, word)
            (noisy(12, 0.7), noisy(12, 1.0), "faster"),        # a needs 30 % less time
            (noisy(12, 1.4), noisy(12, 1.0), "slower"),
            (noisy(12, 1.0, seed=2), noisy(12, 1.0, seed=3), "within noise"),
            (noisy(12, 0.97, jitter=0.005), noisy(12, 1.0, jitter=0.005), "within noise"),  # < 10 %
            # No round in common (runs dropped, or one command took more
            # rounds): the rounds cannot pair, the difference still shows.
            ({r: 0.5 * (1 + 0.02 * (r % 3)) for r in range(5)},
             {r: 1.0 * (1 + 0.02 * (r % 2)) for r in range(5, 10)}, "faster"),
        ]
        for a, b, word in cases:
            with self.subTest(word=word):
                v = judged(a, b)
                self.assertEqual(v.word, word)
                self.assertLessEqual(v.low, v.ratio)
                self.assertLessEqual(v.ratio, v.high)

    def test_a_claim_needs_its_whole_interval_past_the_least_effect(self):
        v = judged(noisy(6, 1 / 1.14, jitter=0.08), noisy(6, 1.0, jitter=0.08, seed=21))
        self.assertGreater(v.ratio, 1.1)       # the estimate is past the least effect...
        self.assertLess(v.low, 1.1)            # ... its interval is not
        self.assertLess(v.p, 0.05)
        self.assertEqual(v.word, "within noise")

    def test_rounds_pair_the_codecs(self):
        # Each round twice as slow as the one before for both, a 20 % lead
        # for a within every round: the ranges overlap, the pairs do not.
        b = {r: 1.0 + r * 0.5 for r in range(12)}
        a = {r: t / 1.2 for r, t in b.items()}
        self.assertLess(min(b.values()), max(a.values()))
        v = judged(a, b)
        self.assertEqual(v.word, "faster")
        self.assertAlmostEqual(v.ratio, 1.2, places=6)

    def test_a_wild_run_neither_makes_nor_hides_a_difference(self):
        b = noisy(9, 1.0)
        a = {r: t / 1.3 for r, t in b.items()}
        a[4] = 3 * b[4]                        # one round where a ran three times slower
        self.assertEqual(judged(a, b).word, "faster")
        same = dict(b)
        same[4] = b[4] / 3                     # one round where a ran three times faster
        self.assertEqual(judged(same, b).word, "within noise")

    def test_two_rounds_claim_only_what_they_show_clearly(self):
        self.assertEqual(judged(noisy(2, 0.5), noisy(2, 1.0)).word, "faster")
        self.assertEqual(judged({0: 0.8, 1: 1.1}, {0: 1.0, 1: 1.0}).word, "within noise")

    def test_many_comparisons_raise_the_bar_and_verdicts_repeat(self):
        def run():
            j = stats.judge()
            for k in range(40):
                j.sample("run", f"f{k}", 8)
                a, b = noisy(8, 1.0, seed=k + 10), noisy(8, 1.0, seed=k + 50)
                j.compare(("null", k), [("run", f"f{k}", "a", a, -1), ("run", f"f{k}", "b", b, 1)])
            j.sample("run", "g", 15)
            j.compare("real", [("run", "g", "a", noisy(15, 0.6), -1), ("run", "g", "b", noisy(15, 1.0), 1)])
            return j, j.decide()
        j, first = run()
        self.assertLess(j.alpha, 0.05)
        self.assertEqual(first["real"].word, "faster")
        self.assertEqual(sum(1 for v in first.values() if v and v.claimed), 1)
        self.assertEqual(run()[1], first)
        self.assertIn("Benjamini-Hochberg over the 41 comparisons", j.rule())

    def test_one_run_is_not_judged(self):
        self.assertIsNone(judged({0: 1.0}, {0: 2.0}))


def row(codec, file="a", program=None, build="", options="", sha="x", out=500_000, size=1_000_000,
        c=None, d=None, **kw):
    """A typed row; c and d: {round: CPU seconds}."""
    def timing(times):
        t = results.timing()
        for r, s in sorted((times or {}).items()):
            t.cpu.append(s)
            t.wall.append(s)
            t.peak_rss.append(1 << 20)
            t.load.append(2.0)
            t.round.append(r)
            t.kept.append(True)
        return t
    program = program or codec.split()[0]
    r = results.row(codec=codec, file=file, program=program, family=program, build=build,
                    bitlex=program.startswith("bitlex"), options=options, sha256=sha,
                    output_bytes=out, input_bytes=size, input_sha256="h-" + file, c=timing(c),
                    d=timing(d), date="d", command="c", runs=5, max_runs=15, **kw)
    r.timed_as = r.key
    return r


class diff(unittest.TestCase):
    def runs(self, bitlex_scale=1.0, gzip_scale=1.0, out=500_000, sha="x", **kw):
        return [row("bitlex-r4", c=noisy(12, 0.3 * bitlex_scale), d=noisy(12, 0.03 * bitlex_scale),
                    out=out, sha=sha, **kw),
                row("gzip -6", c=noisy(12, 0.1 * gzip_scale, seed=4), d=noisy(12, 0.01 * gzip_scale, seed=4),
                    **kw)]

    def test_changes_judged_against_the_reference(self):
        old = self.runs()
        cases = [(self.runs(1.3, 1.3), None),                 # the machine, not the program
                 (self.runs(2.0), r"bitlex-r4: compression 3\.\d → 1\.\d MB/s \(-[45]\d % \["),
                 (self.runs(out=490_000, sha="y"), r"ratio 0\.5000 → 0\.4900 \(-10000 bytes\)"),
                 (self.runs(sha="y"), "container changed, same size")]
        for new, want in cases:
            with self.subTest(want=want):
                text = "\n".join(diff_module.diff(old, new))
                if want:
                    self.assertRegex(text, want)
                else:
                    self.assertIn("2 of 2 rows unchanged", text)
                self.assertIn("relative to gzip -6", text)
        self.assertIn("a: bitlex-r4: gone", "\n".join(diff_module.diff(old, [])))

    def test_opens_with_the_provenance_that_differs_and_matches_by_hash(self):
        old = self.runs(build_type="Release", load_before="1.00 1.00 1.00")
        new = self.runs(build_type="Debug", load_before="7.00 5.00 2.00")
        for r in new:
            r.file = "renamed"
        lines = diff_module.diff(old, new)
        self.assertTrue(lines[0].startswith("Provenance that differs: "), lines[0])
        self.assertIn("build type: Release → Debug", lines[0])
        self.assertIn("load average before: 1.00 1.00 1.00 → 7.00 5.00 2.00", lines[0])
        self.assertNotIn(": new", "\n".join(lines))
        self.assertIn("2 of 2 rows unchanged", "\n".join(lines))


class schema(unittest.TestCase):
    def test_write_read_write_is_the_same_file(self):
        r = row("bitlex-r1 -w 9", program="bitlex-r1", options="-w 9", c={0: 0.5, 2: 0.25},
                d={0: 0.1}, swept={"-w": 9}, same_container_as=["bitlex-r4"], skipped=["-w 17: why"],
                report={"tokens": 3, "ratio": 0.5, "kind": "huffman"}, group=2, written_set="-w 9..10")
        r.c.kept[1] = False
        ext = results.row(codec="zstd (external)", family="external", file="a", external=True,
                          output_bytes=7, published_c_MBps=12.5, note="paper")
        with tempfile.TemporaryDirectory() as d:
            p, q = os.path.join(d, "a.csv"), os.path.join(d, "b.csv")
            results.write(p, [r, ext])
            back = results.read(p)
            results.write(q, back)
            with open(p) as f, open(q) as g:
                self.assertEqual(f.read(), g.read())
        got = back[0]
        self.assertEqual((got.swept, got.same_container_as, got.skipped, got.report),
                         (r.swept, r.same_container_as, r.skipped, r.report))
        self.assertEqual((got.c.cpu, got.c.round, got.c.kept), ([0.5, 0.25], [0, 2], [True, False]))
        self.assertEqual(got.speed("c").median, 2.0)      # the kept run alone
        self.assertEqual((back[1].external, back[1].published_c_MBps, back[1].output_bytes,
                          back[1].published_d_MBps), (True, 12.5, 7, None))


class noise_and_fronts(unittest.TestCase):
    def test_speed_spread_of_cpu_times_swaps_ends(self):
        s = stats.spread.of([0.5, 0.4, 1.0]).scaled(lambda t: 2.0 / t)
        self.assertEqual((s.low, s.median, s.high), (2.0, 4.0, 5.0))

    def test_pareto_keeps_undominated_and_ties(self):
        # (ratio, speed): lower ratio and higher speed are better.
        pts = {"small-slow": (0.2, 1), "mid": (0.4, 5), "dominated": (0.5, 4), "fast": (0.9, 50),
               "tie": (0.4, 5), "worse-both": (0.95, 40)}
        self.assertEqual(sorted(stats.pareto(pts)), ["fast", "mid", "small-slow", "tie"])

    def test_a_front_of_the_bitlex_sets_alone(self):
        rows = [row("bitlex-r4", out=600, size=1000, c=noisy(3, 0.5)),
                row("bitlex-r1 --ans", program="bitlex-r1", options="--ans", out=550, size=1000,
                    c=noisy(3, 0.6)),
                row("zstd -3", out=300, size=1000, c=noisy(3, 0.05))]
        v = analysis.view(rows)
        self.assertEqual(sorted(k for k, t in v.fronts("a").items() if "c" in t), ["zstd -3"])
        self.assertEqual(sorted(k for k, t in v.fronts("a", True).items() if "c" in t),
                         ["bitlex-r1 --ans", "bitlex-r4"])

    def test_a_direction_whose_every_run_was_dropped_has_no_aggregate(self):
        # A jumpy load can drop every run of a direction on a file: that
        # codec then has no figure over all files in that direction, and
        # the summary still opens with the verdicts' rule.
        rows = [row(c, file=f, options=o, c=noisy(3, s), d=noisy(3, s / 10)) for f in ("a", "b")
                for c, o, s in (("bitlex-r4", "", 0.3), ("gzip -6", "", 0.1),
                                ("bitlex-r1 -w 9", "-w 9", 0.2))]
        for t in (rows[0].d, rows[1].c):           # bitlex-r4 -d and gzip -6 -c on file a
            t.kept = [False] * len(t.kept)
        v = analysis.view(rows)
        got = {e["key"]: e for e in v.ranking()}
        self.assertEqual([got["bitlex-r4"][k] is None for k in ("c_MBps", "c_seconds", "d_MBps",
                                                                "d_seconds", "d_total_MBps")],
                         [False, False, True, True, True])
        self.assertIsNone(got["gzip -6"]["c_seconds"])
        text = summary.summary_text(summary.summary(v))
        self.assertTrue(text.startswith("- Speed verdicts: a ratio"), text)
        for r in rows:
            r.c.kept = [False] * len(r.c.kept)
        text = summary.summary_text(summary.summary(analysis.view(rows)))
        self.assertTrue(text.startswith("- Speed verdicts: none: "), text)

    def test_geomean_skips_missing(self):
        self.assertAlmostEqual(stats.geomean([0.25, 1.0, None]), 0.5)
        self.assertIsNone(stats.geomean([None]))


class parents(unittest.TestCase):
    def test_each_set_compares_with_the_set_it_extends(self):
        sets = [("bitlex-r4", ""), ("bitlex-r4f", ""), ("bitlex-r1 --ans", "--ans"),
                ("bitlex-r1 --lit 16", "--lit 16"), ("bitlex-r1 --lit 16 --ans", "--lit 16 --ans"),
                ("bitlex-r2 --lit 16 --learn 1 --huff", "--lit 16 --learn 1 --huff"),
                ("bitlex-r2 --lit 16 --learn 1 --ans", "--lit 16 --learn 1 --ans")]
        rows = [row(name, program=name.split()[0], options=o) for name, o in sets]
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
    one, else a fallback, said once; a set it takes is no refusal."""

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

    def test_the_reason_is_said_once(self):
        compare = load_compare()
        self.assertEqual(compare.skip_text("-w 17", "-w 17: the code width must be 1..16"),
                         "-w 17: the code width must be 1..16")
        self.assertEqual(compare.skip_text("-w 17 --ans", "-w 17: the code width must be 1..16"),
                         "-w 17 --ans: -w 17: the code width must be 1..16")
        self.assertEqual(summary.skipped_groups(["--stale 3: --stale needs --lit",
                                                  "--stale 4: --stale needs --lit"]),
                         ["--stale 3, --stale 4: --stale needs --lit"])


class progress_estimate(unittest.TestCase):
    def test_time_left_rests_on_measures(self):
        p = progress.line(10_000, 10, slots=4)
        self.assertIsNone(p.left())                      # nothing done yet
        p.untimed(1000, 4.0, "a", None)
        self.assertIsNone(p.left())                      # the timed pass not yet known
        p.untimed(1000, 4.0, "b", 30.0)
        self.assertAlmostEqual(p.left(), 8000 * 4.0 / 1000 / 4 + 30.0)
        p.plan(100, None)
        self.assertIsNone(p.left())
        p.plan(100, 50.0)
        self.assertAlmostEqual(p.left(), 50.0)


def sweep_rows(files=("prose.txt", "source.py", "executable.bin"), timed_rounds=5):
    """The rows of the issue's two sweeps (84 and 40 sets) on three files,
    with the baseline, its speed variant and two peers; deterministic
    figures that move with every swept value."""
    rows = []
    rng = random.Random(5)

    def add(codec, program, options, group=-1, swept=None, text="", ratio=0.5, speed=1.0):
        for k, f in enumerate(files):
            size = 3_000_000
            out = int(size * ratio * (1 + 0.2 * k))
            c = {r: 0.3 / speed * (1 + 0.05 * rng.random()) for r in range(timed_rounds)}
            d = {r: 0.03 / speed * (1 + 0.05 * rng.random()) for r in range(timed_rounds)}
            rows.append(row(codec, file=f, program=program, options=options, out=out, size=size,
                            sha=f"{codec}-{k}", c=c, d=d, group=group, swept=dict(swept or {}),
                            written_set=text, grid=""))

    add("bitlex-r4", "bitlex-r4", "", ratio=0.6)
    add("bitlex-r4f", "bitlex-r4f", "", ratio=0.6, speed=2)
    add("gzip -6", "gzip", "-6", ratio=0.35, speed=5)
    add("zstd -3", "zstd", "-3", ratio=0.33, speed=20)
    a = "-w 10..16 -L 32,64,128,256 --lit 0,8,16 --minrun 8"
    for w, L, lit in itertools.product(range(10, 17), (32, 64, 128, 256), (0, 8, 16)):
        opts = f"-w {w} -L {L} --lit {lit} --minrun 8"
        add(f"bitlex-r1 {opts}", "bitlex-r1", opts, 0, {"-w": w, "-L": L, "--lit": lit}, a,
            ratio=0.4 + 0.02 * (16 - w) + 0.01 * abs(math.log2(L / 128)) + 0.002 * lit,
            speed=1 + 0.1 * (16 - w) + lit / 40)
    b = "-w 12..16 --lit 8,12,16,24 --minrun 4,8 --ans"
    for w, lit, m in itertools.product(range(12, 17), (8, 12, 16, 24), (4, 8)):
        opts = f"-w {w} --lit {lit} --minrun {m} --ans"
        add(f"bitlex-r1 {opts}", "bitlex-r1", opts, 1, {"-w": w, "--lit": lit, "--minrun": m}, b,
            ratio=0.38 + 0.02 * (16 - w) + 0.001 * lit + 0.003 * m, speed=0.8 + lit / 30)
    return rows


class sweep_scale(unittest.TestCase):
    """The issue's 125-set sweep on three files: a summary of at most 30
    lines, and every plot with its panels over 60 % of the figure and no
    text over another."""

    @classmethod
    def setUpClass(cls):
        cls.rows = sweep_rows()
        cls.view = analysis.view(cls.rows)

    def test_summary_fits_in_thirty_lines(self):
        text = summary.summary_text(summary.summary(self.view))
        self.assertLessEqual(len(text.splitlines()), 30, text)
        self.assertIn("Sweep '-w 10..16 -L 32,64,128,256 --lit 0,8,16 --minrun 8' (84 sets", text)
        self.assertIn("best over all files -w 16 -L 128 --lit 0", text)
        self.assertIn("Effect of each swept option, the others at the best: -w 10..16", text)
        self.assertNotIn("adds", text)   # no parent rule outside the shipped grid

    def test_plots_keep_their_panels_large_and_their_texts_apart(self):
        from benchlib import plots
        with tempfile.TemporaryDirectory() as d:
            images = plots.write_all(self.view, d)
        names = [os.path.basename(p) for _, p in images]
        self.assertIn("sweep1_heatmap.png", names)
        self.assertIn("sweep2_minrun.png", names)
        for name in names:
            with self.subTest(png=name):
                share, overlaps = plots.LAYOUT[name]
                self.assertGreaterEqual(share, 0.6)
                self.assertEqual(overlaps, [])


class timed_rounds(unittest.TestCase):
    """time_file on command peers: cp twice (the same container), and
    compressors that break a rule; the number of rounds and the runs a jump
    of the load drops, with the probe's figures scripted."""

    def run_file(self, peer_texts, pol=None, script=None, partners=None):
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

            real, real_meter = runner.run, timed.provenance.busy_meter
            calls = []

            class meter:      # the load of the scripted run
                load = 2.0

                def start(self):
                    pass

                def stop(self):
                    return meter.load

            def fake(argv, stdout_path=None, meter_=None):
                s = real(argv, stdout_path)
                if script:
                    key = next(c.key for c in cs if os.path.basename(argv[0]) == c.program)
                    calls.append(key)
                    s.cpu, meter.load = script(key, calls.count(key) - 1)
                return s
            timed.runner.run = fake
            if script:
                timed.provenance.busy_meter = meter
            try:
                got, timed_as = timed.time_file(path, cs, pol or timed.policy(runs=3, max_runs=3),
                                                d, group, partners=partners)
            finally:
                timed.runner.run, timed.provenance.busy_meter = real, real_meter
            return got, timed_as, seen

    def test_first_round_gives_containers_and_later_rounds_skip_shared_ones(self):
        got, timed_as, seen = self.run_file(["cp {in} {out}; cp {in} {out}",
                                             "cp -p {in} {out}; cp {in} {out}",
                                             "gzip -1"])
        self.assertEqual(len(seen), 1)                  # grouped once, after the first round
        self.assertEqual(timed_as, {"cp": "cp", "cp -p": "cp", "gzip -1": "gzip -1"})
        self.assertEqual(got["cp"].output_bytes, 1100)
        self.assertEqual(got["cp -p"].digest, got["cp"].digest)
        self.assertEqual([(len(got[k].c.cpu), len(got[k].d.cpu)) for k in ("cp", "cp -p", "gzip -1")],
                         [(3, 3), (1, 1), (3, 3)])
        # A few milliseconds a run: ten runs back to back make each sample.
        self.assertEqual((got["gzip -1"].c.per_sample, got["gzip -1"].d.per_sample), (10, 10))
        self.assertEqual(got["gzip -1"].c.round, [0, 1, 2])
        self.assertTrue(all(t >= 0 for t in got["gzip -1"].c.cpu + got["gzip -1"].d.cpu))

    PEERS = ["gzip -1", "zstd -1", "cp {in} {out}; cp {in} {out}"]

    def test_a_wide_spread_takes_more_rounds_and_its_partners_with_it(self):
        def script(key, n):   # (CPU seconds, load) of the key's n-th run, -c and -d alike
            if key == "gzip -1":
                return (1.0 if n % 4 < 2 else 2.0), 2.0
            return 1.0, 2.0
        got, _, _ = self.run_file(self.PEERS, timed.policy(runs=3, max_runs=7), script,
                                  partners=lambda keys: {"zstd -1"})
        self.assertEqual([len(got[k].c.cpu) for k in ("gzip -1", "zstd -1", "cp")], [7, 7, 3])

    def test_a_run_taken_while_the_load_jumped_is_dropped(self):
        def script(key, n):   # zstd's -d of the first round ran through a jump
            return 1.0, (12.0 if key == "zstd -1" and n == 1 else 2.0)
        got, _, _ = self.run_file(self.PEERS, timed.policy(runs=3, max_runs=6, jump=3), script)
        self.assertEqual(got["zstd -1"].d.kept, [False, True, True, True])
        self.assertEqual(got["zstd -1"].c.kept, [True] * 4)
        self.assertEqual([len(got[k].c.cpu) for k in ("gzip -1", "cp")], [3, 3])
        self.assertEqual(got["zstd -1"].d.kept_cpu(), [1.0, 1.0, 1.0])

    def test_a_changing_container_or_a_bad_round_trip_ends_the_run(self):
        cases = [("sh -c 'cat \"$0\" && head -c 4 /dev/urandom' {in}; head -c -4 {in}",
                  "differs from the one of the first run"),
                 ("cp {in} {out}; sh -c 'echo x > \"$1\"' {in} {out}", "round trip differs")]
        for text, want in cases:
            with self.subTest(peer=text), self.assertRaisesRegex(runner.RunError, re.escape(want)):
                self.run_file([text])


if __name__ == "__main__":
    unittest.main()
