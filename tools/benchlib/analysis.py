"""The answers drawn from the rows of a results.csv: baselines, parents,
rankings with totals, Pareto fronts, sweeps, builds side by side, every
speed verdict, the summary's sentences, and the diff of two results.

`view(rows)` computes them once and never changes a row. Every speed
verdict of a report is decided in one stats.judge, so that its correction
for many comparisons covers them all:

    base      each row against its baseline on a file (a bitlex row against
              round 4's defaults of its build, a peer against gzip -6), and
              each bitlex set over every timed file
    parent    the shipped grid: each set against its parent, per file and
              over every timed file
    build     with several builds: each codec of a build against the same
              codec of the first build, per file, over every file, and all
              codecs over every file

An aggregate is made only over every timed file (never over the files where
a difference happened to show). A set's parent is the largest other set of
the same build and entropy stage whose options it contains (`--huff` counts
as no option, being the default); the baseline is the parent of a set that
contains none. The parent rule is the shipped grid's, whose sets add one
feature each; the sets of any other run, and of a sweep in particular, are
compared with the baseline and with the run's (or the sweep's) best set.
"""

import collections
import math

from . import stats

MIN_TIMED_BYTES = 64 * 1024
BITLEX_BASELINE = "bitlex-r4"
SPEED_VARIANT = "bitlex-r4f"
PEER_BASELINE = "gzip -6"
SIDES = (("c", "compression"), ("d", "decompression"))
SUMMARY_LINES = 30
ENTROPY = {"--ans", "--legacy"}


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


def _stage(pairs):
    return next((o for o, v in pairs if o in ENTROPY), None)


def is_set(r):
    """A bitlex row that stands for its option set (the speed variant runs
    the same sets, as their speed twin)."""
    return r.bitlex and r.program != SPEED_VARIANT


def parents(rows):
    """{(build, codec): (parent codec, the options it adds)} for the bitlex
    sets. A parent has the same entropy stage; a set that only changes the
    stage has the baseline for parent."""
    sets = collections.OrderedDict()
    for r in rows:
        if is_set(r):
            sets[(r.build, r.codec)] = option_pairs(r.option_list)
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


def _plural(n, word):
    return f"{n} {word}{'' if n == 1 else 's'}"


def total(rows):
    """Σ compressed / Σ original over rows, an empty file's container
    included (None when one has no size)."""
    if not rows or any(r.output_bytes is None for r in rows):
        return None
    n = sum(r.input_bytes for r in rows)
    return sum(r.output_bytes for r in rows) / n if n else None


class view:
    """Everything the report says, computed once from the rows."""

    def __init__(self, rows, min_effect=None):
        self.rows = list(rows)
        self.measured = [r for r in self.rows if not r.external]
        self.external = [r for r in self.rows if r.external]
        self.run = self.measured[0] if self.measured else (self.rows[0] if self.rows else None)
        self.files = list(dict.fromkeys(r.file for r in self.measured))
        self.by_file = collections.OrderedDict((f, []) for f in self.files)
        for r in self.rows:
            if r.file in self.by_file:
                self.by_file[r.file].append(r)
        self.index = {(r.file, r.key): r for r in self.rows}
        self.keys = list(dict.fromkeys(r.key for r in self.rows))
        self.builds = list(dict.fromkeys(r.build for r in self.measured if r.bitlex))
        self.nonempty = [f for f in self.files if self.by_file[f][0].input_bytes]
        self.timed_files = [f for f in self.files if any(r.timed for r in self.by_file[f])]
        self.shipped = bool(self.run) and self.run.grid == "shipped"
        self.parents = parents(self.measured) if self.shipped else {}
        self.judge = stats.judge(min_effect=min_effect or (self.run and self.run.min_effect)
                                 or stats.MIN_EFFECT)
        self._register()
        self.verdicts = self.judge.decide()

    # Finding rows.
    def row(self, file, key):
        return self.index.get((file, key))

    def find(self, file, build, codec):
        return self.index.get((file, f"{build}: {codec}" if build else codec))

    def baseline(self, r):
        if r.external:
            return None
        if r.bitlex:
            return self.find(r.file, r.build, BITLEX_BASELINE)
        return self.find(r.file, "", PEER_BASELINE)

    def rows_of(self, key):
        return [self.index[f, key] for f in self.files if (f, key) in self.index]

    def times(self, r, side):
        """The kept runs that stand for a row's speed: {round: seconds}."""
        t = self.row(r.file, r.timed_as) or r
        return getattr(t, side).by_round()

    # The comparisons.
    def _term(self, r, side, weight):
        return (r.date + r.command, r.file, (r.build, r.timed_as, side), self.times(r, side), weight)

    def _pair(self, name, a, b, side):
        """a against b on one file: above 1, a is faster."""
        if a is b or a.timed_as == b.timed_as and a.build == b.build:
            return
        if not a.timed or not b.timed:
            return
        self.judge.compare(name, [self._term(a, side, -1), self._term(b, side, 1)])

    def _aggregate(self, name, pairs, side):
        """The geometric mean of a's speed over b's over every timed file."""
        if not pairs or len(pairs) < len(self.timed_files):
            return
        if any(not a.timed or not b.timed for a, b in pairs):
            return
        if all(a.timed_as == b.timed_as and a.build == b.build for a, b in pairs):
            return
        w = 1 / len(pairs)
        terms = []
        for a, b in pairs:
            terms += [self._term(a, side, -w), self._term(b, side, w)]
        self.judge.compare(name, terms)

    def _register(self):
        for f, rs in self.by_file.items():
            rounds = 1 + max((x for r in rs for t in (r.c, r.d) for x in t.round), default=-1)
            if rounds:
                run = rs[0]
                self.judge.sample(run.date + run.command, f, rounds)
        for side, _ in SIDES:
            for r in self.measured:
                b = self.baseline(r)
                if b:
                    self._pair(("file", r.file, r.key, b.key, side), r, b, side)
            for key in self.keys:
                rs = [r for r in self.rows_of(key) if r.file in self.timed_files]
                pairs = [(r, self.baseline(r)) for r in rs if self.baseline(r)]
                if pairs and rs and rs[0].bitlex and pairs[0][1].key != key:
                    self._aggregate(("all", key, pairs[0][1].key, side), pairs, side)
            for (build, name), (parent, _) in self.parents.items():
                key = f"{build}: {name}" if build else name
                pkey = f"{build}: {parent}" if build else parent
                pairs = []
                for f in self.timed_files:
                    a, b = self.row(f, key), self.row(f, pkey)
                    if a and b:
                        self._pair(("file", f, key, pkey, side), a, b, side)
                        pairs.append((a, b))
                self._aggregate(("all", key, pkey, side), pairs, side)
            if len(self.builds) > 1:
                first = self.builds[0]
                everything = []
                for other in self.builds[1:]:
                    for r in self.measured:
                        if r.build != other:
                            continue
                        a = self.find(r.file, first, r.codec)
                        if a:
                            self._pair(("file", r.file, r.key, a.key, side), r, a, side)
                    for codec in dict.fromkeys(r.codec for r in self.measured if r.build == other):
                        pairs = [(self.find(f, other, codec), self.find(f, first, codec))
                                 for f in self.timed_files]
                        pairs = [p for p in pairs if p[0] and p[1]]
                        if pairs:
                            self._aggregate(("all", f"{other}: {codec}", f"{first}: {codec}", side),
                                            pairs, side)
                            everything += pairs
                    self._build_all(("builds", other, first, side), everything, side)

    def _build_all(self, name, pairs, side):
        """Every codec of a build against the first build's, over every
        timed file: each file's codecs weigh alike."""
        pairs = [(a, b) for a, b in pairs if a.timed and b.timed]
        if not pairs:
            return
        w = 1 / len(pairs)
        terms = []
        for a, b in pairs:
            terms += [self._term(a, side, -w), self._term(b, side, w)]
        self.judge.compare(name, terms)

    def vs(self, a, b, side):
        """The verdict of a against b on a's file (None: not judged)."""
        if a is None or b is None:
            return None
        return self.verdicts.get(("file", a.file, a.key, b.key, side))

    def vs_all(self, key, other, side):
        return self.verdicts.get(("all", key, other, side))

    # Figures over files.
    def ranking(self):
        """One entry per codec over all files, best total ratio first."""
        if not hasattr(self, "_ranking"):
            self._ranking = self._rank()
        return self._ranking

    def _rank(self):
        out = []
        for key in self.keys:
            rs = self.rows_of(key)
            nonempty = [r for r in rs if r.input_bytes]
            every = len(rs) == len(self.files)
            timed = [r for r in rs if r.timed]
            c_t = [stats.spread.of(self.times(r, "c").values()).median for r in timed]
            d_t = [stats.spread.of(self.times(r, "d").values()).median for r in timed]
            in_timed = sum(r.input_bytes for r in timed)
            out.append({
                "key": key, "row": rs[0], "files": len(nonempty),
                "total": total(rs) if every else None,
                "ratio": stats.geomean([r.ratio for r in nonempty]),
                "c_MBps": stats.geomean([r.speed("c").median for r in timed]),
                "d_MBps": stats.geomean([r.speed("d").median for r in timed]),
                "c_seconds": sum(c_t) if len(timed) == len(self.timed_files) and timed else None,
                "d_seconds": sum(d_t) if len(timed) == len(self.timed_files) and timed else None,
                "c_total_MBps": in_timed / 1e6 / sum(c_t) if timed and sum(c_t) > 0 else None,
                "d_total_MBps": in_timed / 1e6 / sum(d_t) if timed and sum(d_t) > 0 else None,
                "rss": max([r.rss for r in timed if r.rss] or [0]) or None,
                "no_effect": bool(rs) and all(r.no_effect for r in rs),
                "external": rs[0].external,
            })
        out.sort(key=lambda e: (e["total"] is None and e["ratio"] is None,
                                e["total"] if e["total"] is not None else (e["ratio"] or 0)))
        return out

    def fronts(self, f, bitlex_only=False):
        """{key: set of "c", "d", "m"}: on the Pareto front of the ratio
        against compression speed, decompression speed, peak memory among
        the timed measured rows of a file (the bitlex sets alone when
        bitlex_only)."""
        timed = [r for r in self.by_file[f] if not r.external and r.ratio is not None and r.timed
                 and (r.bitlex or not bitlex_only)]
        out = collections.defaultdict(set)
        for tag, gain in (("c", lambda r: r.speed("c") and r.speed("c").median),
                          ("d", lambda r: r.speed("d") and r.speed("d").median),
                          ("m", lambda r: r.rss and -r.rss)):
            points = {r.key: (r.ratio, gain(r)) for r in timed if gain(r) is not None}
            for k in stats.pareto(points):
                out[k].add(tag)
        return out

    # Sweeps.
    def sweeps(self):
        """The written sets that sweep an option: [{"build", "group", "text",
        "flags" (swept with two values or more), "rows" {set text: [rows of
        every file]}, "best", "best_per_file", "effects"}]."""
        groups = collections.OrderedDict()
        for r in self.measured:
            if is_set(r) and r.group >= 0 and r.swept:
                groups.setdefault((r.build, r.group), []).append(r)
        out = []
        for (build, g), rs in groups.items():
            values = collections.OrderedDict()
            for r in rs:
                for flag, v in r.swept.items():
                    values.setdefault(flag, set()).add(v)
            flags = [fl for fl, vs in values.items() if len(vs) > 1]
            if not flags:
                continue
            sets = collections.OrderedDict()
            for r in rs:
                sets.setdefault(r.key, []).append(r)
            complete = {k: v for k, v in sets.items() if len(v) == len(self.files)}
            totals = {k: total(v) for k, v in complete.items()}
            ranked = sorted((t, k) for k, t in totals.items() if t is not None)
            best = ranked[0][1] if ranked else None
            per_file = {}
            for f in self.nonempty:
                cand = [r for r in rs if r.file == f and r.ratio is not None]
                if cand:
                    per_file[f] = min(cand, key=lambda r: r.ratio)
            effects = []
            if best:
                b = complete[best][0]
                for flag in flags:
                    line = []
                    for k, v in complete.items():
                        s = v[0].swept
                        if all(s.get(o) == b.swept.get(o) for o in flags if o != flag):
                            line.append((s[flag], totals[k], v))
                    line.sort(key=lambda x: x[0])
                    effects.append((flag, line))
            out.append({"build": build, "group": g, "text": rs[0].written_set, "flags": flags,
                        "values": {fl: sorted(values[fl]) for fl in flags}, "sets": sets,
                        "totals": totals, "best": best, "best_per_file": per_file,
                        "effects": effects, "program": rs[0].program,
                        "programs": sorted(set(r.program for r in rs))})
        return out

    # Builds side by side.
    def builds_side_by_side(self):
        """[(other build, first build, [(file, codec, identical, {side: verdict})])]."""
        out = []
        if len(self.builds) < 2:
            return out
        first = self.builds[0]
        for other in self.builds[1:]:
            items = []
            for r in self.measured:
                if r.build != other:
                    continue
                a = self.find(r.file, first, r.codec)
                if a:
                    items.append((r.file, r.codec, bool(a.sha256) and a.sha256 == r.sha256,
                                  {s: self.vs(r, a, s) for s, _ in SIDES}, r, a))
            out.append((other, first, items))
        return out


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
    """How the speeds were measured: runs, drops, the load."""
    runs, dropped, loads, rounds = 0, 0, [], []
    for r in v.measured:
        if r.timed_as != r.key or not r.timed:
            continue
        for t in (r.c, r.d):
            runs += len(t.cpu)
            dropped += sum(1 for k in t.kept if not k)
            loads += [x for x in t.load if x == x]
        rounds.append(len(r.c.cpu))
    if not runs:
        return None
    text = f"Runs: {min(rounds)} to {max(rounds)} of each command (at least {v.run.runs} kept"
    text += (f", more where the spread was wide, at most {v.run.max_runs})" if v.run.max_runs > v.run.runs
             else ")")
    if loads:
        loads.sort()
        text += (f"; the machine's load while they ran: {loads[0]:.1f} to {loads[-1]:.1f} busy CPUs "
                 f"of {v.run.cores} (median {loads[len(loads) // 2]:.1f})")
    text += (f"; {dropped} of {runs} runs dropped, taken while the load jumped" if dropped
             else "; no run dropped for a jump of the load")
    text += f"; load average {v.run.load_before} before, {v.run.load_after} after."
    return text


def summary(v):
    """The summary's sentences, from the data alone: each a text, or a
    (text, [texts]) pair for a list under a heading; at most SUMMARY_LINES
    lines in all."""
    out = []
    if v.judge.count:
        out.append(v.judge.rule())
    line = run_line(v)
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


# The diff of two results files.
PROVENANCE = [("commit", "commit"), ("build_type", "build type"), ("compiler", "compiler"),
              ("version", "version"), ("host", "host"), ("cpu", "CPU"), ("cores", "cores"),
              ("runs", "least runs"), ("max_runs", "most runs"), ("ratio_only", "ratio only")]


def _values(rows, attr):
    return sorted(set(str(getattr(r, attr)) for r in rows if not r.external) - {""})


def provenance_diff(old, new):
    """The provenance fields that differ between two runs, one line each."""
    lines = []
    for attr, label in PROVENANCE:
        a, b = _values(old, attr), _values(new, attr)
        if a != b:
            lines.append(f"{label}: {', '.join(a) or '-'} → {', '.join(b) or '-'}")
    for attr, label in (("min_effect", "least effect"), ("load_before", "load average before"),
                        ("load_after", "load average after")):
        a, b = _values(old, attr), _values(new, attr)
        if a != b:
            lines.append(f"{label}: {', '.join(a) or '-'} → {', '.join(b) or '-'}")
    a = {r.file: r.input_sha256 for r in old if r.input_sha256}
    b = {r.file: r.input_sha256 for r in new if r.input_sha256}
    changed = [f for f in a if f in b and a[f] != b[f]]
    if changed:
        lines.append(f"input hashes: {', '.join(changed)} differ")
    moved = [f"{f} (now {g})" for f, h in a.items() for g, h2 in b.items() if h == h2 and f != g]
    if moved:
        lines.append(f"files renamed: {', '.join(moved)}")
    return lines


def _loads(rows):
    """The median load of every run, or None."""
    loads = sorted(x for r in rows for t in (r.c, r.d) for x in t.load if x == x)
    return loads[len(loads) // 2] if loads else None


def diff(old_rows, new_rows, min_effect=None):
    """Lines telling what changed from old to new: the provenance that
    differs, then per file and codec (matched by the input's SHA-256 and
    the codec, the build label aside, so two builds of one report compare
    too; by file name when a file has no hash, as an older one) a ratio or container
    change, and a speed change decided as the report decides one, each
    speed first divided by the reference codec's (gzip -6 on the same file
    in the same run) when both runs have it."""
    lines = []
    prov = provenance_diff(old_rows, new_rows)
    la, lb = _loads(old_rows), _loads(new_rows)
    if la is not None and lb is not None and abs(la - lb) >= 0.5:
        prov.append(f"median load while timed: {la:.1f} → {lb:.1f} busy CPUs")
    lines.append("Provenance that differs: " + ("; ".join(prov) if prov else "none") + ".")

    by_hash = all(r.input_sha256 for r in old_rows + new_rows if not r.external)

    def where(r):
        return r.input_sha256 if by_hash else r.file

    def index(rows):
        return {(where(r), r.codec): r for r in rows if not r.external}

    old, new = index(old_rows), index(new_rows)
    both = [k for k in new if k in old]
    refs = {}
    for k in both:
        a, b = old[k], new[k]
        ra, rb = old.get((k[0], PEER_BASELINE)), new.get((k[0], PEER_BASELINE))
        if ra and rb and ra.timed and rb.timed and ra.version == rb.version and ra.sha256 == rb.sha256:
            refs[k] = (ra, rb)
    j = stats.judge(min_effect=min_effect or next((r.min_effect for r in new_rows if r.min_effect),
                                                  stats.MIN_EFFECT))
    units = {}
    for tag, rows in (("old", old_rows), ("new", new_rows)):
        for r in rows:
            for t in (r.c, r.d):
                if t.round:
                    u = (tag, where(r))
                    units[u] = max(units.get(u, 0), max(t.round) + 1)
    for (tag, f), n in units.items():
        j.sample(tag, f, n)
    by_key = {"old": {(where(r), r.key): r for r in old_rows},
              "new": {(where(r), r.key): r for r in new_rows}}

    def times(tag, r, side):
        t = by_key[tag].get((where(r), r.timed_as)) or r
        return getattr(t, side).by_round()

    normalised = {k for k in both if k in refs}
    for k in both:
        a, b = old[k], new[k]
        if not a.timed or not b.timed:
            continue
        if k[1] == PEER_BASELINE and any(n[0] == k[0] for n in normalised):
            continue   # the yardstick: its own change is the machine's, taken out of the others
        for side, _ in SIDES:
            f = k[0]
            terms = [("old", f, (a.key, side), times("old", a, side), 1),
                     ("new", f, (b.key, side), times("new", b, side), -1)]
            if k in refs and k[1] != PEER_BASELINE:
                ra, rb = refs[k]
                terms += [("old", f, (ra.key, side), times("old", ra, side), -1),
                          ("new", f, (rb.key, side), times("new", rb, side), 1)]
            j.compare((k, side), terms)
    verdicts = j.decide()
    unchanged = 0
    for k in new:
        if k not in old:
            lines.append(f"{new[k].file}: {k[1]}: new")
            continue
        a, b = old[k], new[k]
        notes = []
        if (a.sha256 != b.sha256 if a.sha256 and b.sha256 else a.output_bytes != b.output_bytes):
            if a.output_bytes != b.output_bytes and a.ratio is not None and b.ratio is not None:
                notes.append(f"ratio {a.ratio:.4f} → {b.ratio:.4f} "
                             f"({b.output_bytes - a.output_bytes:+d} bytes)")
            else:
                notes.append("container changed, same size")
        for side, what in SIDES:
            x = verdicts.get((k, side))
            if x and x.claimed:
                sa, sb = a.speed(side), b.speed(side)
                notes.append(f"{what} {sa.median:.1f} → {sb.median:.1f} MB/s ({x.text()})")
        if notes:
            lines.append(f"{b.file}: {k[1]}: " + "; ".join(notes))
        else:
            unchanged += 1
    for k in old:
        if k not in new:
            lines.append(f"{old[k].file}: {k[1]}: gone")
    moved = []
    for k in both:
        if k[1] == PEER_BASELINE and k in refs:
            a, b = refs[k]
            ch = [f"{what} {(a.speed(side).median and b.speed(side).median / a.speed(side).median - 1) * 100:+.0f} %"
                  for side, what in SIDES if a.speed(side) and b.speed(side)]
            moved.append(f"{b.file} {', '.join(ch)}")
    if moved:
        lines.append(f"The reference {PEER_BASELINE} itself (not judged: its change is the "
                     f"machine's, or its own, and is taken out of every other speed): "
                     + "; ".join(moved) + ".")
    normalised = len(normalised)
    lines.append(f"{unchanged} of {len(new)} rows unchanged (same container, speeds within noise).")
    if j.count:
        lines.append(j.rule().replace("paired by round within a run", "each run's rounds on their own")
                     + (f" Speeds are taken relative to {PEER_BASELINE} on the same file in the same "
                        f"run ({normalised} of {len(both)} rows; it ran in both, the same program "
                        "and container)." if normalised else ""))
    return lines
