"""The report's plots (PNG, matplotlib without a display), each drawn from an
analysis.view alone.

A figure is one function registered with @figure: it takes the view and the
output folder and returns [(title, PNG path)], empty when it has nothing to
show. write_all draws every registered figure in order; nothing else names
them.

    pareto     ratio against -c speed, -d speed and peak memory, a row per
               file, the front over all codecs and the front of the bitlex
               sets alone
    ratios     every codec's ratio on each file (the best 30 of a larger run)
    builds     with several builds: speed B / A of each codec with its
               interval, and which containers differ
    sweeps     per sweep (a written set with swept options): one swept
               option, the ratio and -c speed against its value; two or
               more, heatmaps of the ratio and of the -c speed over the two
               with most values (small multiples over the rest), and with
               three or more a line per combination of the others for each
               option, at most 12 lines a panel (small multiples beyond)

Every figure keeps its legend outside the panels (a band under them, at
most 12 entries), draws panels with their own scales per file, and is laid
out so that its panels cover most of it; `layout(fig)` measures that share
and finds overlapping text, and `LAYOUT` keeps it for every PNG written.
"""

import itertools
import math
import os

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.lines import Line2D  # noqa: E402
from matplotlib.patches import Patch, Rectangle  # noqa: E402
from matplotlib.ticker import FuncFormatter, LogLocator, NullFormatter  # noqa: E402

from . import analysis  # noqa: E402

FIGURES = []
LAYOUT = {}          # PNG name -> (share of the figure in panels, [overlapping texts])
MAX_LEGEND = 12
MARKERS = ["o", "s", "^", "v", "D", "P", "X", "<", ">", "h", "p", "d"]
DPI = 90


def figure(fn):
    FIGURES.append(fn)
    return fn


def write_all(v, out):
    images = []
    for fn in FIGURES:
        images += fn(v, out) or []
    return images


def _texts(fig):
    """The texts a figure draws: titles, axis labels, the tick labels of
    the ticks drawn, annotations and legends."""
    out = list(fig.texts)
    for leg in fig.legends:
        out += leg.get_texts()
    for ax in fig.axes:
        if not ax.get_visible():
            continue
        if not ax.axison:   # the legend's band
            if ax.get_legend():
                out += ax.get_legend().get_texts()
            continue
        out += [ax.title, ax._left_title, ax._right_title, ax.xaxis.label, ax.yaxis.label]
        out += ax.texts
        for axis in (ax.xaxis, ax.yaxis):
            for tick in axis._update_ticks():
                out += [t for t in (tick.label1, tick.label2) if t.get_visible()]
        if ax.get_legend():
            out += ax.get_legend().get_texts()
    return out


def layout(fig):
    """(share of the figure's area inside data panels, [(text, text)] pairs
    of drawn texts whose boxes overlap, and (text, "<clipped>") for a text
    that reaches past the figure's edge)."""
    fig.canvas.draw()
    renderer = fig.canvas.get_renderer()
    panels = [ax for ax in fig.axes if ax.get_label() != "<legend>" and ax.get_visible()
              and ax.axison]
    share = sum(ax.get_position().width * ax.get_position().height for ax in panels)
    texts = []
    for t in _texts(fig):
        if not t.get_visible() or not t.get_text().strip():
            continue
        box = t.get_window_extent(renderer)
        if box.width > 0 and box.height > 0:
            texts.append((t.get_text(), box))
    overlaps = []
    width, height = fig.canvas.get_width_height()
    for t, box in texts:
        if box.x0 < -1 or box.y0 < -1 or box.x1 > width + 1 or box.y1 > height + 1:
            overlaps.append((t, "<clipped>"))
    for (a, ba), (b, bb) in itertools.combinations(texts, 2):
        w = min(ba.x1, bb.x1) - max(ba.x0, bb.x0)
        h = min(ba.y1, bb.y1) - max(ba.y0, bb.y0)
        if w > 1.0 and h > 1.0:   # a shared pixel edge is no overlap
            overlaps.append((a, b))
    return share, overlaps


def save(fig, path):
    LAYOUT[os.path.basename(path)] = layout(fig)
    fig.savefig(path, dpi=DPI)
    plt.close(fig)
    return path


def _log_axis(axis):
    """A log axis with plain numbers at 1, 2 and 5 of each decade."""
    axis.set_major_locator(LogLocator(subs=(1, 2, 5)))
    axis.set_major_formatter(FuncFormatter(lambda v, _: f"{v:g}"))
    axis.set_minor_formatter(NullFormatter())


def _grid(nrows, ncols, panel_w, panel_h, legend=None, left=0.75, right=0.2, top=0.55,
          bottom=0.5, gap_w=0.5, gap_h=0.5):
    """A figure of nrows x ncols panels of the given size (inches), and a
    band under them for a legend of the given labels, in as few rows as the
    width allows; returns (fig, axes, legend axes or None, legend columns)."""
    w = left + ncols * panel_w + (ncols - 1) * gap_w + right
    ncol, band = 1, 0.0
    if legend:
        entries = [0.55 + 0.068 * len(x) for x in legend[:MAX_LEGEND]]
        for n in range(len(entries), 0, -1):
            rows = math.ceil(len(entries) / n)
            # Each column as wide as its widest entry (entries fill by column).
            cols = [max(entries[c * rows:(c + 1) * rows]) for c in range(n) if entries[c * rows:]]
            if sum(cols) <= w - 0.4:
                ncol = n
                break
        band = 0.12 + 0.23 * math.ceil(len(entries) / ncol)
    h = top + nrows * panel_h + (nrows - 1) * gap_h + bottom + band
    fig = plt.figure(figsize=(w, h))
    axes = []
    for i in range(nrows):
        row = []
        for j in range(ncols):
            x = (left + j * (panel_w + gap_w)) / w
            y = (h - top - (i + 1) * panel_h - i * gap_h) / h
            row.append(fig.add_axes([x, y, panel_w / w, panel_h / h]))
        axes.append(row)
    leg = None
    if legend:
        leg = fig.add_axes([0.1 / w, 0.04 / h, 1 - 0.2 / w, (band - 0.06) / h], label="<legend>")
        leg.axis("off")
    return fig, axes, leg, ncol


def _legend(leg, handles, labels, ncol):
    handles, labels = handles[:MAX_LEGEND], labels[:MAX_LEGEND]
    leg.legend(handles, labels, loc="center", ncol=ncol, fontsize=8, frameon=False,
               handlelength=1.8, columnspacing=1.2, borderaxespad=0)


def _title(fig, text):
    """The figure's title, cut to what its width holds."""
    fig.suptitle(_short(text, int(fig.get_figwidth() * 12)), fontsize=10,
                 y=1 - 0.06 / fig.get_figheight(), va="top")


def _wrap(text, width=42):
    """A label in lines of at most `width` characters, broken at spaces."""
    lines, cur = [], ""
    for word in text.split():
        if cur and len(cur) + 1 + len(word) > width:
            lines.append(cur)
            cur = word
        else:
            cur = f"{cur} {word}" if cur else word
    return "\n".join(lines + [cur])


def _short(text, n=46):
    return text if len(text) <= n else text[:n - 1] + "…"


class colours:
    """A colour per family (the program: a bitlex round, gzip, zstd, ...)."""

    def __init__(self, rows):
        fams = list(dict.fromkeys(r.family for r in rows))
        cmap = plt.get_cmap("tab10" if len(fams) <= 10 else "tab20")
        self.of = {f: cmap(i % cmap.N) for i, f in enumerate(fams)}
        self.families = fams


def _marker(r):
    if r.external:
        return "X"
    if not r.bitlex:
        return "s"
    if r.codec == analysis.BITLEX_BASELINE:
        return "*"
    if r.program == analysis.SPEED_VARIANT:
        return "D"
    return "o"


@figure
def pareto(v, out):
    files = [f for f in v.files if f in v.timed_files]
    if not files:
        return []
    col = colours(v.rows)
    axes_of = [("c", "compression MB/s (CPU, log): faster right"),
               ("d", "decompression MB/s (CPU, log): faster right"),
               ("m", "peak memory MiB (log): less left")]
    fams = col.families[:MAX_LEGEND - 5]
    labels = fams + ["bitlex-r4, the baseline", "faint: dominated", "front over all codecs",
                     "front of the bitlex sets", "hollow: no effect / external"]
    fig, axes, leg, ncol = _grid(len(files), 3, 4.8, 2.8, legend=labels, gap_w=0.45, gap_h=0.45,
                                 top=0.75, left=0.85)

    def x_of(r, tag):
        if r.external:
            return r.published_c_MBps if tag == "c" else r.published_d_MBps if tag == "d" else None
        if tag == "m":
            return r.rss / 2**20 if r.rss else None
        s = r.speed(tag)
        return s.median if s else None

    for i, f in enumerate(files):
        rs = [r for r in v.by_file[f] if r.ratio is not None and (r.timed or r.external)]
        every, own = v.fronts(f), v.fronts(f, True)
        for j, (tag, label) in enumerate(axes_of):
            ax = axes[i][j]
            ys = []
            for r in rs:
                x = x_of(r, tag)
                if x is None or x <= 0:
                    continue
                on = tag in every.get(r.key, ()) or tag in own.get(r.key, ())
                c = col.of[r.family]
                hollow = r.no_effect or r.external
                ax.plot([x], [r.ratio], ls="", marker=_marker(r), ms=9 if _marker(r) == "*" else 6,
                        color=c, markerfacecolor="none" if hollow else c, markeredgecolor=c,
                        alpha=1.0 if (on or not r.bitlex) else 0.3, zorder=3 if on else 2)
                ys.append(r.ratio)
            for front, style in ((every, dict(color="0.15", lw=1.1, ls="-")),
                                 (own, dict(color="tab:red", lw=1.1, ls="--"))):
                pts = sorted(((x_of(r, tag), r.ratio) for r in rs if tag in front.get(r.key, ())
                              and not r.external and x_of(r, tag)),
                             key=lambda p: (p[0] if tag == "m" else -p[0]))
                if len(pts) > 1:
                    ax.step([p[0] for p in pts], [p[1] for p in pts], where="post", alpha=0.8,
                            zorder=1, **style)
            ax.set_xscale("log")
            _log_axis(ax.xaxis)
            ax.set_ylim(0, max(ys + [0.01]) * 1.08)
            if i == 0:
                ax.set_title(label, fontsize=9)
            if j == 0:
                ax.set_ylabel(f"{f}\ncompressed / original", fontsize=8)
            ax.tick_params(labelsize=7)
            ax.grid(True, which="both", alpha=0.3)
    handles = [Patch(color=col.of[fm]) for fm in fams]
    handles += [Line2D([], [], ls="", marker="*", ms=9, color="0.3"),
                Line2D([], [], ls="", marker="o", color="0.3", alpha=0.3),
                Line2D([], [], color="0.15", lw=1.1), Line2D([], [], color="tab:red", lw=1.1, ls="--"),
                Line2D([], [], ls="", marker="o", color="0.3", markerfacecolor="none")]
    _legend(leg, handles, labels, ncol)
    _title(fig, "Ratio against speed and memory, a row per file; solid points are on a front")
    return [("Ratio against compression speed, decompression speed and peak memory",
             save(fig, os.path.join(out, "pareto.png")))]


RATIOS_SHOWN = 30


@figure
def ratios(v, out):
    """One panel: a row per codec (best total first), a dot per file."""
    files = [f for f in v.nonempty]
    if not files:
        return []
    rank = [e for e in v.ranking() if e["row"].program != analysis.SPEED_VARIANT
            and any(v.row(f, e["key"]) is not None and v.row(f, e["key"]).ratio is not None
                    for f in files)]
    keep = {e["key"] for e in rank[:RATIOS_SHOWN]}
    for e in rank:   # the baselines and peers always
        if not e["row"].bitlex or e["row"].codec == analysis.BITLEX_BASELINE:
            keep.add(e["key"])
    shown = [e for e in rank if e["key"] in keep][::-1]
    n = len(shown)
    names = [_wrap(e["key"] + (" (external)" if e["external"] else "")) for e in shown]
    label_w = 0.05 * max(len(x) for nm in names for x in nm.split("\n")) + 0.3
    labels = files[:MAX_LEGEND - 1] + ["Σ compressed / Σ original"]
    fig, axes, leg, ncol = _grid(1, 1, 13.0, 0.3 * n + 0.3, legend=labels, top=0.4, left=label_w)
    ax = axes[0][0]
    cmap = plt.get_cmap("tab10")
    for k, f in enumerate(files[:MAX_LEGEND - 1]):
        xs, ys = [], []
        for i, e in enumerate(shown):
            r = v.row(f, e["key"])
            if r is not None and r.ratio is not None:
                xs.append(r.ratio)
                ys.append(i)
        ax.plot(xs, ys, ls="", marker=MARKERS[k % len(MARKERS)], ms=5, color=cmap(k % 10), label=f)
    totals = [(i, e["total"]) for i, e in enumerate(shown) if e["total"] is not None]
    ax.plot([t for _, t in totals], [i for i, _ in totals], ls="", marker="|", ms=14, mew=2,
            color="black", label="Σ compressed / Σ original")
    ax.set_yticks(range(n))
    ax.set_yticklabels(names, fontsize=6.5, linespacing=0.95)
    ax.set_ylim(-0.7, n - 0.3)
    for e in shown:
        if e["row"].codec in (analysis.BITLEX_BASELINE, analysis.PEER_BASELINE) and e["total"]:
            ax.axvline(e["total"], color="0.4", ls="--", lw=0.8)
    ax.set_xlim(0, max(x.ratio for f in files for x in v.by_file[f] if x.ratio is not None) * 1.05)
    ax.set_xlabel("compressed / original (smaller is better); dashed: the baselines' Σ", fontsize=8)
    ax.tick_params(axis="x", labelsize=7)
    ax.grid(True, axis="x", alpha=0.3)
    title = "Ratio of every codec on each file, best Σ first"
    if len(rank) > len(shown):
        title += f" (the best {RATIOS_SHOWN} of {len(rank)} and the baselines; all in results.md)"
    ax.set_title(title, fontsize=9)
    h, lb = ax.get_legend_handles_labels()
    _legend(leg, h, lb, ncol)
    return [("Ratio of every codec on each file", save(fig, os.path.join(out, "ratios.png")))]


@figure
def builds(v, out):
    sides = v.builds_side_by_side()
    if not sides or not v.timed_files:
        return []
    images = []
    labels = ["compression", "decompression", "hollow: within noise", "square: containers differ",
              f"grey: within {v.judge.min_effect * 100:.0f} %"]
    for other, first, items in sides:
        codecs = list(dict.fromkeys(c for _, c, _, _, _, _ in items))
        files = [f for f in v.timed_files]
        names = [_wrap(c) for c in codecs]
        label_w = 0.05 * max(len(x) for nm in names for x in nm.split("\n")) + 0.3
        fig, axes, leg, ncol = _grid(1, len(files), 2.8, 0.36 * len(codecs) + 0.3, legend=labels,
                                     top=0.6, left=label_w, gap_w=0.25)
        for j, f in enumerate(files):
            ax = axes[0][j]
            ax.axvspan(1 - v.judge.min_effect, 1 + v.judge.min_effect, color="0.9", zorder=0)
            ax.axvline(1, color="0.3", lw=0.8)
            for i, c in enumerate(codecs):
                it = next((x for x in items if x[0] == f and x[1] == c), None)
                if not it:
                    continue
                _, _, same, verdicts, _, _ = it
                for k, (side, colour) in enumerate((("c", "tab:blue"), ("d", "tab:orange"))):
                    x = verdicts.get(side)
                    if not x:
                        continue
                    y = i + (k - 0.5) * 0.3
                    ax.errorbar([x.ratio], [y], xerr=[[x.ratio - x.low], [x.high - x.ratio]],
                                ls="", marker="o" if same else "s", ms=5, color=colour,
                                markerfacecolor=colour if x.claimed else "none", capsize=2, lw=1)
            ax.set_yticks(range(len(codecs)))
            ax.set_yticklabels(names if j == 0 else [], fontsize=6.5, linespacing=0.95)
            ax.set_ylim(-0.7, len(codecs) - 0.3)
            ax.set_xscale("log")
            _log_axis(ax.xaxis)
            ax.tick_params(axis="x", labelsize=7)
            ax.set_xlabel(f"speed {other} / {first}", fontsize=8)
            ax.set_title(f, fontsize=9)
            ax.grid(True, axis="x", which="both", alpha=0.3)
        handles = [Line2D([], [], ls="", marker="o", color="tab:blue"),
                   Line2D([], [], ls="", marker="o", color="tab:orange"),
                   Line2D([], [], ls="", marker="o", color="0.3", markerfacecolor="none"),
                   Line2D([], [], ls="", marker="s", color="0.3"), Patch(color="0.9")]
        _legend(leg, handles, labels, ncol)
        _title(fig, f"Builds {other} against {first}: the speed ratio with its interval")
        name = "builds.png" if len(sides) == 1 else f"builds_{other}.png"
        images.append((f"Builds {other} against {first}", save(fig, os.path.join(out, name))))
    return images


def _value_axis(ax, values):
    """An option's values as the x axis: a log axis for powers spread over
    three octaves or more (-L 32..256), each value a tick."""
    if min(values) > 0 and max(values) / min(values) >= 8:
        ax.set_xscale("log", base=2)
        ax.xaxis.set_minor_formatter(NullFormatter())
        ax.xaxis.set_minor_locator(matplotlib.ticker.NullLocator())
    ax.set_xticks(values)
    ax.set_xticklabels([str(x) for x in values])


def _sweep_name(g, i, what):
    return f"sweep{i + 1}_{what}.png"


def _combos(g, flags):
    return list(itertools.product(*[g["values"][fl] for fl in flags])) if flags else [()]


def _rows_at(g, f, fixed):
    """The rows of a sweep on file f whose swept values are `fixed`."""
    return [r for rs in g["sets"].values() for r in rs
            if r.file == f and all(r.swept.get(fl) == val for fl, val in fixed.items())]


def _heatmaps(v, g, i, out, what):
    """Heatmaps of the ratio (what="ratio") or -c MB/s ("speed") over the
    two swept options with most values, one column per file and a row per
    combination of the other swept options."""
    flags = sorted(g["flags"], key=lambda fl: -len(g["values"][fl]))
    fx, fy, rest = flags[0], flags[1], flags[2:]
    combos = _combos(g, rest)
    files = [f for f in (v.nonempty if what == "ratio" else v.timed_files)]
    if not files or len(combos) > 8:
        return []
    nx, ny = len(g["values"][fx]), len(g["values"][fy])
    fig, axes, _, _ = _grid(len(combos), len(files), max(3.2, nx * 0.6), max(1.8, ny * 0.5),
                            top=0.7, gap_w=0.3, gap_h=0.35, left=0.85)
    for j, f in enumerate(files):
        grids = []
        for combo in combos:
            z = [[math.nan] * nx for _ in range(ny)]
            for r in _rows_at(g, f, dict(zip(rest, combo))):
                x, y = g["values"][fx].index(r.swept[fx]), g["values"][fy].index(r.swept[fy])
                if what == "ratio":
                    z[y][x] = r.ratio if r.ratio is not None else math.nan
                else:
                    s = r.speed("c")
                    z[y][x] = s.median if s else math.nan
            grids.append(z)
        vals = [x for z in grids for rw in z for x in rw if x == x]
        if not vals:
            continue
        lo, hi = min(vals), max(vals)
        best = min(vals) if what == "ratio" else max(vals)
        cmap = plt.get_cmap("viridis_r" if what == "ratio" else "viridis")
        for k, (combo, z) in enumerate(zip(combos, grids)):
            ax = axes[k][j]
            ax.imshow(z, cmap=cmap, vmin=lo, vmax=hi if hi > lo else lo + 1e-9, aspect="auto",
                      origin="lower")
            for y in range(ny):
                for x in range(nx):
                    val = z[y][x]
                    if val != val:
                        continue
                    t = (val - lo) / (hi - lo) if hi > lo else 0.5
                    dark = t > 0.6 if what == "ratio" else t < 0.4
                    text = f"{val:.3f}" if what == "ratio" else (f"{val:.2g}" if val < 10 else f"{val:.0f}")
                    ax.text(x, y, text, ha="center", va="center", fontsize=6.5,
                            color="white" if dark else "black")
                    if val == best:
                        ax.add_patch(Rectangle((x - 0.46, y - 0.46), 0.92, 0.92, fill=False, lw=2,
                                               edgecolor="red"))
            ax.set_xticks(range(nx))
            ax.set_xticklabels([str(x) for x in g["values"][fx]] if k == len(combos) - 1 else [],
                               fontsize=7)
            ax.set_yticks(range(ny))
            ax.set_yticklabels([str(y) for y in g["values"][fy]] if j == 0 else [], fontsize=7)
            ax.tick_params(length=2)
            if k == len(combos) - 1:
                ax.set_xlabel(fx, fontsize=8)
            if j == 0:
                where = " ".join(f"{fl} {val}" for fl, val in zip(rest, combo))
                ax.set_ylabel(f"{where}\n{fy}" if where else fy, fontsize=8)
            if k == 0:
                ax.set_title(f, fontsize=9)
    kind = ("compressed / original (brighter: smaller; red box: the best)" if what == "ratio" else
            "-c MB/s, CPU median (brighter: faster; red box: the fastest)")
    _title(fig, f"Sweep '{g['text']}': {kind}")
    name = _sweep_name(g, i, "heatmap" if what == "ratio" else "speed")
    return [(f"Sweep '{g['text']}': {'ratio' if what == 'ratio' else '-c speed'} heatmaps",
             save(fig, os.path.join(out, name)))]


def _split(g, flag):
    """The other swept options of a line plot of `flag`: those that split
    it into small multiples and those that make its lines (at most
    MAX_LEGEND lines)."""
    others = [fl for fl in g["flags"] if fl != flag]
    split = []
    lines = list(others)
    while len(_combos(g, lines)) > MAX_LEGEND and lines:
        # Split by the option with fewest values: the most lines stay.
        lines.sort(key=lambda fl: len(g["values"][fl]))
        split.append(lines.pop(0))
    return split, lines


def _line_styles(g, lines):
    """A style per combination of the line options, and the legend: with
    two options, a colour per value of the one with more values and a
    marker per value of the other (so the legend lists values, not
    combinations)."""
    combos = _combos(g, lines)
    if len(lines) == 2:
        a, b = sorted(lines, key=lambda fl: -len(g["values"][fl]))
        va, vb = g["values"][a], g["values"][b]
        if len(va) + len(vb) <= MAX_LEGEND:
            cmap = plt.get_cmap("viridis")
            col = {x: cmap(0.85 * k / max(1, len(va) - 1)) for k, x in enumerate(va)}
            mk = {x: MARKERS[k % len(MARKERS)] for k, x in enumerate(vb)}
            ls = {x: ["-", "--", ":", "-."][k % 4] for k, x in enumerate(vb)}
            styles = {}
            for combo in combos:
                d = dict(zip(lines, combo))
                styles[combo] = dict(color=col[d[a]], marker=mk[d[b]], ls=ls[d[b]])
            handles = [Line2D([], [], color=col[x], lw=2) for x in va] + \
                [Line2D([], [], color="0.3", marker=mk[x], ls=ls[x]) for x in vb]
            labels = [f"{a} {x}" for x in va] + [f"{b} {x}" for x in vb]
            return styles, handles, labels
    cmap = plt.get_cmap("tab10" if len(combos) <= 10 else "tab20")
    styles = {combo: dict(color=cmap(k % cmap.N), marker=MARKERS[k % len(MARKERS)], ls="-")
              for k, combo in enumerate(combos)}
    handles = [Line2D([], [], **styles[c]) for c in combos]
    labels = [" ".join(f"{fl} {val}" for fl, val in zip(lines, c)) or g["program"] for c in combos]
    return styles, handles, labels


def _lines(v, g, i, flag, out):
    split, lines = _split(g, flag)
    rows = _combos(g, split)
    if len(rows) > 8:
        return []
    styles, handles, labels = _line_styles(g, lines)
    labels = labels[:MAX_LEGEND - 1] + ["each peer family's best level"]
    handles = handles[:MAX_LEGEND - 1] + [Line2D([], [], color="0.5", ls=":")]
    files = v.nonempty
    timed = len(g["flags"]) == 1 and bool(v.timed_files)
    nrows = len(rows) * (2 if timed else 1)
    fig, axes, leg, ncol = _grid(nrows, len(files), 4.8, 3.4 if nrows == 1 else 2.4, legend=labels,
                                 top=0.65, gap_w=0.45, gap_h=0.45, left=0.85)
    xs_all = g["values"][flag]
    for j, f in enumerate(files):
        bestpeer = {}
        for r in v.by_file[f]:
            if not r.bitlex and not r.external and r.ratio is not None:
                if r.family not in bestpeer or r.ratio < bestpeer[r.family].ratio:
                    bestpeer[r.family] = r
        for k, combo in enumerate(rows):
            ax = axes[k * (2 if timed else 1)][j]
            sax = axes[k * 2 + 1][j] if timed else None
            ys = []
            for lc in _combos(g, lines):
                fixed = dict(zip(split, combo))
                fixed.update(zip(lines, lc))
                pts = sorted((r.swept[flag], r) for r in _rows_at(g, f, fixed) if r.ratio is not None)
                if not pts:
                    continue
                st = styles[lc]
                ax.plot([x for x, _ in pts], [r.ratio for _, r in pts], lw=1, ms=4, **st)
                ys += [r.ratio for _, r in pts]
                if sax is not None and f in v.timed_files:
                    sp = [(x, r.speed("c")) for x, r in pts if r.speed("c")]
                    if sp:
                        sax.errorbar([x for x, _ in sp], [s.median for _, s in sp],
                                     yerr=[[s.median - s.low for _, s in sp], [s.high - s.median for _, s in sp]],
                                     lw=1, ms=4, capsize=2, **st)
            if ys:
                lo, hi = min(ys), max(ys)
                for r in bestpeer.values():
                    if lo - (hi - lo) <= r.ratio <= hi + (hi - lo):   # close enough to read
                        ax.axhline(r.ratio, color="0.5", ls=":", lw=0.9)
                        lo, hi = min(lo, r.ratio), max(hi, r.ratio)
                pad = (hi - lo) * 0.08 or 0.01
                ax.set_ylim(lo - pad, hi + pad)
            _value_axis(ax, xs_all)
            ax.tick_params(labelsize=7)
            if k == 0:
                ax.set_title(f, fontsize=9)
            if j == 0:
                where = " ".join(f"{fl} {val}" for fl, val in zip(split, combo))
                ax.set_ylabel(f"{where}\ncompressed / original" if where else "compressed / original",
                              fontsize=8)
            ax.grid(True, alpha=0.3)
            if sax is not None and f not in v.timed_files:
                sax.text(0.5, 0.5, "not timed (under 64 KiB)", ha="center", va="center",
                         transform=sax.transAxes, color="0.4", fontsize=8)
                sax.set_yticks([])
                _value_axis(sax, xs_all)
            elif sax is not None:
                sax.set_yscale("log")
                _log_axis(sax.yaxis)
                _value_axis(sax, xs_all)
                sax.tick_params(labelsize=7)
                sax.grid(True, which="both", alpha=0.3)
                if j == 0:
                    sax.set_ylabel("-c MB/s (CPU, log)", fontsize=8)
            last = sax if sax is not None else ax
            if k == len(rows) - 1:
                last.set_xlabel(flag, fontsize=8)
    _legend(leg, handles, labels, ncol)
    _title(fig, f"Sweep '{g['text']}': the ratio against {flag}")
    name = _sweep_name(g, i, flag.lstrip("-").replace("/", "_"))
    return [(f"Sweep '{g['text']}': the ratio against {flag}", save(fig, os.path.join(out, name)))]


@figure
def sweeps(v, out):
    images = []
    for i, g in enumerate(v.sweeps()):
        if len(g["flags"]) == 1:
            images += _lines(v, g, i, g["flags"][0], out)
            continue
        images += _heatmaps(v, g, i, out, "ratio")
        if v.timed_files:
            images += _heatmaps(v, g, i, out, "speed")
        if len(g["flags"]) >= 3:
            for flag in g["flags"]:
                images += _lines(v, g, i, flag, out)
    return images
