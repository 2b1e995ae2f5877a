"""The figures the report draws from samples, and how it decides whether two
speeds differ.

    spread        median and range (min, max) of a list of samples
    notch         the relative half-width of a median's ~95 % interval
    geomean       geometric mean
    pareto        the Pareto front of (cost, gain) points
    judge         every speed comparison of one report, decided together

Deciding a speed difference. A file's timed runs are taken in rounds, every
codec once per round, so that a burst of load falls on all codecs of a round
alike. A comparison of codec A with codec B estimates the ratio of their
speeds, A / B, as the ratio of their median CPU times (B's over A's: above
1, A is faster) and bootstraps it: the rounds are resampled with
replacement, one resample for every codec of the file so that A and B stay
paired by round, and the ratio of medians is recomputed on each resample.
The p-value is twice the share of resampled ratios on the far side of 1
(the smallest level at which the percentile interval leaves 1 out), or that
of Yuen's trimmed t test of the per-round log ratios when it is larger: the
bootstrap alone is too sure of itself with a handful of rounds, and the
trimmed t test is not led by one wild run (where A and B share fewer than
`PAIRED` kept rounds on a file, the t test takes their runs there unpaired).
A report makes many comparisons at once; the Benjamini-Hochberg procedure
over all of them, at a false discovery rate of `FDR`, gives the level alpha
that each must pass, and every interval is given at 1 - alpha. A difference
is "faster" or "slower" when its p-value passes and its whole interval lies
`MIN_EFFECT` or more away from 1 (a claim of at least the least effect must
be shown by the interval, not by the estimate alone); anything else is
"within noise". An aggregate over files is
the geometric mean of the files' ratios, bootstrapped alike (each file's
rounds resampled on their own). Two results files (`compare diff`) are not
paired: each run's rounds are resampled on their own, and a speed is first
divided by that of a reference codec on the same file in the same run, so
that what the machine did to both cancels. Resamples come from a generator
seeded by the comparison's names, so the same results file gives the same
verdicts every time it is read.
"""

import dataclasses
import hashlib
import math
import statistics

import numpy as np

MIN_EFFECT = 0.20   # the least change of speed a verdict claims
FDR = 0.05          # false discovery rate over one report's comparisons


@dataclasses.dataclass
class spread:
    median: float
    low: float
    high: float
    n: int = 1

    @staticmethod
    def of(values):
        values = [v for v in values if v is not None and not math.isnan(v)]
        if not values:
            return None
        return spread(statistics.median(values), min(values), max(values), len(values))

    def scaled(self, f):
        """The spread of f(x), f monotonic (a decreasing f swaps the ends)."""
        a, b = f(self.low), f(self.high)
        return spread(f(self.median), min(a, b), max(a, b), self.n)


def notch(values):
    """The half-width of the ~95 % interval of the median of values,
    relative to the median (1.58 IQR / sqrt(n), the box plot's notch);
    infinite for fewer than 3 values."""
    values = sorted(v for v in values if v is not None)
    n = len(values)
    if n < 3:
        return float("inf")
    q1, _, q3 = statistics.quantiles(values, n=4, method="inclusive")
    med = statistics.median(values)
    return 1.58 * (q3 - q1) / math.sqrt(n) / med if med > 0 else float("inf")


def change(new, old):
    """The relative change new/old - 1, or None."""
    if new is None or old is None or old == 0:
        return None
    return new / old - 1


def geomean(values):
    values = [v for v in values if v is not None and v > 0]
    if not values:
        return None
    return math.exp(sum(math.log(v) for v in values) / len(values))


def pareto(points):
    """points: {key: (cost, gain)}, lower cost and higher gain are better.
    Returns the keys on the front: no other point is at least as good in
    both and better in one. Ties in both keep every tied point."""
    front = []
    for k, (c, g) in points.items():
        dominated = any((c2 <= c and g2 >= g) and (c2 < c or g2 > g)
                        for k2, (c2, g2) in points.items() if k2 != k)
        if not dominated:
            front.append(k)
    return front


def _betainc(a, b, x):
    """The regularised incomplete beta function I_x(a, b) (continued
    fraction, Lentz's method)."""
    if x <= 0:
        return 0.0
    if x >= 1:
        return 1.0
    if x > (a + 1) / (a + b + 2):
        return 1.0 - _betainc(b, a, 1 - x)
    front = math.exp(math.lgamma(a + b) - math.lgamma(a) - math.lgamma(b)
                     + a * math.log(x) + b * math.log1p(-x)) / a
    tiny = 1e-300
    f, c, d = 1.0, 1.0, 0.0
    for i in range(400):
        m = i // 2
        if i == 0:
            num = 1.0
        elif i % 2 == 0:
            num = m * (b - m) * x / ((a + 2 * m - 1) * (a + 2 * m))
        else:
            num = -(a + m) * (a + b + m) * x / ((a + 2 * m) * (a + 2 * m + 1))
        d = 1.0 + num * d
        d = 1.0 / (d if abs(d) > tiny else tiny)
        c = 1.0 + num / c
        c = c if abs(c) > tiny else tiny
        f *= c * d
        if abs(1.0 - c * d) < 1e-12:
            break
    return front * (f - 1.0)


def t_p(t, df):
    """The two-sided p-value of Student's t with df degrees of freedom."""
    if df <= 0:
        return 1.0
    return _betainc(df / 2, 0.5, df / (df + t * t))


TRIM = 0.2   # the share of rounds trimmed from each end by the t test


PAIRED = 3  # the least rounds in common for the paired form of the t test


def _yuen(y):
    """Yuen's trimmed mean of y and the variance of that mean (from the
    winsorised values), with its h (the values left after trimming); None
    for fewer than 2 values."""
    y = sorted(y)
    n = len(y)
    g = int(TRIM * n)
    h = n - 2 * g
    if h < 2:
        return None
    wins = [y[g]] * g + y[g:n - g] + [y[n - g - 1]] * g
    wm = sum(wins) / n
    s2 = sum((v - wm) ** 2 for v in wins) / (n - 1)
    return sum(y[g:n - g]) / h, (n - 1) * s2 / (h * (h - 1)), h


def t_test(terms):
    """The two-sided p-value of Yuen's trimmed t test of the comparison's
    log ratio. Within each run and file, the values are sum(weight * log
    time) per round over the rounds that every term there has, so that the
    differences of a run are paired, where at least PAIRED rounds are in
    common; where fewer are (runs dropped in other rounds, or a command that
    took more rounds than the other), each term's log times are taken on
    their own and their trimmed means subtracted (the unpaired form). The
    20 % highest and lowest are trimmed and the variance taken from the
    winsorised values; the units' trimmed means add up, their variances by
    Welch. 1 when a term has fewer than 2 runs."""
    units = {}
    for run, file, _, times, w in terms:
        units.setdefault((run, file), []).append((times, w))
    theta, var, parts = 0.0, 0.0, []
    for items in units.values():
        rounds = set.intersection(*(set(t) for t, _ in items))
        if len(rounds) >= PAIRED:
            groups = [([sum(w * math.log(t[r]) for t, w in items) for r in rounds], 1.0)]
        else:
            groups = [([math.log(x) for x in t.values()], w) for t, w in items]
        for y, w in groups:
            got = _yuen(y)
            if got is None:
                return 1.0
            mean, d, h = got
            theta += w * mean
            var += w * w * d
            parts.append((w * w * d, h))
    if var <= 0:
        return 1.0 if theta == 0 else 0.0
    df = var ** 2 / sum(v ** 2 / (h - 1) for v, h in parts if v > 0)
    return t_p(theta / math.sqrt(var), df)


def _seed(text):
    return int.from_bytes(hashlib.sha256(text.encode()).digest()[:8], "little")


def _row_medians(x):
    """The median of each row of x, NaNs left out (NaN for a row of NaNs)."""
    s = np.sort(x, axis=1)                      # NaNs sort last
    c = np.sum(~np.isnan(x), axis=1)
    lo = np.take_along_axis(s, np.maximum((c - 1) // 2, 0)[:, None], axis=1)[:, 0]
    hi = np.take_along_axis(s, np.maximum(c // 2, 0)[:, None], axis=1)[:, 0]
    out = (lo + hi) / 2
    out[c == 0] = np.nan
    return out


@dataclasses.dataclass
class verdict:
    """One decided comparison: the ratio of speeds A / B (above 1: A is
    faster), its interval at 1 - alpha, the p-value, and the word."""
    ratio: float
    low: float
    high: float
    p: float
    word: str        # "faster", "slower", "within noise"

    @property
    def pct(self):
        return (self.ratio - 1) * 100

    def text(self, what="speed"):
        """"+12 % [+5 %, +20 %]" or "within noise (+3 % [-4 %, +9 %])"."""
        span = f"{self.pct:+.0f} % [{(self.low - 1) * 100:+.0f} %, {(self.high - 1) * 100:+.0f} %]"
        return span if self.word != "within noise" else f"within noise ({span})"

    @property
    def claimed(self):
        return self.word in ("faster", "slower")


class judge:
    """The comparisons of one report. `sample(run, file, rounds)` names a
    file's rounds in one run (the resampling unit); `compare(name, terms)`
    adds a comparison whose log ratio is sum(weight * log median(times)) over
    its terms (run, file, label, {round: seconds}, weight); `decide()` then
    decides them all and returns {name: verdict} (None: too few runs)."""

    def __init__(self, min_effect=MIN_EFFECT, fdr=FDR):
        self.min_effect, self.fdr = min_effect, fdr
        self.units, self.comparisons = {}, {}
        self.alpha, self.resamples, self.count = fdr, 0, 0

    def sample(self, run, file, rounds):
        unit = (run, file)
        self.units[unit] = max(self.units.get(unit, 0), rounds)

    def compare(self, name, terms):
        if name not in self.comparisons:
            self.comparisons[name] = terms

    def decide(self):
        judged = {name: t for name, t in self.comparisons.items()
                  if all(len(times) >= 2 for _, _, _, times, _ in t)}
        m = len(judged)
        self.resamples = min(20000, max(2000, math.ceil(4 * m / self.fdr)))
        index = {}
        for (run, file), rounds in self.units.items():
            rng = np.random.default_rng(_seed(f"{run}\0{file}"))
            index[run, file] = rng.integers(0, rounds, size=(self.resamples, rounds))
        cache = {}

        def boot(run, file, label, times):
            key = (run, file, label)
            if key not in cache:
                rounds = self.units[run, file]
                v = np.full(rounds, np.nan)
                for r, t in times.items():
                    v[r] = t
                with np.errstate(divide="ignore", invalid="ignore"):
                    cache[key] = np.log(_row_medians(v[index[run, file]]))
            return cache[key]

        raw = {}
        for name, terms in judged.items():
            theta = sum(w * boot(run, file, label, times) for run, file, label, times, w in terms)
            point = sum(w * math.log(statistics.median(times.values()))
                        for _, _, _, times, w in terms)
            theta = theta[~np.isnan(theta)]
            n = len(theta)
            if n < self.resamples * 0.9:
                continue
            le, ge = int(np.sum(theta <= 0)), int(np.sum(theta >= 0))
            p = max(min(1.0, 2 * (min(le, ge) + 1) / (n + 1)), t_test(terms))
            raw[name] = (point, theta, p)
        # Benjamini-Hochberg: the largest k whose k-th smallest p-value is at
        # most k * fdr / m; every p-value up to that passes.
        ps = sorted(p for _, _, p in raw.values())
        k = max((i + 1 for i, p in enumerate(ps) if p <= (i + 1) * self.fdr / max(m, 1)), default=0)
        self.alpha = (k if k else 1) * self.fdr / max(m, 1)
        out = {name: None for name in self.comparisons}
        for name, (point, theta, p) in raw.items():
            lo, hi = np.quantile(theta, [self.alpha / 2, 1 - self.alpha / 2])
            # A claim is "at least the least effect", so the whole interval
            # must lie past it, not only the estimate: an estimate just past
            # it whose interval reaches back is a verdict the next run may
            # not repeat.
            word = "within noise"
            edge = 1 - 1e-12
            if p <= self.alpha and math.exp(lo) >= (1 + self.min_effect) * edge:
                word = "faster"
            elif p <= self.alpha and math.exp(hi) * edge <= 1 - self.min_effect:
                word = "slower"
            out[name] = verdict(math.exp(point), math.exp(lo), math.exp(hi), p, word)
        self.count = m
        return out

    def rule(self):
        """The rule in one sentence, with this report's figures."""
        return (f"Speed verdicts: a ratio of median CPU times, bootstrapped over the timed "
                f"rounds ({self.resamples} resamples, paired by round within a run); "
                f"\"faster\" or \"slower\" when its interval at {100 * (1 - self.alpha):.4g} % "
                f"(Benjamini-Hochberg over the {self.count} comparisons of this report, false "
                f"discovery rate {self.fdr * 100:.0f} %) lies wholly at +{self.min_effect * 100:.0f} % "
                f"or more, or at -{self.min_effect * 100:.0f} % or less; otherwise \"within noise\". "
                "Intervals are given at that level.")
