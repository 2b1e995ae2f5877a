"""The answers drawn from the rows of a comparison: figures per row, the
baselines, the parent of each option set, the ranking, the Pareto fronts
and the summary's sentences.

A row is a dict for one codec on one file (tools/compare builds them):
sizes, the container's digest, the timing samples (lists of CPU seconds,
wall seconds and peak RSS bytes for -c and -d, empty when the file is too
small to time), the --bench report and the provenance. `figures(row)` adds
what is computed from them: ratio and bits per byte (None for an empty
file), and spreads of MB/s and peak memory.

An option set's parent is the largest other set of the same build whose
options it contains (`--huff` counts as no option, being the default): the
set without the feature that this one adds. The bitlex baseline (round 4's
defaults) is the parent of a set that contains no other.
"""

import collections

from . import stats

MIN_TIMED_BYTES = 64 * 1024
BITLEX_BASELINE = "bitlex-r4"
PEER_BASELINE = "gzip -6"


def figures(row):
    n = row["input_bytes"]
    row["ratio"] = row["output_bytes"] / n if n else None
    row["bits_per_byte"] = 8 * row["output_bytes"] / n if n else None
    mb = n / 1e6
    for side in ("c", "d"):
        cpu = stats.spread.of(row[f"{side}_cpu"])
        row[f"{side}_MBps"] = cpu.scaled(lambda t: mb / t if t > 0 else float("inf")) if cpu else None
        row[f"{side}_rss"] = stats.spread.of(row[f"{side}_peak_rss"])
    return row


def option_pairs(options):
    """An option list as a set of (option, value) pairs, the default entropy
    stage left out."""
    pairs, i = set(), 0
    while i < len(options):
        o = options[i]
        if i + 1 < len(options) and not options[i + 1].startswith("-"):
            pairs.add((o, options[i + 1]))
            i += 2
            continue
        if o != "--huff":
            pairs.add((o, None))
        i += 1
    return frozenset(pairs)


def pairs_text(pairs):
    return " ".join(o if v is None else f"{o} {v}" for o, v in sorted(pairs)) or "defaults"


ENTROPY = {"--ans", "--legacy"}


def _stage(pairs):
    return next((o for o, v in pairs if o in ENTROPY), None)


def parents(rows):
    """{(build, codec name): (parent codec name, the options it adds)} for
    the bitlex codecs, r4f left out (it is round 4's speed variant). A
    parent has the same entropy stage; a set that only changes the stage
    has the baseline for parent."""
    sets = collections.OrderedDict()
    for r in rows:
        if r["bitlex"] and r["program"] != "bitlex-r4f":
            sets[(r["build"], r["name"])] = option_pairs(r["option_list"])
    out = {}
    for (build, name), own in sets.items():
        if name == BITLEX_BASELINE:
            continue
        best, best_pairs = BITLEX_BASELINE, frozenset()
        for (b2, n2), other in sets.items():
            if (b2 == build and n2 != name and other < own and _stage(other) == _stage(own)
                    and len(other) > len(best_pairs)):
                best, best_pairs = n2, other
        out[(build, name)] = (best, own - best_pairs)
    return out


def by_file(rows):
    files = collections.OrderedDict()
    for r in rows:
        files.setdefault(r["file"], []).append(r)
    return files


def find(rows, build, name):
    return next((r for r in rows if r["build"] == build and r["name"] == name), None)


def baseline_of(rows_of_file, row):
    """The bitlex baseline row of the row's build on the same file."""
    return find(rows_of_file, row["build"], BITLEX_BASELINE) if row["bitlex"] else \
        find(rows_of_file, "", PEER_BASELINE)


def fronts(rows_of_file):
    """{key: set of "c", "d", "m"}: on the Pareto front of the ratio against
    compression speed, decompression speed, peak memory (timed rows only)."""
    timed = [r for r in rows_of_file if r["ratio"] is not None and r["c_MBps"]]
    out = {r["key"]: set() for r in rows_of_file}
    for tag, gain in (("c", lambda r: r["c_MBps"].median), ("d", lambda r: r["d_MBps"].median),
                      ("m", lambda r: -max(r["c_rss"].median, r["d_rss"].median))):
        for k in stats.pareto({r["key"]: (r["ratio"], gain(r)) for r in timed}):
            out[k].add(tag)
    return out


def ranking(rows):
    """One entry per codec over all files, best geometric-mean ratio first."""
    per = collections.OrderedDict()
    for r in rows:
        per.setdefault(r["key"], []).append(r)
    out = []
    for key, rs in per.items():
        ratios = [r["ratio"] for r in rs if r["ratio"] is not None]
        out.append({
            "key": key, "row": rs[0], "files": len(ratios),
            "ratio": stats.geomean(ratios),
            "c_MBps": stats.geomean([r["c_MBps"].median for r in rs if r["c_MBps"]]),
            "d_MBps": stats.geomean([r["d_MBps"].median for r in rs if r["d_MBps"]]),
            "rss": max([max(r["c_rss"].high, r["d_rss"].high) for r in rs if r["c_rss"]] or [0]) or None,
            "no_effect": bool(rs) and all(r["no_effect"] for r in rs),
        })
    out.sort(key=lambda e: (e["ratio"] is None, e["ratio"] or 0))
    return out


def _pct(x):
    return f"{x * 100:+.0f} %"


def _cost(new, old, side):
    """A speed change in words: "-35 %" or "within noise"."""
    a, b = new[f"{side}_MBps"], old[f"{side}_MBps"]
    if not a or not b:
        return None
    if not stats.beyond_noise(a, b):
        return "within noise"
    return _pct(stats.change(a.median, b.median))


def _median_pct(values):
    values = [v for v in values if v is not None]
    if not values:
        return None
    values.sort()
    return values[len(values) // 2]


def feature_lines(rows):
    """Per bitlex option set: what it changed against its parent, per file,
    and what it costs."""
    files = by_file(rows)
    lines = []
    for (build, name), (parent, added) in parents(rows).items():
        moved, same, costs = [], [], {"c": [], "d": [], "m": []}
        noisy = {"c": 0, "d": 0}
        for f, rs in files.items():
            a, b = find(rs, build, name), find(rs, build, parent)
            if not a or not b or a["ratio"] is None:
                continue
            if a["digest"] == b["digest"]:
                same.append(f)
            else:
                d = a["ratio"] - b["ratio"]
                moved.append((f, d, b["ratio"], a["ratio"]))
            for side in ("c", "d"):
                if a[f"{side}_MBps"] and b[f"{side}_MBps"]:
                    if stats.beyond_noise(a[f"{side}_MBps"], b[f"{side}_MBps"]):
                        costs[side].append(stats.change(a[f"{side}_MBps"].median, b[f"{side}_MBps"].median))
                    else:
                        noisy[side] += 1
            if a["c_rss"] and b["c_rss"]:
                costs["m"].append(max(a["c_rss"].median, a["d_rss"].median) /
                                  max(b["c_rss"].median, b["d_rss"].median))
        who = f"{build}: {name}" if build else name
        text = f"{who} adds {pairs_text(added)} to {parent}: "
        big = [m for m in moved if abs(m[1]) >= 0.005]
        if big:
            text += "ratio " + ", ".join(f"{f} {old:.4f} → {new:.4f} ({d:+.4f})" for f, d, old, new in big)
            small = len(moved) - len(big)
            if small:
                text += f"; by less than 0.005 on {small} other file{'s' if small > 1 else ''}"
        elif moved:
            text += (f"ratio moved by less than 0.005 on every file (at most "
                     f"{max(abs(m[1]) for m in moved):.4f})")
        else:
            text += "no effect: the same container as its parent on every file"
        if same and moved:
            text += f"; no effect on {', '.join(same)}"
        parts = []
        for side, what in (("c", "compression"), ("d", "decompression")):
            if costs[side] or noisy[side]:
                if costs[side]:
                    parts.append(f"{what} speed {_pct(_median_pct(costs[side]))} (median over "
                                 f"{len(costs[side])} file{'s' if len(costs[side]) > 1 else ''}"
                                 + (f", within noise on {noisy[side]}" if noisy[side] else "") + ")")
                else:
                    parts.append(f"{what} speed within noise")
        if costs["m"]:
            parts.append(f"peak memory {_median_pct(costs['m']):.2f}×")
        if parts:
            text += ". Cost: " + ", ".join(parts)
        lines.append(text + ".")
    return lines


def summary(rows, skipped, runs):
    """The summary's sentences, from the data alone: each a text, or a
    (text, [texts]) pair for a list under a heading."""
    out = []
    files = by_file(rows)
    rank = [e for e in ranking(rows) if e["ratio"] is not None]
    nonempty = [f for f, rs in files.items() if rs[0]["input_bytes"]]
    if rank:
        best = rank[0]
        bitlex = [e for e in rank if e["row"]["bitlex"]]
        text = (f"Best ratio over the {len(nonempty)} non-empty file(s) (geometric mean): "
                f"{best['key']} ({best['ratio']:.4f})")
        if bitlex and bitlex[0] is not best:
            text += f"; best bitlex set: {bitlex[0]['key']} ({bitlex[0]['ratio']:.4f})"
        base = next((e for e in rank if e["row"]["bitlex"] and e["row"]["name"] == BITLEX_BASELINE), None)
        gz = next((e for e in rank if e["key"] == PEER_BASELINE), None)
        if base and bitlex and bitlex[0] is not base:
            text += (f", {stats.change(bitlex[0]['ratio'], base['ratio']) * 100:+.1f} % against "
                     f"the baseline {base['key']} ({base['ratio']:.4f})")
        if gz:
            text += f"; {gz['key']}: {gz['ratio']:.4f}"
        out.append(text + ".")
    per = []
    for f, rs in files.items():
        rs = [r for r in rs if r["ratio"] is not None]
        if not rs:
            per.append(f"{f}: n/a (empty)")
            continue
        b = min(rs, key=lambda r: r["ratio"])
        bb = [r for r in rs if r["bitlex"]]
        text = f"{f}: {b['key']} {b['ratio']:.4f}"
        if bb:
            bx = min(bb, key=lambda r: r["ratio"])
            if bx is not b:
                text += f" (bitlex: {bx['key']} {bx['ratio']:.4f})"
        per.append(text)
    if per:
        out.append("Best per file: " + "; ".join(per) + ".")
    features = feature_lines(rows)
    if features:
        out.append(("What each option set changed against the set it extends (its parent), "
                    "and what it costs:", features))
    noeffect = collections.defaultdict(list)
    for r in rows:
        if r["no_effect"]:
            noeffect[r["key"]].append(r["file"])
    if noeffect:
        out.append("No effect (the baseline's container): " + "; ".join(
            f"{k} on {', '.join(v) if len(v) < len(files) else 'every file'}" for k, v in noeffect.items()) + ".")
    c_spreads = [(r["c_MBps"].high - r["c_MBps"].low) / r["c_MBps"].median
                 for r in rows if r["c_MBps"] and r["c_MBps"].median]
    if runs < 2:
        out.append("One run of each command: no spread to judge by, so every speed difference "
                   "counts as within noise.")
    elif c_spreads:
        c_spreads.sort()
        out.append(f"Speeds are medians of {runs} runs; a command's runs spread by a median "
                   f"{c_spreads[len(c_spreads) // 2] * 100:.0f} % of its median compression speed "
                   f"(at most {c_spreads[-1] * 100:.0f} %); a difference within that is shown as "
                   "\"within noise\".")
    untimed = [f for f, rs in files.items() if rs[0]["input_bytes"] < MIN_TIMED_BYTES]
    if untimed:
        out.append(f"No speed for {', '.join(untimed)}: under 64 KiB, a run there measures the "
                   "start of a process.")
    for s in skipped:
        out.append(f"Skipped: {s}.")
    return out
