"""results.csv: one row per file and codec with every sample, and the diff
of two of them.

The columns: the provenance of the row (build label, commit, version, build
type, compiler, date, host, CPU, cores, load before and after, runs), the
file and codec, sizes and digest, which other codecs wrote the same
container, the medians and ranges of the speeds, and every sample of each
timed figure as one cell of space-separated numbers in run order
(c_cpu_s_samples, ...). Then every key of the --bench report as
report_<key>. A figure that was not measured is an empty cell.
"""

import csv

from . import stats

PROVENANCE = ["build", "commit", "version", "build_type", "compiler", "date", "host", "cpu",
              "cores", "load_before", "load_after", "runs"]
SAMPLES = [("c_cpu_s_samples", "c_cpu"), ("c_wall_s_samples", "c_wall"),
           ("c_peak_rss_bytes_samples", "c_peak_rss"), ("d_cpu_s_samples", "d_cpu"),
           ("d_wall_s_samples", "d_wall"), ("d_peak_rss_bytes_samples", "d_peak_rss")]
COLUMNS = PROVENANCE + [
    "file", "input_bytes", "codec", "family", "program", "options", "output_bytes", "ratio",
    "bits_per_byte", "sha256", "same_container_as", "no_effect",
    "c_cpu_MBps_median", "c_cpu_MBps_min", "c_cpu_MBps_max",
    "d_cpu_MBps_median", "d_cpu_MBps_min", "d_cpu_MBps_max",
    "peak_rss_bytes_median"] + [c for c, _ in SAMPLES]


def cell(v):
    if v is None:
        return ""
    if isinstance(v, bool):
        return "yes" if v else ""
    if isinstance(v, float):
        return f"{v:.6g}"
    return str(v)


def report_keys(rows):
    keys = []
    for r in rows:
        for k in r["report"]:
            if k != "file" and k not in keys:
                keys.append(k)
    return keys


def write(path, rows):
    keys = report_keys(rows)
    with open(path, "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(COLUMNS + [f"report_{k}" for k in keys])
        for r in rows:
            c, d = r["c_MBps"], r["d_MBps"]
            rss = max(r["c_rss"].median, r["d_rss"].median) if r["c_rss"] else None
            values = {
                **{k: r[k] for k in PROVENANCE},
                "file": r["file"], "input_bytes": r["input_bytes"], "codec": r["name"],
                "family": r["family"], "program": r["program"], "options": r["options"],
                "output_bytes": r["output_bytes"], "ratio": r["ratio"],
                "bits_per_byte": r["bits_per_byte"], "sha256": r["digest"],
                "same_container_as": " | ".join(r["same_as"]), "no_effect": r["no_effect"],
                "c_cpu_MBps_median": c and c.median, "c_cpu_MBps_min": c and c.low,
                "c_cpu_MBps_max": c and c.high,
                "d_cpu_MBps_median": d and d.median, "d_cpu_MBps_min": d and d.low,
                "d_cpu_MBps_max": d and d.high, "peak_rss_bytes_median": rss,
            }
            for col, key in SAMPLES:
                values[col] = " ".join(cell(v) for v in r[key])
            w.writerow([cell(values[k]) for k in COLUMNS] + [cell(r["report"].get(k)) for k in keys])


def read(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def _speeds(row, side):
    n = int(row.get("input_bytes") or 0)
    cpu = [float(x) for x in (row.get(f"{side}_cpu_s_samples") or "").split()]
    s = stats.spread.of(cpu)
    return s.scaled(lambda t: n / 1e6 / t if t > 0 else float("inf")) if s and n else None


def diff(old_rows, new_rows):
    """Lines telling what changed from old to new, matched by file and codec
    (the build label aside, so two builds of one report compare too). A
    file without digests or samples (an older results.csv) is compared by
    size alone, and its speeds not at all."""
    def index(rows):
        return {(r["file"], r["codec"]): r for r in rows}

    old, new = index(old_rows), index(new_rows)
    lines, unchanged = [], 0
    for key in new:
        if key not in old:
            lines.append(f"{key[0]}: {key[1]}: new")
            continue
        a, b = old[key], new[key]
        notes = []
        ha, hb = a.get("sha256"), b.get("sha256")
        if (ha != hb if ha and hb else a.get("output_bytes") != b.get("output_bytes")):
            if a.get("output_bytes") != b.get("output_bytes") and a.get("ratio") and b.get("ratio"):
                notes.append(f"ratio {float(a['ratio']):.4f} → {float(b['ratio']):.4f} "
                             f"({int(b['output_bytes']) - int(a['output_bytes']):+d} bytes)")
            else:
                notes.append("container changed, same size")
        for side, what in (("c", "compression"), ("d", "decompression")):
            sa, sb = _speeds(a, side), _speeds(b, side)
            if sa and sb:
                pct = (sb.median / sa.median - 1) * 100
                if stats.beyond_noise(sa, sb):
                    notes.append(f"{what} {sa.median:.1f} → {sb.median:.1f} MB/s ({pct:+.0f} %)")
        if notes:
            lines.append(f"{key[0]}: {key[1]}: " + "; ".join(notes))
        else:
            unchanged += 1
    for key in old:
        if key not in new:
            lines.append(f"{key[0]}: {key[1]}: gone")
    lines.append(f"{unchanged} of {len(new)} rows unchanged (same container, speeds within noise)")
    return lines
