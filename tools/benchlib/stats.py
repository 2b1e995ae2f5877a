"""The figures the report draws from samples: median and range, whether two
measures differ by more than their spread, the geometric mean, and the
Pareto front.

A `spread` is the median and the range (min, max) of a list of samples of
one figure, and their number. Two spreads differ "beyond noise" only when
their ranges do not overlap: every sample of one is above every sample of
the other. With five samples a side that is a strict test, on purpose: the
same command repeated varies by a fifth on a shared machine. One sample has
no range to judge by, so nothing measured once differs beyond noise.
"""

import dataclasses
import math
import statistics


@dataclasses.dataclass
class spread:
    median: float
    low: float
    high: float
    n: int = 1

    @staticmethod
    def of(values):
        values = [v for v in values if v is not None]
        if not values:
            return None
        return spread(statistics.median(values), min(values), max(values), len(values))

    def scaled(self, f):
        """The spread of f(x), f monotonic (a decreasing f swaps the ends)."""
        a, b = f(self.low), f(self.high)
        return spread(f(self.median), min(a, b), max(a, b), self.n)


def beyond_noise(a, b):
    """Whether spreads a and b differ by more than their ranges allow."""
    if a is None or b is None or a.n < 2 or b.n < 2:
        return False
    return a.low > b.high or b.low > a.high


def change(new, old):
    """The relative change new/old − 1, or None."""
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
