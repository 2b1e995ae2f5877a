"""The answers drawn from the rows of a results.csv: baselines, parents,
rankings with totals, Pareto fronts, sweeps, builds side by side and every
speed verdict (the summary's sentences are summary.py's, the diff of two
results files diff.py's).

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

from . import stats

MIN_TIMED_BYTES = 64 * 1024
BITLEX_BASELINE = "bitlex-r4"
SPEED_VARIANT = "bitlex-r4f"
PEER_BASELINE = "gzip -6"
SIDES = (("c", "compression"), ("d", "decompression"))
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
            in_timed = sum(r.input_bytes for r in timed)
            entry = {"key": key, "row": rs[0], "files": len(nonempty),
                     "total": total(rs) if every else None,
                     "ratio": stats.geomean([r.ratio for r in nonempty])}
            for side in "cd":
                # Over every timed file or not at all: a direction whose
                # every run on some file was dropped has no aggregate.
                t = [stats.spread.of(self.times(r, side).values()) for r in timed]
                s = [r.speed(side) for r in timed]
                whole = bool(timed) and len(timed) == len(self.timed_files) and all(t) and all(s)
                secs = sum(x.median for x in t) if whole else None
                entry[f"{side}_MBps"] = stats.geomean([x.median for x in s]) if whole else None
                entry[f"{side}_seconds"] = secs
                entry[f"{side}_total_MBps"] = in_timed / 1e6 / secs if secs else None
            out.append({
                **entry,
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
