"""Markdown tables and the number formats the reports share."""

import os
import platform


def markdown(headers, rows, right=None):
    """A markdown table; columns whose index is in `right` are right-aligned."""
    right = set(right or ())
    cells = [[str(c) for c in row] for row in rows]
    widths = [max([len(h)] + [len(r[i]) for r in cells]) for i, h in enumerate(headers)]

    def line(row):
        return "| " + " | ".join(c.rjust(w) if i in right else c.ljust(w)
                                 for i, (c, w) in enumerate(zip(row, widths))) + " |"

    rule = "|" + "|".join(("-" * (w + 1) + ":") if i in right else ("-" * (w + 2))
                          for i, w in enumerate(widths)) + "|"
    return "\n".join([line(headers), rule] + [line(r) for r in cells])


def mbps(nbytes, seconds):
    """Megabytes (10^6 bytes) per second, or None when no time was measured."""
    return nbytes / 1e6 / seconds if seconds > 0 else None


def fmt(value, digits=1):
    """A figure with `digits` decimals, or two significant digits when that
    would show too few of them (a slow run must not read as 0.0)."""
    if value is None:
        return "-"
    if value != 0 and abs(value) < 10 ** (1 - digits):
        return f"{value:.2g}"
    return f"{value:.{digits}f}"


def fmt_times(value):
    return "-" if value is None else fmt(value, 2) + "×"


def mib(nbytes):
    return f"{nbytes / 2**20:.1f}"


def machine_line():
    load = os.getloadavg()
    return (f"{os.cpu_count()} cores, {platform.system()} {platform.release()}, "
            f"{platform.processor() or platform.machine()}; load average {load[0]:.2f} {load[1]:.2f} {load[2]:.2f}")
