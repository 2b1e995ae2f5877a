"""The timed runs, the one way tools/compare and tools/speed time commands:
whole-process compression and decompression, one at a time on this
machine, in rounds.

A round runs every codec's compression, then every codec's decompression,
once each (every other round in the reverse order), and the rounds follow
one another, so that a burst of load elsewhere falls on all commands of a
round alike and the comparisons can pair codecs by round.

The first round also takes what the rest of the report needs of each
codec: its container's size and SHA-256, its round trip, checked byte for
byte against the file, and whatever `first(codec, container path)` reads
from the container (tools/compare: its --info). Codecs that wrote the same
container are then known (`group` tells, from the first round, which codec
each one is timed as), and the later rounds run only the codecs timed as
themselves: the same bytes are not compressed and decompressed again. Every
later compression must give the first round's container, and every
decompression the file itself; anything else ends the run.

How many rounds (`policy`): until every command has `runs` kept runs of
each direction and the interval of its median is narrow (`stats.notch` at
most `spread`), and at most `max_runs` rounds. From round `runs` on, a
round runs only the commands still short or wide, with the codecs they are
compared with (`partners`), so that they stay paired.

A sample of a command is one run, or, for a command whose first run took
less than `policy.sample_seconds` of CPU, as many runs back to back as make
up that much (at most `policy.max_batch`; their mean counts, every round
trip still checked): a decompression of a few milliseconds is otherwise
decided by the start of a process and the odd page fault.

Each sample records the machine's load while it ran (provenance.busy_meter).
A sample whose load differs from the median load of its round's samples by
more than `policy.jump` busy CPUs was taken while the load changed sharply:
it is kept in the record but dropped (kept = False) from every figure.

Several files are timed together (`time_files`), round r of every file
before round r + 1 of any: a file's rounds then spread over the whole pass
and meet the machine in all the states it went through, rather than one
file meeting only the quiet minutes and the next only the busy ones.

`time_file` returns ({key: outcome}, {key: key it is timed as}), and
`time_files` that for each file.
"""

import dataclasses
import filecmp
import math
import os
import statistics

from . import provenance, results, runner, stats
from .digest import file_sha256


@dataclasses.dataclass
class policy:
    runs: int = 5            # the least kept runs of each direction
    max_runs: int = 10       # the most rounds
    spread: float = 0.05     # the widest relative interval of a median that stops the rounds
    jump: float = 0.0        # busy CPUs; 0: a quarter of the cores, at least 2
    sample_seconds: float = 0.1   # a shorter command runs several times a sample...
    max_batch: int = 10           # ... at most this many

    def jump_cpus(self):
        return self.jump or max(2.0, (os.cpu_count() or 1) / 4)


@dataclasses.dataclass
class outcome:
    output_bytes: int
    digest: str
    c: results.timing
    d: results.timing


def _add(t, s, r):
    t.cpu.append(s.cpu)
    t.wall.append(s.wall)
    t.peak_rss.append(s.max_rss)
    t.load.append(s.load)
    t.round.append(r)
    t.kept.append(True)


def _drop_jumps(got, r, jump):
    """Marks the runs of round r whose load is `jump` busy CPUs or more
    away from the round's median load."""
    runs = [(t, i) for o in got.values() for t in (o.c, o.d)
            for i, rr in enumerate(t.round) if rr == r]
    loads = [t.load[i] for t, i in runs if t.load[i] == t.load[i]]
    if len(loads) < 2:
        return
    mid = statistics.median(loads)
    for t, i in runs:
        if t.load[i] == t.load[i] and abs(t.load[i] - mid) > jump:
            t.kept[i] = False


def wide(o, pol):
    """Whether a codec's runs need another round."""
    return any(len(t.kept_cpu()) < pol.runs or stats.notch(t.kept_cpu()) > pol.spread
               for t in (o.c, o.d))


class _file:
    """The timed state of one file: its codecs' outcomes, who is timed as
    whom, its scratch paths."""

    def __init__(self, index, path, codecs, workdir):
        self.index, self.path, self.codecs = index, path, codecs
        self.name = os.path.basename(path)
        base = os.path.join(workdir, f"timed{index}")
        self.packed = {c.key: f"{base}.{i}.packed" for i, c in enumerate(codecs)}
        self.unpacked = f"{base}.unpacked"
        self.got, self.timed_as, self.distinct, self.done = {}, {}, list(codecs), False

    def clean(self):
        for p in list(self.packed.values()) + [self.unpacked]:
            if os.path.exists(p):
                os.unlink(p)


def _sample(run_once, t, pol, meter):
    """One sample of a direction: its runs of the sample (t.per_sample,
    set from the first run: as many as make the sample last
    pol.sample_seconds of CPU, at most pol.max_batch), their mean CPU and
    wall seconds, the largest peak RSS and the load over all of them."""
    meter.start()
    first = run_once()
    runs = [first]
    if not t.cpu:
        t.per_sample = 1 if first.cpu <= 0 else \
            max(1, min(pol.max_batch, math.ceil(pol.sample_seconds / first.cpu)))
    runs += [run_once() for _ in range(t.per_sample - 1)]
    load = meter.stop()
    n = len(runs)
    return runner.sample(sum(x.wall for x in runs) / n, sum(x.cpu for x in runs) / n,
                         max(x.max_rss for x in runs), float("nan") if load is None else load)


def _one_round(f, r, todo, pol, meter, step, first):
    order = todo if r % 2 == 0 else list(reversed(todo))
    for c in order:
        if step:
            step(f"{f.name}: {c.key} -c (run {r + 1})", c, f.index)
        if r == 0:
            f.got[c.key] = outcome(0, "", results.timing(), results.timing())

        def compress(c=c):
            s = runner.run(*c.compress_argv(f.path, f.packed[c.key]))
            digest = file_sha256(f.packed[c.key])
            o = f.got[c.key]
            if not o.digest:
                o.output_bytes, o.digest = os.path.getsize(f.packed[c.key]), digest
                if first:
                    first(c, f.packed[c.key], f.index)
            elif digest != o.digest:
                raise runner.RunError(f"{c.key} on {f.path}: the container differs from the one "
                                      f"of the first run (run {r + 1})")
            return s
        _add(f.got[c.key].c, _sample(compress, f.got[c.key].c, pol, meter), r)
    for c in order:
        if step:
            step(f"{f.name}: {c.key} -d (run {r + 1})", c, f.index)

        def decompress(c=c):
            s = runner.run(*c.decompress_argv(f.packed[c.key], f.unpacked))
            if not filecmp.cmp(f.path, f.unpacked, shallow=False):
                raise runner.RunError(f"{c.key} on {f.path}: round trip differs from the input")
            os.unlink(f.unpacked)
            return s
        _add(f.got[c.key].d, _sample(decompress, f.got[c.key].d, pol, meter), r)
    _drop_jumps(f.got, r, pol.jump_cpus())


def todo_of(f, r, pol, partners):
    """The codecs of file f's round r (none: the file is done)."""
    if r < pol.runs:
        return f.distinct
    need = [c.key for c in f.distinct if wide(f.got[c.key], pol)]
    if not need:
        return []
    keys = set(need) | set(partners(need) if partners else [])
    keys = {f.timed_as.get(k, k) for k in keys}
    return [c for c in f.distinct if c.key in keys]


def time_files(paths, codecs, pol, workdir, group=None, step=None, partners=None, first=None,
               plan=None):
    """Times codecs on every file, round r of every file before round r + 1
    of any, so that each file's rounds spread over the whole pass. Returns
    [({key: outcome}, {key: key timed as})] per file.

    group(index, {key: outcome}) returns {key: key timed as} after a file's
    first round (default: each as itself); partners(keys) the keys to run
    beside them in a later round; step(text, codec, index) is called before
    each run; first(codec, container path, index) after each first
    compression; plan(round, {index: codecs}) before each round."""
    files = [_file(i, p, codecs, workdir) for i, p in enumerate(paths)]
    meter = provenance.busy_meter()
    try:
        for r in range(pol.max_runs):
            todos = {}
            for f in files:
                if f.done:
                    continue
                todos[f.index] = f.codecs if r == 0 else todo_of(f, r, pol, partners)
                if not todos[f.index]:
                    f.done = True
                    del todos[f.index]
            if not todos:
                break
            if plan:
                plan(r, {i: t for i, t in todos.items()})
            for f in files:
                if f.index not in todos:
                    continue
                _one_round(f, r, todos[f.index], pol, meter, step, first)
                if r == 0:
                    f.timed_as = group(f.index, f.got) if group else {c.key: c.key for c in codecs}
                    f.distinct = [c for c in codecs if f.timed_as[c.key] == c.key]
        return [(f.got, f.timed_as) for f in files]
    finally:
        for f in files:
            f.clean()


def time_file(path, codecs, pol, workdir, group=None, step=None, partners=None, first=None):
    """time_files on one file: ({key: outcome}, {key: key timed as});
    group({key: outcome}), step(text, codec) and first(codec, container)
    without the file's index."""
    return time_files([path], codecs, pol, workdir,
                      group and (lambda i, got: group(got)), step and (lambda t, c, i: step(t, c)),
                      partners, first and (lambda c, p, i: first(c, p)))[0]
