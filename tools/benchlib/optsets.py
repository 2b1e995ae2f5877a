"""Option sets for the bitlex programs, with sweeps.

A set is written as a command line would be, e.g. "-w 12 --ans". A value
written as a range (`10..16`, both ends included) or a list (`0,8,16`) makes
a sweep: the set stands for one set per value, and several sweeps in one set
give every combination. A grid file holds one set per line; `#` starts a
comment, a blank line is skipped, and the empty set (the defaults) is
written `default`.

    expand("-w 10..12 --ans")  ->  [-w 10 --ans], [-w 11 --ans], [-w 12 --ans]
                                   each with swept = {"-w": 10}, {"-w": 11}, ...
"""

import dataclasses
import itertools
import os
import re
import shlex

# The grid that runs when no set is given.
STANDARD_GRID = os.path.join(os.path.dirname(os.path.abspath(__file__)), "standard.grid")

_RANGE = re.compile(r"^(\d+)\.\.(\d+)$")
_LIST = re.compile(r"^\d+(,\d+)+$")


class OptionError(Exception):
    pass


@dataclasses.dataclass
class option_set:
    options: list          # the arguments, e.g. ["-w", "12", "--ans"]
    swept: dict            # swept flag -> its value in this set (empty when no sweep)
    group: int             # index of the written set this one came from
    text: str = ""         # the written set, sweeps and all

    @property
    def label(self):
        return " ".join(self.options) or "default"


def _values(token):
    m = _RANGE.match(token)
    if m:
        lo, hi = int(m.group(1)), int(m.group(2))
        if lo > hi:
            raise OptionError(f"empty range {token}")
        if hi - lo > 1000:
            raise OptionError(f"range {token} is too long")
        return list(range(lo, hi + 1))
    if _LIST.match(token):
        return [int(v) for v in token.split(",")]
    return None


def expand(text, group=0):
    """The option sets that one written set stands for."""
    if text.strip() == "default":
        return [option_set([], {}, group, "default")]
    try:
        tokens = shlex.split(text)
    except ValueError as e:
        raise OptionError(f"{text!r}: {e}") from e
    choices, flags = [], []
    for i, tok in enumerate(tokens):
        vals = _values(tok)
        if vals is None:
            choices.append([tok])
            continue
        if i == 0 or not tokens[i - 1].startswith("-"):
            raise OptionError(f"{text!r}: sweep {tok} follows no option")
        flags.append((len(choices), tokens[i - 1]))
        choices.append([str(v) for v in vals])
    sets = []
    for combo in itertools.product(*choices):
        swept = {flag: int(combo[pos]) for pos, flag in flags}
        sets.append(option_set(list(combo), swept, group, text.strip()))
    return sets


def read_grid(path):
    """The written sets of a grid file, in order."""
    sets = []
    with open(path) as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                sets.append(line)
    if not sets:
        raise OptionError(f"{path}: no option set")
    return sets


def expand_all(texts):
    """Every set of the written ones, duplicates dropped (first kept)."""
    out, seen = [], set()
    for g, text in enumerate(texts):
        for s in expand(text, g):
            key = tuple(s.options)
            if key not in seen:
                seen.add(key)
                out.append(s)
    return out
