#!/usr/bin/python3 -S
"""The counters of one bitlex set on one file from one verified round trip
in memory: what --bench reports but its speeds, from a build's Python
module (bitlex.bench with passes=1). `tools/compare --ratio-only` runs it in
place of the program's --bench, whose four passes are there for speeds that
a ratio-only run does not report.

    counters.py MODULE_DIR PROGRAM FILE [OPTION...]

PROGRAM (bitlex-r1 .. bitlex-r4, bitlex-r4f) gives the round; OPTION are
the program's options. Prints key: value lines as --bench does. Exit
status 2 when an option has no keyword in the module, the module refuses
it, or the module is missing: the caller then runs the program's --bench
instead (the program is the judge of its options); 1 when the module
fails.
"""

import os
import sys

FLAGS = {"--comp": ("comp", 1), "--no-comp": ("comp", 0), "--var": ("var", 1),
         "--no-var": ("var", 0), "--reset": ("reset", 1), "--no-reset": ("reset", 0),
         "--huff": ("entropy", "huff"), "--ans": ("entropy", "ans"),
         "--legacy": ("entropy", "legacy"), "--check": ("check", 1)}
VALUED = {"-w": "width", "-L": "lmax", "-T": "threads"}


def keywords(options):
    """The module's keywords for a program's options, or None when one has
    no keyword."""
    kw, i = {}, 0
    while i < len(options):
        o = options[i]
        if o in FLAGS:
            k, v = FLAGS[o]
            kw[k] = v
            i += 1
            continue
        if i + 1 < len(options) and (o in VALUED or o.startswith("--")):
            value = options[i + 1]
            kw[VALUED.get(o, o[2:])] = int(value) if value.lstrip("-").isdigit() else value
            i += 2
            continue
        return None
    return kw


def profile(program):
    """(round, fast) of a program's name, or None."""
    if program == "bitlex-r4f":
        return 4, True
    if program.startswith("bitlex-r") and program[8:].isdigit():
        return int(program[8:]), False
    return None


def main(argv):
    if len(argv) < 3:
        print("usage: counters.py MODULE_DIR PROGRAM FILE [OPTION...]", file=sys.stderr)
        return 2
    module_dir, program, path, options = argv[0], argv[1], argv[2], argv[3:]
    kw, prof = keywords(options), profile(program)
    if kw is None or prof is None or not os.path.isdir(os.path.join(module_dir, "bitlex")):
        return 2
    sys.path.insert(0, module_dir)
    try:
        import bitlex
    except ImportError as e:
        print(f"counters.py: {e}", file=sys.stderr)
        return 2
    with open(path, "rb") as f:
        data = f.read()
    try:
        report = bitlex.bench(data, round=prof[0], fast=prof[1], passes=1, **kw)
    except (bitlex.OptionError, TypeError) as e:
        # The program is the judge of its options: let it run the set.
        print(f"counters.py: {e}", file=sys.stderr)
        return 2
    except bitlex.Error as e:
        print(f"counters.py: {e}", file=sys.stderr)
        return 1
    speeds = {"encode_MBps", "decode_MBps"}
    sys.stdout.write("".join(f"{k}: {v}\n" for k, v in report.items()
                             if k not in speeds and v is not None))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
