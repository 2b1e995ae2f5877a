#!/usr/bin/python3
"""Whether tools/compare's verdicts repeat: pairs of back-to-back default
runs of one build on the standard corpus, the last pair's second run under a
load made by busy loops on several cores. Slow (some 15 minutes a pair): it
runs under CTest's "slow" label only (ctest --preset slow), or by hand:

    tests/tools/repeat_compare.py [--pairs N] [--load CORES] [--out DIR]
                                  [--analyse] [--jobs N]

--analyse reads the pairs already in DIR instead of running them. For each
pair it prints whether the two runs gave the same speed verdict for every
set both ways (each set against its parent and against the baseline, over
every file; and per file), what `compare diff` reports between them, and
the load averages; then the counts the must hold: at least all but one of
the pairs give the same verdicts for every set, and `compare diff` reports
no speed change in all but one, the loaded pair included.
"""

import argparse
import os
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
COMPARE = os.path.join(ROOT, "tools", "compare")
sys.path.insert(0, os.path.join(ROOT, "tools"))

from benchlib import analysis, diff, results  # noqa: E402


def run(out, jobs, build):
    argv = [COMPARE, "--out", out, "--jobs", str(jobs)] + (["--build", build] if build else [])
    with open(out + ".log", "w") as log:
        r = subprocess.run(argv, stdout=log, stderr=subprocess.STDOUT)
    if r.returncode != 0:
        raise SystemExit(f"{' '.join(argv)} failed: see {out}.log")


def busy(cores):
    """Busy loops on `cores` CPUs, as processes of their own."""
    return [subprocess.Popen(["/bin/sh", "-c", "while :; do :; done"]) for _ in range(cores)]


def verdicts(path, min_effect=None):
    v = analysis.view(results.read(path), min_effect)
    words = {k: x.word for k, x in v.verdicts.items() if x}
    return v, words


def analyse(out, pairs, min_effect=None):
    agree_sets, quiet_diffs, lines = 0, 0, []
    for i in range(1, pairs + 1):
        a, b = os.path.join(out, f"pair{i}", "a", "results.csv"), os.path.join(out, f"pair{i}", "b", "results.csv")
        va, wa = verdicts(a, min_effect)
        vb, wb = verdicts(b, min_effect)
        keys = set(wa) & set(wb)
        sets = [k for k in keys if k[0] == "all"]
        files = [k for k in keys if k[0] == "file"]
        differ = sorted((k for k in sets if wa[k] != wb[k]), key=str)
        differ_files = [k for k in files if wa[k] != wb[k]]
        claims = sum(1 for k in sets if wa[k] != "within noise")
        # The summary's Cost verdicts are those of each set against its
        # parent; the rest compare a set with the baseline.
        parent = {c: p for (_, c), (p, _) in analysis.parents(va.rows).items()}
        cost = [k for k in sets if parent.get(k[1]) == k[2]]
        cost_same = sum(1 for k in cost if wa[k] == wb[k])
        d = diff.diff(results.read(a), results.read(b), min_effect)
        speed = [x for x in d if " MB/s (" in x]
        loads = (va.run.load_before, va.run.load_after, vb.run.load_before, vb.run.load_after)
        lines.append(f"pair {i}: set verdicts {len(sets) - len(differ)} of {len(sets)} the same "
                     f"({claims} faster or slower; against its parent, the summary's Cost "
                     f"verdicts, {cost_same} of {len(cost)}); per file {len(files) - len(differ_files)} of "
                     f"{len(files)}; compare diff: {len(speed)} speed changes; load average "
                     f"before/after A {loads[0]} / {loads[1]}, B {loads[2]} / {loads[3]}")
        for k in differ:
            lines.append(f"    differs: {k[1]} against {k[2]} ({k[3]}): {va.verdicts[k].text()} | "
                         f"{vb.verdicts[k].text()}")
        for x in speed:
            lines.append(f"    diff: {x}")
        agree_sets += not differ
        quiet_diffs += not speed
    lines.append(f"{agree_sets} of {pairs} pairs give the same verdict for every set both ways; "
                 f"compare diff reports no speed change in {quiet_diffs} of {pairs}")
    print("\n".join(lines))
    return agree_sets >= pairs - 1 and quiet_diffs >= pairs - 1


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--pairs", type=int, default=5)
    ap.add_argument("--load", type=int, default=8, metavar="CORES",
                    help="busy loops during the last pair's second run (default 8)")
    ap.add_argument("--out", default=os.path.join(ROOT, "build", "repeat-compare"))
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--build", help="the programs' folder (default: compare's)")
    ap.add_argument("--analyse", action="store_true", help="read the pairs in --out, run nothing")
    ap.add_argument("--min-effect", type=float, metavar="PCT",
                    help="judge by this least effect, in per cent (default: the runs')")
    args = ap.parse_args()
    if not args.analyse:
        for i in range(1, args.pairs + 1):
            base = os.path.join(args.out, f"pair{i}")
            os.makedirs(base, exist_ok=True)
            run(os.path.join(base, "a"), args.jobs, args.build)
            loops = []
            if i == args.pairs and args.load:
                loops = busy(args.load)
                time.sleep(75)   # the 1-minute load average climbs
            try:
                run(os.path.join(base, "b"), args.jobs, args.build)
            finally:
                for p in loops:
                    p.kill()
                    p.wait()
    return 0 if analyse(args.out, args.pairs, args.min_effect and args.min_effect / 100) else 1


if __name__ == "__main__":
    sys.exit(main())
