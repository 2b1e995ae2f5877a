"""The trace plots of tools/trace and tools/compare --trace: a program's
--trace rows along a file (bits per byte, mean match length, dictionary
fill, with resets, declined resets and literal shares marked), several runs
overlaid in one PNG per file."""

import csv
import os
import subprocess

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


class TraceError(Exception):
    pass


def run_trace(program_path, options, path, block, scratch, refused=None):
    """The rows of one run's trace and the dictionary's capacity (2^width,
    the width its container says), or None when the program refuses the set
    (usage error; its reason, the first line the program printed, is
    appended to `refused` when given)."""
    csv_path = os.path.join(scratch, "trace.csv")
    container = os.path.join(scratch, "out")
    cmd = [program_path, "-c", path, container,
           "--trace", csv_path, "--trace-block", str(block), *options]
    r = subprocess.run(cmd, capture_output=True, text=True)
    if r.returncode == 2:
        if refused is not None:
            refused.append(r.stderr.strip().split("\n")[0])
        return None
    if r.returncode != 0:
        raise TraceError(f"{' '.join(cmd)}: {r.stderr.strip()}")
    with open(csv_path, newline="") as f:
        rows = [{k: float(v) for k, v in row.items()} for row in csv.DictReader(f)]
    info = subprocess.run([program_path, "--info", container], capture_output=True, text=True)
    width = next((int(line.split(": ", 1)[1]) for line in info.stdout.splitlines()
                  if line.startswith("width: ")), None)
    if info.returncode != 0 or width is None:
        raise TraceError(f"{program_path} --info {container}: no width: {info.stderr.strip()}")
    return rows, 2 ** width


def plot(path, runs, out_png):
    fig, axes = plt.subplots(3, 1, sharex=True, figsize=(11, 8))
    bpb, match, fill = axes
    for label, cap, rows in runs:
        x = [r["offset"] + r["bytes"] / 2 for r in rows]
        line, = bpb.plot(x, [r["coded_bits"] / r["bytes"] if r["bytes"] else 0 for r in rows],
                         label=label, lw=1)
        color = line.get_color()
        match.plot(x, [r["mean_match_bits"] for r in rows], color=color, lw=1)
        fill.plot(x, [r["dict_entries"] / cap for r in rows], color=color, lw=1)
        resets = [xi for xi, r in zip(x, rows) if r["resets"] > 0]
        skips = [xi for xi, r in zip(x, rows) if r["stale_skips"] > 0]
        lits = [(xi, r["lit_bytes"] / r["bytes"]) for xi, r in zip(x, rows) if r["lit_runs"] > 0]
        top = max((r["coded_bits"] / r["bytes"] for r in rows if r["bytes"]), default=8)
        bpb.plot(resets, [top * 1.02] * len(resets), "v", color=color, ms=4)
        bpb.plot(skips, [top * 1.06] * len(skips), "x", color=color, ms=4)
        if lits:
            fill.scatter([p[0] for p in lits], [p[1] for p in lits], s=6, color=color, marker="s")
    bpb.set_ylabel("bits per byte")
    bpb.set_title(f"{os.path.basename(path)}: v reset, x declined reset (stale gate)")
    match.set_ylabel("mean match (bits)")
    fill.set_ylabel("dictionary fill;\n\u25a0 literal share")
    fill.set_xlabel("input offset (bytes)")
    bpb.legend(fontsize=8, loc="best")
    fig.tight_layout()
    fig.savefig(out_png, dpi=100)
    plt.close(fig)


def trace_file(path, runs, out_png, block, scratch, refused=None):
    """Runs [(label, program path, options)] with --trace on one file and
    draws them into out_png; returns the labels of the runs that the
    programs took (a refused set is left out, and (label, the program's
    reason) appended to `refused` when given), empty when none."""
    done = []
    for label, program_path, options in runs:
        reasons = []
        got = run_trace(program_path, options, path, block, scratch, reasons)
        if got is not None:
            done.append((label, got[1], got[0]))
        elif refused is not None:
            refused.append((label, reasons[0] if reasons else ""))
    if done:
        plot(path, done, out_png)
    return [d[0] for d in done]
