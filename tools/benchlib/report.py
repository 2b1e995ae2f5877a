"""The report of a results.csv: summary.txt, results.md, the plots and
report.html, all drawn from the file's rows through analysis.view.
`write(out, rows)` is the whole of it: a comparison calls it on the rows it
has just written and read back, `tools/compare report` on any results.csv.

Every table ends with total rows in the manner of lzbench: per codec, Σ
compressed / Σ original and the summed median CPU seconds of every file
(with more than one file). The tables:

    ranking     one row per codec over all files, best Σ ratio first
    per file    one row per file and codec, then the Σ rows
    sweeps      per sweep, every set: its ratio per file, Σ, against the
                sweep's best and the baseline, its speed verdicts
    builds      with several builds: per codec and file, identical
                containers, the speed ratio B / A with its interval
    counters    the --bench and --info figures of the bitlex rows
    files       each file's size, SHA-256 and trace plot
"""

import html
import os
import shutil

from . import analysis, page, results, stats, summary, table

# Report keys that are settings, not counts: never summed in a total row.
SETTINGS = {"width", "lmax", "comp", "var", "reset", "ent", "lit_thresh", "learn", "learn_len",
            "litmax", "stale_thresh", "stale_win", "stale_mrun", "stale_mingap", "dict_cap",
            "max_entry_len"}


def _c(text, value=None, cls=""):
    return page.cell(text, value, cls)


def fmt_spread(s, digits=1):
    if not s:
        return _c("-")
    return _c(f"{table.fmt(s.median, digits)} [{table.fmt(s.low, digits)}–{table.fmt(s.high, digits)}]",
              s.median)


def verdict_cell(x):
    if x is None:
        return _c("")
    return _c(x.text(), x.pct, "" if x.claimed else "noise")


def _ratio(x):
    return _c(f"{x:.4f}", x) if x is not None else _c("n/a")


def _pct(new, old):
    d = stats.change(new, old)
    return _c(f"{d * 100:+.1f} %", d * 100) if d is not None else _c("")


def plain(rows):
    return [[c.text if isinstance(c, page.cell) else c for c in r] for r in rows]


def ranking_table(v):
    rank = v.ranking()
    base = {e["row"].build: e for e in rank if e["row"].bitlex and e["row"].codec == analysis.BITLEX_BASELINE}
    gz = next((e for e in rank if e["key"] == analysis.PEER_BASELINE), None)
    head = ["#", "codec", "Σ out / Σ in", "ratio (geo. mean)", "bits/byte (Σ)", "vs bitlex-r4",
            "vs gzip -6", "-c MB/s (Σ)", "-d MB/s (Σ)", "Σ -c CPU s", "Σ -d CPU s",
            "-c vs base (all files)", "-d vs base (all files)", "peak MiB (max)", "note"]
    rows = []
    for i, e in enumerate(rank):
        r = e["row"]
        bb = base.get(r.build) or next(iter(base.values()), None)
        note = ("external: " + r.note if e["external"] else
                "no effect" if e["no_effect"] else "baseline" if (bb is e or gz is e) else "")
        bkey = v.baseline(r).key if v.baseline(r) else None
        rows.append([
            _c(str(i + 1), i + 1), e["key"], _ratio(e["total"]), _ratio(e["ratio"]),
            _c(f"{8 * e['total']:.3f}", 8 * e["total"]) if e["total"] else _c("n/a"),
            _pct(e["total"], bb["total"]) if bb and bb is not e else _c(""),
            _pct(e["total"], gz["total"]) if gz and gz is not e else _c(""),
            _c(table.fmt(e["c_total_MBps"]), e["c_total_MBps"]) if e["c_total_MBps"] else _c("-"),
            _c(table.fmt(e["d_total_MBps"]), e["d_total_MBps"]) if e["d_total_MBps"] else _c("-"),
            _c(f"{e['c_seconds']:.3f}", e["c_seconds"]) if e["c_seconds"] is not None else _c("-"),
            _c(f"{e['d_seconds']:.3f}", e["d_seconds"]) if e["d_seconds"] is not None else _c("-"),
            verdict_cell(v.vs_all(e["key"], bkey, "c")) if bkey else _c(""),
            verdict_cell(v.vs_all(e["key"], bkey, "d")) if bkey else _c(""),
            _c(table.mib(e["rss"]), e["rss"] / 2**20) if e["rss"] else _c("-"), note])
    return head, rows


def file_table(v):
    head = ["file", "codec", "ratio", "bits/byte", "Δ ratio vs base", "-c MB/s median [min–max]",
            "-c vs base", "-d MB/s median [min–max]", "-d vs base", "peak MiB", "runs kept",
            "load (busy CPUs)", "front", "bitlex front", "container"]
    rows = []
    for f, rs in v.by_file.items():
        every, own = v.fronts(f), v.fronts(f, True)
        for r in rs:
            base = v.baseline(r)
            d = (r.ratio - base.ratio if base and base is not r and base.ratio is not None
                 and r.ratio is not None else None)
            if r.external:
                cont = "external: " + r.note
            elif r.no_effect:
                cont = "no effect (the baseline's)"
            elif r.same_container_as:
                cont = "shared with " + ", ".join(r.same_container_as)
            else:
                cont = ""
            if r.timed_as != r.key:
                cont += f"; timed as {r.timed_as}"
            t = v.row(f, r.timed_as) or r
            kept = sum(t.c.kept) + sum(t.d.kept)
            loads = sorted(x for x in t.c.load + t.d.load if x == x)
            c_speed, d_speed = r.speed("c"), r.speed("d")
            if r.external:
                c_speed = r.published_c_MBps and stats.spread(r.published_c_MBps, r.published_c_MBps,
                                                              r.published_c_MBps)
                d_speed = r.published_d_MBps and stats.spread(r.published_d_MBps, r.published_d_MBps,
                                                              r.published_d_MBps)
            rows.append([
                f, r.key, _ratio(r.ratio),
                _c(f"{r.bits_per_byte:.3f}", r.bits_per_byte) if r.ratio is not None else _c("n/a"),
                _c(f"{d:+.4f}", d) if d is not None else _c(""),
                fmt_spread(c_speed), verdict_cell(v.vs(r, base, "c")),
                fmt_spread(d_speed), verdict_cell(v.vs(r, base, "d")),
                _c(table.mib(r.rss), r.rss / 2**20) if r.rss else _c("-"),
                _c(f"{kept} of {len(t.c.cpu) + len(t.d.cpu)}", kept) if t.c.cpu else _c("-"),
                _c(f"{loads[len(loads) // 2]:.1f}", loads[len(loads) // 2]) if loads else _c("-"),
                _c(" ".join(x for x in "cdm" if x in every.get(r.key, ())), None, "front"),
                _c(" ".join(x for x in "cdm" if x in own.get(r.key, ())), None, "front"),
                cont])
    if len(v.files) > 1:
        for e in v.ranking():
            if e["total"] is None:
                continue
            key, r = e["key"], e["row"]
            base = v.baseline(r)
            bt = analysis.total(v.rows_of(base.key)) if base else None
            rows.append([
                "Σ all files", key, _ratio(e["total"]), _c(f"{8 * e['total']:.3f}", 8 * e["total"]),
                _c(f"{e['total'] - bt:+.4f}", e["total"] - bt) if bt is not None and base.key != key else _c(""),
                _c(table.fmt(e["c_total_MBps"]) + f" (Σ {e['c_seconds']:.3f} s)", e["c_total_MBps"])
                if e["c_total_MBps"] and e["c_seconds"] else _c("-"),
                verdict_cell(v.vs_all(key, base.key, "c")) if base else _c(""),
                _c(table.fmt(e["d_total_MBps"]) + f" (Σ {e['d_seconds']:.3f} s)", e["d_total_MBps"])
                if e["d_total_MBps"] and e["d_seconds"] else _c("-"),
                verdict_cell(v.vs_all(key, base.key, "d")) if base else _c(""),
                _c(table.mib(e["rss"]), e["rss"] / 2**20) if e["rss"] else _c("-"),
                "", "", "", "", "no effect on every file" if e["no_effect"] else ""])
    return head, rows


def sweep_tables(v):
    """Per sweep: (heading, head, rows)."""
    out = []
    for g in v.sweeps():
        base = analysis.BITLEX_BASELINE if not g["build"] else f"{g['build']}: {analysis.BITLEX_BASELINE}"
        tb = analysis.total(v.rows_of(base))
        best = g["totals"].get(g["best"]) if g["best"] else None
        head = ["set", "program"] + [f"{f} ratio" for f in v.nonempty] + [
            "Σ out / Σ in", "vs the sweep's best", "vs the baseline", "-c vs base (all files)",
            "-d vs base (all files)"]
        rows = []
        for key, rs in g["sets"].items():
            r0 = rs[0]
            t = g["totals"].get(key)
            rows.append([_c(" ".join(f"{fl} {r0.swept[fl]}" for fl in g["flags"])), r0.program]
                        + [_ratio(v.row(f, key).ratio) if v.row(f, key) else _c("") for f in v.nonempty]
                        + [_ratio(t), _pct(t, best), _pct(t, tb),
                           verdict_cell(v.vs_all(key, base, "c")), verdict_cell(v.vs_all(key, base, "d"))])
        rows.sort(key=lambda rw: rw[-5].value if rw[-5].value is not None else 9)
        out.append((f"Sweep '{g['text']}'" + (f" ({g['build']})" if g["build"] else ""), head, rows))
    return out


def builds_table(v):
    head = ["file", "codec", "containers", "-c speed B / A", "-d speed B / A"]
    rows = []
    for other, first, items in v.builds_side_by_side():
        for f, c, same, verdicts, _, _ in items:
            rows.append([f, f"{other} / {first}: {c}", "identical" if same else "differ",
                         verdict_cell(verdicts["c"]), verdict_cell(verdicts["d"])])
        if len(v.files) > 1:
            for c in dict.fromkeys(x[1] for x in items):
                n_same = sum(1 for x in items if x[1] == c and x[2])
                n = sum(1 for x in items if x[1] == c)
                rows.append(["Σ all files", f"{other} / {first}: {c}", f"{n_same} of {n} identical",
                             verdict_cell(v.vs_all(f"{other}: {c}", f"{first}: {c}", "c")),
                             verdict_cell(v.vs_all(f"{other}: {c}", f"{first}: {c}", "d"))])
        n_same = sum(1 for x in items if x[2])
        rows.append(["Σ everything", f"{other} / {first}", f"{n_same} of {len(items)} identical",
                     verdict_cell(v.verdicts.get(("builds", other, first, "c"))),
                     verdict_cell(v.verdicts.get(("builds", other, first, "d")))])
    return head, rows


def counter_table(v):
    keys = []
    for r in v.measured:
        for k in r.report:
            if k not in keys and k != "file":
                keys.append(k)
    rows = []
    bitlex = [r for r in v.measured if r.report and r.program != analysis.SPEED_VARIANT]
    for r in bitlex:
        rows.append([r.file, r.key] + [_c(results.cell(r.report[k]), r.report[k])
                                        if isinstance(r.report.get(k), (int, float)) else
                                        _c(str(r.report.get(k, ""))) for k in keys])
    if len(v.files) > 1:
        for key in dict.fromkeys(r.key for r in bitlex):
            rs = [r for r in bitlex if r.key == key]
            if len(rs) < len(v.files):
                continue
            cells = []
            for k in keys:
                vals = [r.report.get(k) for r in rs]
                if k == "ratio":
                    t = analysis.total(rs)
                    cells.append(_ratio(t) if t is not None else _c(""))
                elif k not in SETTINGS and all(isinstance(x, int) and not isinstance(x, bool) for x in vals):
                    cells.append(_c(str(sum(vals)), sum(vals)))
                else:
                    cells.append(_c(""))
            rows.append(["Σ all files", key] + cells)
    return ["file", "codec"] + keys, rows


def files_table(v, out):
    rows = []
    for f, rs in v.by_file.items():
        r = rs[0]
        trace = r.trace if r.trace and os.path.isfile(os.path.join(out, r.trace)) else ""
        rows.append([f, _c(str(r.input_bytes), r.input_bytes), r.input_sha256, trace])
    if len(v.files) > 1:
        n = sum(rs[0].input_bytes for rs in v.by_file.values())
        rows.append(["Σ all files", _c(str(n), n), "", ""])
    return ["file", "bytes", "SHA-256", "trace"], rows


def provenance_lines(v):
    r = v.run
    if r is None:
        return []
    prov = [f"command: <code>{html.escape(r.command)}</code>",
            f"date: {html.escape(r.date)}; wall time of the measures: {r.seconds:.0f} s",
            f"host: {html.escape(r.host)}, {html.escape(r.cpu)}, {r.cores} cores; load average "
            f"before {html.escape(r.load_before)}, after {html.escape(r.load_after)}",
            f"untimed measures on {html.escape(r.where)} ({r.untimed_seconds:.0f} s)"
            + ("; no timed runs (--ratio-only)" if r.ratio_only else
               f"; timed runs here, one at a time, in rounds: at least {r.runs} kept runs of each "
               f"command, at most {r.max_runs} ({r.seconds - r.untimed_seconds:.0f} s)"),
            "what else ran on the machine is known only as its load while each run ran (busy "
            "CPUs, in results.csv): CPU time is the main figure, the verdicts say what the "
            "spread allows"]
    if r.grid:
        prov.append("option sets: the shipped grid (tools/benchlib/standard.grid)" if r.grid == "shipped"
                    else f"option sets from {html.escape(r.grid)}")
    seen = set()
    for x in v.measured:
        if x.bitlex and x.build not in seen:
            seen.add(x.build)
            prov.append(f"build {html.escape(x.build)} <code>{html.escape(x.build_dir)}</code>: commit "
                        f"{html.escape(x.commit)}, {html.escape(x.build_type)}, {html.escape(x.compiler)}")
    prov.append("data: <a href=\"results.csv\">results.csv</a> (every run), "
                "<a href=\"results.md\">results.md</a>, <a href=\"summary.txt\">summary.txt</a>")
    return prov


NOISE = ("Speeds: MB/s of the original (10^6 bytes) per second of CPU time (user + sys, from "
         "wait4), the median of the kept runs and their range; a verdict against the baseline is "
         "the change of speed with its interval, or \"within noise\" (the rule is the summary's "
         "first line). Peak memory: the larger median peak RSS of -c and -d. Runs kept: runs of "
         "both directions that count (a run taken while the machine's load jumped is dropped). "
         "Front: on the Pareto front of the ratio against -c speed (c), -d speed (d) and peak "
         "memory (m) among all codecs; bitlex front: among the bitlex sets alone. Files under "
         "64 KiB are not timed. Σ all files: Σ compressed / Σ original, and the speed of Σ "
         "original over the summed median CPU seconds.")


def write(out, rows, results_dir=None, min_effect=None):
    """Writes summary.txt, results.md, the plots and report.html into out
    from the rows of a results.csv (read from results_dir: the trace plots
    it links are copied from there when out is another folder); min_effect
    judges the speeds by another least effect than the run's."""
    from . import plots   # matplotlib loads only when there is something to draw

    os.makedirs(out, exist_ok=True)
    if results_dir and os.path.abspath(results_dir) != os.path.abspath(out):
        for p in dict.fromkeys(r.trace for r in rows if r.trace):
            src = os.path.join(results_dir, p)
            if os.path.isfile(src):
                os.makedirs(os.path.dirname(os.path.join(out, p)), exist_ok=True)
                shutil.copyfile(src, os.path.join(out, p))
    v = analysis.view(rows, min_effect)
    items = summary.summary(v)
    summary_md = summary.summary_text(items)
    with open(os.path.join(out, "summary.txt"), "w") as f:
        f.write(summary_md + "\n")

    rank_head, rank_rows = ranking_table(v)
    file_head, file_rows = file_table(v)
    count_head, count_rows = counter_table(v)
    files_head, files_rows = files_table(v, out)
    images = plots.write_all(v, out)

    sections = [
        ("ranking", "Ranking over all files",
         page.table("t-rank", rank_head, rank_rows,
                    "Codecs by Σ compressed / Σ original over the non-empty files (the geometric "
                    "mean of their ratios beside it); -c and -d MB/s: Σ original over the summed "
                    "median CPU seconds of every timed file; vs base: the speed over every timed "
                    "file against the row's baseline.")),
        ("perfile", "Per file", page.table("t-file", file_head, file_rows, html.escape(NOISE))),
    ]
    md_sweeps = []
    for k, (heading, head, srows) in enumerate(sweep_tables(v)):
        sections.append((f"sweep{k + 1}", heading,
                         page.table(f"t-sweep{k + 1}", head, srows,
                                    "Every set of the sweep, best Σ first: its ratio per file, "
                                    "Σ, against the sweep's best set and the baseline, and its "
                                    "speed over every timed file against the baseline.")))
        md_sweeps += [f"## {heading}", "", table.markdown(head, plain(srows), right=range(2, len(head))), ""]
    b_head, b_rows = builds_table(v)
    if b_rows:
        sections.append(("builds", "Builds side by side",
                         page.table("t-builds", b_head, b_rows,
                                    "Per codec and file: whether the builds wrote the same "
                                    "container (SHA-256), and the speed of the later build over "
                                    "the first with its interval.")))
    sections += [
        ("counters", "bitlex counters",
         page.table("t-count", count_head, count_rows,
                    "Each set's --bench report (four in-memory round trips; in a --ratio-only run, "
                    "one pass of the build's Python module) and its container's --info, under the "
                    "programs' own keys. A set that bitlex-r4f runs too has the counters of "
                    "bitlex-r4f's --bench (the same containers, so the same counters) without its "
                    "in-memory speeds.") if count_rows else "<p>None (--no-bench).</p>"),
        ("files", "Files", page.table("t-files", files_head, files_rows)),
    ]
    traces = [(f, p) for f, _, _, p in files_rows if p]
    if traces:
        sections.append(("traces", "Traces along each file (--trace)",
                         "<p>Bits per byte, mean match length and dictionary fill along each file "
                         "for the bitlex sets (tools/trace):</p><ul>" +
                         "".join(f"<li><a href=\"{html.escape(p)}\">{html.escape(f)}</a></li>"
                                 for f, p in traces) + "</ul>"))
    page.write(os.path.join(out, "report.html"), "bitlex comparison", items, images, sections,
               provenance_lines(v))

    md = ["# bitlex comparison", "", summary_md, "", "## Ranking", "",
          table.markdown(rank_head, plain(rank_rows), right=range(2, 14)),
          "", "## Per file", "", NOISE, "",
          table.markdown(file_head, plain(file_rows), right=range(2, 12)), ""] + md_sweeps
    if b_rows:
        md += ["## Builds side by side", "", table.markdown(b_head, plain(b_rows)), ""]
    if v.shipped:
        md += ["## What each set changed against its parent", ""] + \
            [f"- {x}" for x in summary.feature_lines(v)] + [""]
    with open(os.path.join(out, "results.md"), "w") as f:
        f.write("\n".join(md))
    return v
