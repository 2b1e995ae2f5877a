"""The report's plots (PNG, matplotlib without a display).

Every plot has one panel per file with its own scales, so that a file of a
few bytes does not flatten the others. A codec's colour is its family (the
program: a bitlex round, gzip, zstd, ...), a bitlex codec's marker its
option set; a peer's levels share a small marker and are joined by a line.
Legends list the families and the sets apart, so that sixty codecs need
far fewer entries. Speeds are on log axes with their min-max range
as error bars; ratio axes start at zero. A codec whose container is the
baseline's ("no effect") is drawn hollow.

    pareto(rows, files, path)      ratio against -c speed, -d speed, peak memory
    ratios(rows, files, path)      ratio of every codec, per file
    sweep(rows, files, flag, path) ratio and -c speed against a swept value
"""

import collections

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.lines import Line2D  # noqa: E402
from matplotlib.ticker import FuncFormatter, LogLocator, MaxNLocator, NullFormatter  # noqa: E402

MARKERS = ["o", "s", "^", "v", "D", "P", "X", "*", "<", ">", "h", "p", "d", "8", "H"]
LINES = ["-", "--", "-.", ":"]
PEER_MARKER = "."


class styles:
    """Colour per family, marker per option set, fixed for all plots of a run."""

    def __init__(self, rows):
        fams = list(dict.fromkeys(r["family"] for r in rows))
        sets = list(dict.fromkeys(r["options"] for r in rows if r["bitlex"]))
        cmap = plt.get_cmap("tab10" if len(fams) <= 10 else "tab20")
        self.colour = {f: cmap(i % cmap.N) for i, f in enumerate(fams)}
        self.marker = {s: MARKERS[i % len(MARKERS)] for i, s in enumerate(sets)}
        self.fill = {s: i // len(MARKERS) % 2 == 0 for i, s in enumerate(sets)}

    def of(self, row):
        c = self.colour[row["family"]]
        if not row["bitlex"]:
            return {"marker": PEER_MARKER, "color": c, "markerfacecolor": c, "markeredgecolor": c}
        hollow = row["no_effect"] or not self.fill[row["options"]]
        return {"marker": self.marker[row["options"]], "color": c,
                "markerfacecolor": "none" if hollow else c, "markeredgecolor": c}

    def legend(self, fig, rows):
        fams = list(dict.fromkeys(r["family"] for r in rows))
        sets = list(dict.fromkeys(r["options"] for r in rows if r["bitlex"]))
        h = [Line2D([], [], ls="", marker="s", ms=9, color=self.colour[f]) for f in fams]
        h += [Line2D([], [], ls="", marker=self.marker[s], color="0.3",
                     markerfacecolor="0.3" if self.fill[s] else "none") for s in sets]
        labels = [f"family: {f}" for f in fams] + [f"set: {s}" for s in sets]
        if any(not r["bitlex"] for r in rows):
            h.append(Line2D([], [], marker=PEER_MARKER, color="0.3", lw=0.8))
            labels.append("peer: its levels joined by a line")
        if any(r["no_effect"] for r in rows):
            h.append(Line2D([], [], ls="", marker="o", color="0.3", markerfacecolor="none"))
            labels.append("hollow: no effect (the baseline's container)")
        fig.legend(h, labels, loc="upper left", bbox_to_anchor=(1.0, 1.0), fontsize=8,
                   frameon=False, ncol=1 if len(labels) <= 30 else 2)


def _log_axis(axis):
    """A log axis with plain numbers at 1, 2 and 5 of each decade."""
    axis.set_major_locator(LogLocator(subs=(1, 2, 5)))
    axis.set_major_formatter(FuncFormatter(lambda v, _: f"{v:g}"))
    axis.set_minor_formatter(NullFormatter())


def _timed(rows, f):
    return [r for r in rows if r["file"] == f and r["ratio"] is not None and r["c_MBps"]]


def _x(row, tag, get):
    return get(row).median if get else max(row["c_rss"].median, row["d_rss"].median) / 2**20


def pareto(rows, files, fronts, path):
    """fronts: {file: {key: tags}} from analysis.fronts."""
    files = [f for f in files if _timed(rows, f)]
    if not files:
        return None
    st = styles(rows)
    axes_of = [("c", "compression MB/s (CPU, log)", lambda r: r["c_MBps"]),
               ("d", "decompression MB/s (CPU, log)", lambda r: r["d_MBps"]),
               ("m", "peak memory MiB (log)", None)]
    fig, axes = plt.subplots(len(files), 3, figsize=(15, 3.6 * len(files)), squeeze=False)
    for i, f in enumerate(files):
        rs = _timed(rows, f)
        for j, (tag, label, get) in enumerate(axes_of):
            ax = axes[i][j]
            pts = []
            for r in rs:
                on = tag in fronts[f].get(r["key"], ())
                x = _x(r, tag, get)
                if get:
                    s = get(r)
                    xerr = [[s.median - s.low], [s.high - s.median]]
                else:
                    xerr = None
                ax.errorbar([x], [r["ratio"]], xerr=xerr, ms=7, elinewidth=0.8,
                            alpha=1.0 if on else 0.35, **st.of(r))
                if on:
                    pts.append((x, r["ratio"]))
            for fam in dict.fromkeys(r["family"] for r in rs if not r["bitlex"]):
                levels = [r for r in rs if r["family"] == fam]
                if len(levels) > 1:
                    xy = sorted((_x(r, tag, get), r["ratio"]) for r in levels)
                    ax.plot([p[0] for p in xy], [p[1] for p in xy], color=st.colour[fam], lw=0.8,
                            alpha=0.6, zorder=0)
            pts.sort(key=lambda p: (p[0] if tag == "m" else -p[0]))
            if len(pts) > 1:
                ax.step([p[0] for p in pts], [p[1] for p in pts], where="post", color="0.2",
                        lw=1, alpha=0.6, zorder=0)
            ax.set_xscale("log")
            _log_axis(ax.xaxis)
            ax.set_ylim(0, max(r["ratio"] for r in rs) * 1.08)
            ax.set_xlabel(label)
            ax.set_ylabel("compressed / original")
            ax.set_title(f"{f}: front {'(less memory left)' if tag == 'm' else '(faster right)'}",
                         fontsize=9)
            ax.grid(True, which="both", alpha=0.3)
    st.legend(fig, rows)
    fig.suptitle("Ratio against speed and memory; faint points are dominated, the line is the "
                 "Pareto front", fontsize=11)
    fig.tight_layout(rect=(0, 0, 1, 0.98))
    fig.savefig(path, dpi=90, bbox_inches="tight")
    plt.close(fig)
    return path


def ratios(rows, files, baselines, path):
    """Horizontal bars, one panel per file, codecs best first; baselines
    ({file: [(label, ratio)]}) as vertical lines. bitlex-r4f is left out: its
    containers are bitlex-r4's."""
    st = styles(rows)
    rows = [r for r in rows if r["program"] != "bitlex-r4f"]
    files = [f for f in files if any(r["file"] == f and r["ratio"] is not None for r in rows)]
    if not files:
        return None
    cols = min(len(files), 2)
    nrows = (len(files) + cols - 1) // cols
    n = max(sum(1 for r in rows if r["file"] == f) for f in files)
    fig, axes = plt.subplots(nrows, cols, figsize=(8 * cols, (1.2 + 0.2 * n) * nrows), squeeze=False)
    for k, f in enumerate(files):
        ax = axes[k // cols][k % cols]
        rs = sorted([r for r in rows if r["file"] == f and r["ratio"] is not None],
                    key=lambda r: r["ratio"], reverse=True)
        ys = range(len(rs))
        ax.barh(ys, [r["ratio"] for r in rs], color=[st.colour[r["family"]] for r in rs],
                hatch=["//" if r["no_effect"] else "" for r in rs], edgecolor="white")
        ax.set_yticks(list(ys))
        ax.set_yticklabels([r["key"] for r in rs], fontsize=7)
        for label, x in baselines.get(f, []):
            ax.axvline(x, color="0.2", ls="--", lw=0.8)
            ax.text(x, len(rs) - 0.5, f" {label}", fontsize=7, va="bottom", rotation=0)
        ax.set_xlim(0, max(r["ratio"] for r in rs) * 1.1)
        ax.set_xlabel("compressed / original (smaller is better)")
        ax.set_title(f, fontsize=10)
        ax.grid(True, axis="x", alpha=0.3)
    for k in range(len(files), nrows * cols):
        axes[k // cols][k % cols].axis("off")
    fig.tight_layout()
    fig.savefig(path, dpi=90)
    plt.close(fig)
    return path


def _without(options, flag):
    """An option list as text with the swept option's value left out: the
    set's place in a sweep of that option."""
    out, i = [], 0
    while i < len(options):
        if options[i] == flag and i + 1 < len(options):
            i += 2
            continue
        out.append(options[i])
        i += 1
    return " ".join(out)


def _peer_references(rows, f):
    """The peers drawn as reference lines on a file: per family, the level
    with the best ratio."""
    best = {}
    for r in rows:
        if r["file"] == f and not r["bitlex"] and r["ratio"] is not None:
            if r["family"] not in best or r["ratio"] < best[r["family"]]["ratio"]:
                best[r["family"]] = r
    return list(best.values())


def sweep(rows, files, flag, path):
    """Per file: the ratio (top, from zero) and the compression speed (bottom,
    log, min-max bars) against the value of one swept option, a line per
    program and set of other options; the peers as reference lines (each
    family's level with the best ratio)."""
    swept = [r for r in rows if flag in r["swept"]]
    files = [f for f in files if any(r["file"] == f and r["ratio"] is not None for r in swept)]
    if not files:
        return None
    st = styles(rows)
    fig, axes = plt.subplots(2, len(files), figsize=(4.4 * len(files), 6.6), squeeze=False)
    for k, f in enumerate(files):
        series = collections.defaultdict(list)
        for r in swept:
            if r["file"] == f and r["ratio"] is not None:
                series[(r["build"], r["program"], _without(r["option_list"], flag))].append(r)
        top, bottom = axes[0][k], axes[1][k]
        for i, ((build, prog, others), rs) in enumerate(series.items()):
            rs.sort(key=lambda r: r["swept"][flag])
            xs = [r["swept"][flag] for r in rs]
            label = " ".join(x for x in (build and f"{build}:", prog, others) if x)
            line = {"color": st.colour[rs[0]["family"]], "ls": LINES[i % len(LINES)],
                    "marker": MARKERS[i % len(MARKERS)]}
            top.plot(xs, [r["ratio"] for r in rs], label=label, lw=1, ms=0, **line)
            for r, x in zip(rs, xs):
                top.plot([x], [r["ratio"]], ms=6, markerfacecolor="none" if r["no_effect"] else line["color"],
                         **line)
            timed = [(x, r["c_MBps"]) for x, r in zip(xs, rs) if r["c_MBps"]]
            if timed:
                bottom.errorbar([x for x, _ in timed], [s.median for _, s in timed],
                                yerr=[[s.median - s.low for _, s in timed],
                                      [s.high - s.median for _, s in timed]],
                                lw=1, ms=4, capsize=2, **line)
        if not any(r["c_MBps"] for rs in series.values() for r in rs):
            bottom.text(0.5, 0.5, "not timed (under 64 KiB)", ha="center", va="center",
                        transform=bottom.transAxes, color="0.4")
            bottom.set_yticks([])
            bottom.set_xlim(top.get_xlim())
        ymax = max(r["ratio"] for rs in series.values() for r in rs)
        for r in _peer_references(rows, f):
            if True:
                top.axhline(r["ratio"], color=st.colour[r["family"]], ls=":", lw=0.9)
                top.text(top.get_xlim()[1], r["ratio"], f" {r['key']}", fontsize=7, va="center",
                         color=st.colour[r["family"]])
                ymax = max(ymax, r["ratio"])
                if r["c_MBps"] and any(x["c_MBps"] for rs in series.values() for x in rs):
                    bottom.axhline(r["c_MBps"].median, color=st.colour[r["family"]], ls=":", lw=0.9)
        top.set_ylim(0, ymax * 1.1)
        top.set_title(f, fontsize=10)
        top.set_ylabel("compressed / original")
        top.grid(True, alpha=0.3)
        if any(r["c_MBps"] for rs in series.values() for r in rs):
            bottom.set_yscale("log")
            _log_axis(bottom.yaxis)
        for ax in (top, bottom):
            ax.xaxis.set_major_locator(MaxNLocator(integer=True))
        bottom.set_xlabel(flag)
        bottom.set_ylabel("compression MB/s (CPU, log)")
        bottom.grid(True, which="both", alpha=0.3)
        if k == 0:
            top.legend(fontsize=7)
    fig.suptitle(f"Sweep of {flag}: hollow points wrote the baseline's container (no effect); "
                 "dotted lines are the peers", fontsize=10)
    fig.tight_layout(rect=(0, 0, 1, 0.96))
    fig.savefig(path, dpi=90)
    plt.close(fig)
    return path
