"""The diff of two results files: the provenance that differs, then each
row's change of ratio, container and speed, judged as a report judges.
"""

from . import stats
from .analysis import PEER_BASELINE, SIDES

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
