"""The comparison report's plots (matplotlib, Agg backend, PNG files).

Every function takes the result rows of tools/compare (dicts with the keys
of results.csv, figures as numbers or None) and writes one PNG; it returns
the file name, or None when there is nothing to draw.
"""

import collections
import math

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.ticker import LogLocator, MaxNLocator, NullFormatter, ScalarFormatter  # noqa: E402

MARKERS = ["o", "s", "^", "v", "D", "P", "X", "*", "<", ">", "h", "p", "d", "8", "H"]


def _style(i):
    cycle = plt.rcParams["axes.prop_cycle"].by_key()["color"]
    return {"marker": MARKERS[i % len(MARKERS)], "color": cycle[(i // len(MARKERS) + i) % len(cycle)]}


def _grid(n):
    cols = min(n, 3)
    return (n + cols - 1) // cols, cols


def ratio_vs_speed(rows, files, codecs, path):
    """One panel per file: compressed/original size against compression
    speed (CPU MB/s, log axis), one marker per codec."""
    nr, nc = _grid(len(files))
    fig, axes = plt.subplots(nr, nc, figsize=(4.6 * nc, 3.8 * nr), squeeze=False)
    handles = {}
    for k, f in enumerate(files):
        ax = axes[k // nc][k % nc]
        for i, codec in enumerate(codecs):
            r = next((r for r in rows if r["file"] == f and r["codec"] == codec), None)
            if r is None or not r["c_cpu_MBps"]:
                continue
            h = ax.scatter([r["c_cpu_MBps"]], [r["ratio"]], s=46, **_style(i), label=codec)
            handles.setdefault(codec, h)
        ax.set_xscale("log")
        ax.xaxis.set_major_locator(LogLocator(subs=(1, 2, 5)))
        ax.xaxis.set_major_formatter(ScalarFormatter())
        ax.xaxis.set_minor_formatter(NullFormatter())
        ax.set_title(f, fontsize=10)
        ax.set_xlabel("compression MB/s (CPU time, log)")
        ax.set_ylabel("compressed / original")
        ax.grid(True, which="both", alpha=0.3)
    for k in range(len(files), nr * nc):
        axes[k // nc][k % nc].axis("off")
    fig.legend(list(handles.values()), list(handles), loc="lower center",
               ncol=min(4, max(1, len(handles))), fontsize=8, frameon=False)
    rows_of_legend = math.ceil(len(handles) / 4)
    fig.tight_layout(rect=(0, 0.045 * rows_of_legend / nr + 0.02, 1, 1))
    fig.savefig(path, dpi=100)
    plt.close(fig)
    return path


def ratio_by_round(rows, files, programs, option_labels, path):
    """Grouped bars: the size ratio of each program (round) on each file,
    one panel per option set."""
    if not programs:
        return None
    fig, axes = plt.subplots(len(option_labels), 1,
                             figsize=(max(6, 1.3 * len(files) * max(1, len(programs)) / 2.5),
                                      3.4 * len(option_labels)), squeeze=False)
    width = 0.8 / len(programs)
    top = max([r["ratio"] for r in rows if r["program"] in programs] or [1])
    for j, label in enumerate(option_labels):
        ax = axes[j][0]
        for i, prog in enumerate(programs):
            ys = []
            for f in files:
                r = next((r for r in rows if r["file"] == f and r["program"] == prog
                          and r["options"] == label), None)
                ys.append(r["ratio"] if r else 0)
            xs = [k + (i - (len(programs) - 1) / 2) * width for k in range(len(files))]
            ax.bar(xs, ys, width, label=prog)
        ax.set_xticks(range(len(files)))
        ax.set_xticklabels(files, fontsize=9)
        ax.set_ylabel("compressed / original")
        ax.set_title(f"options: {label}", fontsize=10)
        ax.set_ylim(0, top * 1.05)
        ax.grid(True, axis="y", alpha=0.3)
    handles, names = axes[0][0].get_legend_handles_labels()
    fig.legend(handles, names, loc="upper center", ncol=len(programs), fontsize=9, frameon=False)
    fig.tight_layout(rect=(0, 0, 1, 1 - 0.35 / fig.get_figheight()))
    fig.savefig(path, dpi=100)
    plt.close(fig)
    return path


def sweep(rows, flag, path):
    """Size ratio and compression and decompression speed against the value
    of one swept option, one line per program (and per value of any other
    option swept with it), all files taken together: total compressed over
    total original bytes, total bytes over total CPU time."""
    series = collections.defaultdict(lambda: collections.defaultdict(lambda: [0, 0, 0.0, 0.0]))
    for r in rows:
        swept = r.get("swept") or {}
        if flag not in swept:
            continue
        others = ", ".join(f"{k} {v}" for k, v in sorted(swept.items()) if k != flag)
        key = r["program"] + (f" ({others})" if others else "")
        acc = series[key][swept[flag]]
        acc[0] += r["input_bytes"]
        acc[1] += r["output_bytes"]
        acc[2] += r["c_cpu_s"]
        acc[3] += r["d_cpu_s"]
    if not series:
        return None
    fig, axes = plt.subplots(1, 3, figsize=(14, 3.8))
    for i, (key, points) in enumerate(series.items()):
        xs = sorted(points)
        style = _style(i)
        ratio = [points[x][1] / points[x][0] if points[x][0] else 0 for x in xs]
        c = [points[x][0] / 1e6 / points[x][2] if points[x][2] > 0 else float("nan") for x in xs]
        d = [points[x][0] / 1e6 / points[x][3] if points[x][3] > 0 else float("nan") for x in xs]
        for ax, ys in zip(axes, (ratio, c, d)):
            ax.plot(xs, ys, label=key, **style)
    for ax, name in zip(axes, ("compressed / original", "compression MB/s (CPU)",
                               "decompression MB/s (CPU)")):
        ax.set_xlabel(flag)
        ax.set_ylabel(name)
        ax.xaxis.set_major_locator(MaxNLocator(integer=True))
        ax.grid(True, alpha=0.3)
    axes[0].legend(fontsize=8)
    fig.suptitle(f"sweep of {flag}, all files together", fontsize=11)
    fig.tight_layout()
    fig.savefig(path, dpi=100)
    plt.close(fig)
    return path
