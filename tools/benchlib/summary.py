"""The summary's sentences, written from an analysis.view alone: at most
SUMMARY_LINES lines whatever the number of sets, the details left to
results.md.

    summary(v)        the items: each a text, or (heading, [texts])
    summary_text(x)   summary.txt and the top of results.md
    feature_lines(v)  the shipped grid: each set against its parent
"""

import collections
import math

from . import stats
from .analysis import (BITLEX_BASELINE, MIN_TIMED_BYTES, PEER_BASELINE, SIDES, SPEED_VARIANT,
                       _plural, pairs_text, total)

SUMMARY_LINES = 30


def _pcts(values):
    values = sorted(values)
    if len(values) == 1:
        return f"{values[0]:+.0f} %"
    return f"{values[0]:+.0f} % to {values[-1]:+.0f} %"


def _cost(v, key, other, side, what):
    """What a set's speed did against another, per file and over every
    file, in a few words."""
    words = collections.defaultdict(list)
    for f in v.timed_files:
        a, b = v.row(f, key), v.row(f, other)
        x = v.vs(a, b, side)
        if x:
            words[x.word].append((f, x.pct))
    if not words:
        return None
    parts = []
    for word in ("faster", "slower"):
        if words[word]:
            files = words[word]
            if len(files) == len(v.timed_files) and len(files) > 1:
                parts.append(f"{word} on every file ({_pcts([p for _, p in files])})")
            else:
                parts.append(f"{word} on " + ", ".join(f"{f} {p:+.0f} %" for f, p in files))
    if words["within noise"]:
        n = len(words["within noise"])
        parts.append("within noise on " + ("every file" if n == len(v.timed_files) and n > 1
                                           else ", ".join(f for f, _ in words["within noise"])))
    agg = v.vs_all(key, other, side)
    text = f"{what} " + "; ".join(parts)
    if agg and len(v.timed_files) > 1:
        text += f"; over all {len(v.timed_files)} files {agg.text()}"
    return text


def _ratio_moves(v, key, other):
    moved, same = [], []
    for f in v.nonempty:
        a, b = v.row(f, key), v.row(f, other)
        if not a or not b or a.ratio is None or b.ratio is None:
            continue
        if a.sha256 and a.sha256 == b.sha256:
            same.append(f)
        else:
            moved.append((f, a.ratio - b.ratio, b.ratio, a.ratio))
    return moved, same


def feature_lines(v):
    """The shipped grid: per set, what it changed against its parent and
    what it costs."""
    lines = []
    for (build, name), (parent, added) in v.parents.items():
        key = f"{build}: {name}" if build else name
        pkey = f"{build}: {parent}" if build else parent
        moved, same = _ratio_moves(v, key, pkey)
        text = f"{key} adds {pairs_text(added)} to {parent}: "
        big = [m for m in moved if abs(m[1]) >= 0.005]
        if big:
            text += "ratio " + ", ".join(f"{f} {old:.4f} → {new:.4f} ({d:+.4f})" for f, d, old, new in big)
            small = len(moved) - len(big)
            if small:
                text += f"; by less than 0.005 on {_plural(small, 'other file')}"
        elif moved:
            text += (f"ratio moved by less than 0.005 on every file (at most "
                     f"{max(abs(m[1]) for m in moved):.4f})")
        else:
            text += "no effect: the same container as its parent on every file"
        if same and moved:
            text += f"; no effect on {', '.join(same)}"
        rows = [r for r in v.rows_of(key) if r.input_bytes]
        twins = set.intersection(*(set(r.same_container_as) for r in rows)) - {pkey} if rows else set()
        if twins:
            text += f"; the containers of {', '.join(sorted(twins))} on every file"
        ta, tb = total(v.rows_of(key)), total(v.rows_of(pkey))
        if ta is not None and tb is not None and moved:
            text += f"; Σ {tb:.4f} → {ta:.4f}"
        costs = [c for c in (_cost(v, key, pkey, s, w) for s, w in SIDES) if c]
        rss = [(v.row(f, key).rss, v.row(f, pkey).rss) for f in v.timed_files
               if v.row(f, key) and v.row(f, pkey) and v.row(f, key).rss and v.row(f, pkey).rss]
        if rss:
            costs.append(f"peak memory {stats.geomean([a / b for a, b in rss]):.2f}×")
        if costs:
            text += ". Cost: " + ". ".join(costs)
        lines.append(text + ".")
    return lines


def _set_label(r, group):
    """A sweep's set by its swept values: "-w 12 --lit 8"."""
    return " ".join(f"{fl} {r.swept[fl]}" for fl in group["flags"])


def sweep_lines(v, g):
    """A sweep in a few lines: its best setting over all files and per
    file, the effect of each swept option, and the sets against the
    baseline."""
    n = len(g["sets"])
    who = f"{g['build']}: " if g["build"] else ""
    head = f"Sweep {who}'{g['text']}' ({_plural(n, 'set')} on {', '.join(g['programs'])})"
    base = v.rows_of(f"{g['build']}: {BITLEX_BASELINE}" if g["build"] else BITLEX_BASELINE)
    tb = total(base)
    if not g["best"]:
        return head + ": no set ran on every file.", []
    best = g["sets"][g["best"]][0]
    tbest = g["totals"][g["best"]]
    head += f": best over all files {_set_label(best, g)} (Σ {tbest:.4f}"
    if tb:
        head += f", {stats.change(tbest, tb) * 100:+.1f} % against the baseline {BITLEX_BASELINE} {tb:.4f}"
    head += ")"
    if g["best_per_file"]:
        head += "; best per file: " + "; ".join(
            f"{f} {_set_label(r, g)} ({r.ratio:.4f})" for f, r in g["best_per_file"].items())
    items = []
    effects = []
    for flag, line in g["effects"]:
        ts = [t for _, t, _ in line if t is not None]
        if len(ts) < 2:
            continue
        lo, hi = min(ts), max(ts)
        at = min(line, key=lambda x: x[1] if x[1] is not None else math.inf)[0]
        effects.append(f"{flag} {line[0][0]}..{line[-1][0]}: Σ {hi:.4f} to {lo:.4f} "
                       f"(moves {hi - lo:.4f}, {(hi / lo - 1) * 100:.1f} %), best {at}")
    if effects:
        items.append("Effect of each swept option, the others at the best: " + "; ".join(effects) + ".")
    if v.timed_files:
        parts = []
        for side, what in SIDES:
            count = collections.Counter()
            for key in g["sets"]:
                x = v.vs_all(key, base[0].key if base else "", side)
                if x:
                    count[x.word] += 1
            if count:
                parts.append(f"{what} " + ", ".join(f"{word} in {count[word]}" for word in
                                                    ("faster", "slower", "within noise") if count[word]))
            bx = v.vs_all(g["best"], base[0].key if base else "", side)
            if bx:
                parts[-1] += f" (the best set: {bx.text()})"
        if parts:
            items.append(f"Speed against the baseline {BITLEX_BASELINE} over all files: "
                         + "; ".join(parts) + ".")
    return head + ".", items


def build_lines(v):
    out = []
    for other, first, items in v.builds_side_by_side():
        n = len(items)
        differ = [(f, c) for f, c, same, _, _, _ in items if not same]
        text = f"Builds {other} against {first}: "
        if not differ:
            text += f"all {n} containers identical"
        else:
            text += (f"{len(differ)} of {n} containers differ ("
                     + ", ".join(f"{c} on {f}" for f, c in differ[:6])
                     + (f", {len(differ) - 6} more" if len(differ) > 6 else "") + ")")
        claims = []
        for f, c, _, verdicts, _, _ in items:
            for side, what in SIDES:
                x = verdicts[side]
                if x and x.claimed:
                    claims.append(f"{c} on {f} {what} {x.text()}")
        overall = [(what, v.verdicts.get(("builds", other, first, side))) for side, what in SIDES]
        overall = [(w, x) for w, x in overall if x]
        if not claims and overall:
            text += "; speeds within noise (" + ", ".join(f"{w} {x.text()}" for w, x in overall) + ")"
        elif claims:
            text += f"; {other} / {first} speed differs in {len(claims)}: " + "; ".join(claims[:6])
            if len(claims) > 6:
                text += f"; {len(claims) - 6} more in results.md"
            if overall:
                text += " (over everything: " + ", ".join(f"{w} {x.text()}" for w, x in overall) + ")"
        out.append(text + ".")
    return out


def _capped(items, cap, what="in results.md"):
    if len(items) <= cap:
        return items
    return items[:cap - 1] + [f"… {len(items) - cap + 1} more {what}"]


def run_line(v):
    """How the speeds were measured: samples, drops, the load."""
    samples, dropped, loads, rounds, batch = 0, 0, [], [], 1
    for r in v.measured:
        if r.timed_as != r.key or not r.c.cpu:
            continue
        for t in (r.c, r.d):
            samples += len(t.cpu)
            dropped += sum(1 for k in t.kept if not k)
            loads += [x for x in t.load if x == x]
            batch = max(batch, t.per_sample)
        rounds.append(len(r.c.cpu))
    if not samples:
        return None
    text = f"Samples: {min(rounds)} to {max(rounds)} of each command (at least {v.run.runs} kept"
    text += (f", more where they spread widely, at most {v.run.max_runs})" if v.run.max_runs > v.run.runs
             else ")")
    if batch > 1:
        text += f"; a command under 0.1 s ran up to {batch} times a sample"
    if loads:
        loads.sort()
        text += (f"; the machine's load while they ran: {loads[0]:.1f} to {loads[-1]:.1f} busy CPUs "
                 f"of {v.run.cores} (median {loads[len(loads) // 2]:.1f})")
    text += (f"; {dropped} of {samples} samples dropped, taken while the load jumped" if dropped
             else "; no sample dropped for a jump of the load")
    text += f"; load average {v.run.load_before} before, {v.run.load_after} after."
    return text


def summary(v):
    """The summary's sentences, from the data alone: each a text, or a
    (text, [texts]) pair for a list under a heading; at most SUMMARY_LINES
    lines in all."""
    out = []
    line = run_line(v)
    if v.judge.count:
        out.append(v.judge.rule())
    elif line:
        out.append("Speed verdicts: none: no comparison has two kept runs of each side (runs taken "
                   "while the load jumped are dropped), so no speed is judged.")
    if line:
        out.append(line)
    rank = [e for e in v.ranking() if e["total"] is not None or e["ratio"] is not None]
    if rank:
        best = rank[0]

        def fig(e):
            if e["total"] is not None:
                return f"{e['key']} {e['total']:.4f} (geometric mean {e['ratio']:.4f})"
            return f"{e['key']} (geometric mean {e['ratio']:.4f} over {e['files']} files)"
        text = f"Best ratio over the {_plural(len(v.files), 'file')} (Σ compressed / Σ original): {fig(best)}"
        bitlex = [e for e in rank if e["row"].bitlex]
        if bitlex and bitlex[0] is not best:
            text += f"; best bitlex set: {fig(bitlex[0])}"
        base = next((e for e in rank if e["row"].bitlex and e["row"].codec == BITLEX_BASELINE), None)
        if base and bitlex and bitlex[0] is not base and base["total"] and bitlex[0]["total"]:
            text += (f", {stats.change(bitlex[0]['total'], base['total']) * 100:+.1f} % against "
                     f"the baseline {fig(base)}")
        gz = next((e for e in rank if e["key"] == PEER_BASELINE), None)
        if gz and gz is not best:
            text += f"; {fig(gz)}"
        out.append(text + ".")
    per = []
    for f in v.files:
        rs = [r for r in v.by_file[f] if r.ratio is not None]
        if not rs:
            per.append(f"{f}: n/a (empty)")
            continue
        b = min(rs, key=lambda r: r.ratio)
        text = f"{f}: {b.key} {b.ratio:.4f}"
        bb = [r for r in rs if r.bitlex]
        if bb:
            bx = min(bb, key=lambda r: r.ratio)
            if bx is not b:
                text += f" (bitlex: {bx.key} {bx.ratio:.4f})"
        per.append(text)
    if per:
        out.append("Best per file: " + "; ".join(per) + ".")
    fronts = []
    for f in v.timed_files:
        every = sorted(k for k, t in v.fronts(f).items() if "c" in t)
        own = sorted(k for k, t in v.fronts(f, True).items() if "c" in t)
        own = _capped(own, 6, "")
        fronts.append(f"{f}: {', '.join(every)}; bitlex sets alone: {', '.join(own)}")
    if fronts:
        out.append("Pareto front of the ratio against compression speed (no other codec both "
                   "smaller and faster), over all codecs and among the bitlex sets alone: "
                   + " | ".join(fronts) + ".")
    out += build_lines(v)
    if v.shipped:
        feats = feature_lines(v)
        if feats:
            out.append(("What each option set changed against the set it extends (its parent), "
                        "and what it costs (speed per file, then over every timed file):", feats))
    for g in v.sweeps():
        head, items = sweep_lines(v, g)
        out.append((head, items) if items else head)
    if not v.shipped:
        rest = [e for e in v.ranking() if e["row"].bitlex and e["row"].group >= 0
                and not e["row"].swept and e["row"].program != SPEED_VARIANT]
        if rest:
            out.append(_others_line(v, rest))
    noeffect = collections.OrderedDict()
    for r in v.measured:
        if r.no_effect:
            noeffect.setdefault(r.key, []).append(r.file)
    if noeffect:
        items = [f"{k} on {', '.join(fs) if len(fs) < len(v.files) else 'every file'}"
                 for k, fs in noeffect.items()]
        out.append("No effect (the baseline's container): " + "; ".join(_capped(items, 8)) + ".")
    if v.external:
        refs = collections.OrderedDict()
        for r in v.external:
            refs.setdefault(r.codec, []).append(r.file)
        out.append("External rows (published figures, not measured here; --reference): "
                   + "; ".join(f"{c} on {', '.join(fs)}" for c, fs in refs.items()) + ".")
    untimed = [f for f in v.files if v.by_file[f][0].input_bytes < MIN_TIMED_BYTES]
    if untimed:
        out.append(f"No speed for {', '.join(untimed)}: under 64 KiB, a run there measures the "
                   "start of a process.")
    if v.run and v.run.ratio_only:
        out.append("--ratio-only: no timed runs; sizes, hashes, round trips and counters only.")
    if v.run and v.run.skipped:
        out.append("Skipped: " + "; ".join(_capped(skipped_groups(v.run.skipped), 6)) + ".")
    return fit(out)


def _others_line(v, entries):
    """The sets of a run that neither sweeps nor is the shipped grid: each
    against the baseline and the best of them."""
    best = entries[0]
    items = []
    for e in entries:
        r = e["row"]
        base = f"{r.build}: {BITLEX_BASELINE}" if r.build else BITLEX_BASELINE
        tb = total(v.rows_of(base))
        text = f"{e['key']}: "
        if e["total"] is not None:
            text += f"Σ {e['total']:.4f}"
            if tb:
                text += f", {stats.change(e['total'], tb) * 100:+.1f} % against the baseline"
            if e is not best and best["total"]:
                text += f", {stats.change(e['total'], best['total']) * 100:+.1f} % against the best"
        else:
            text += f"geometric mean {e['ratio']:.4f}" if e["ratio"] else "no ratio"
        if e["no_effect"]:
            text += " (no effect)"
        costs = [c for c in (_cost(v, e["key"], base, s, w) for s, w in SIDES) if c]
        if costs:
            text += ". Speed against the baseline: " + ". ".join(costs)
        items.append(text + ".")
    return (f"Option sets against the baseline {BITLEX_BASELINE} and the best of them, "
            f"{best['key']} (every set in results.md):", items)


def skipped_groups(skipped):
    """The skipped sets, those with one reason together: "SET, SET: why"."""
    groups = collections.OrderedDict()
    for s in skipped:
        label, _, why = s.partition(": ")
        rest = why
        # "-w 17: -w 17: the code width ..." says its reason once.
        if why.startswith(label + ": "):
            rest = why[len(label) + 2:]
        groups.setdefault(rest, []).append(label)
    return [f"{', '.join(_capped(labels, 4, 'sets'))}: {why}" for why, labels in groups.items()]


def count_lines(items):
    return sum(1 + (len(x[1]) if isinstance(x, tuple) else 0) for x in items)


def fit(items, limit=SUMMARY_LINES):
    """At most `limit` lines: the longest lists are cut first, with a
    pointer to results.md."""
    items = list(items)
    while count_lines(items) > limit:
        lists = [(len(x[1]), i) for i, x in enumerate(items) if isinstance(x, tuple) and len(x[1]) > 1]
        if not lists:
            items = items[:limit - 1] + ["… more in results.md"]
            break
        n, i = max(lists)
        head, sub = items[i]
        keep = max(1, n - (count_lines(items) - limit) - 1)
        items[i] = (head, sub[:keep] + [f"… {n - keep} more in results.md"])
    return items


def summary_text(items):
    return "\n".join(f"- {s}" if isinstance(s, str) else
                     f"- {s[0]}\n" + "\n".join(f"  - {x}" for x in s[1]) for s in items)
