"""The compressors under test: a bitlex program of one build with an option
set, and peers, the general-purpose compressors, at any level or as any
command. A codec gives the command lines of its compression and
decompression; a command without an output path writes to standard output,
which the runner sends to the file.

Peers are written as on a command line:

    "zstd -19"                    a known peer at a level (its quiet and
                                  to-standard-output flags are added)
    "gzip -1..9"                  a sweep: one peer per level, -1 to -9
    "zstd -1,3,19"                a list of levels
    "lz4 -9 {in} {out}; lz4 -d {in} {out}"
                                  any command: compression, then after ";"
                                  decompression; {in} and {out} are the
                                  paths; without {out} the command writes
                                  to standard output
"""

import dataclasses
import os
import re
import shlex
import shutil
import sys

from . import runner

COUNTERS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "counters.py")

BITLEX_PROGRAMS = ["bitlex-r1", "bitlex-r2", "bitlex-r3", "bitlex-r4", "bitlex-r4f"]
# The rounds in order: the programs that define an option set's round.
ROUND_PROGRAMS = BITLEX_PROGRAMS[:4]
SPEED_VARIANT = {"bitlex-r4": "bitlex-r4f"}

# Known peer: (default level arguments, arguments always added to -c,
# decompression arguments, Debian package).
PEERS = {
    "gzip": (["-6"], ["-c"], ["-d", "-c"], "gzip"),
    "zstd": (["-3"], ["-q", "-c"], ["-d", "-q", "-c"], "zstd"),
    "xz": (["-6"], ["-c"], ["-d", "-c"], "xz-utils"),
    "bzip2": (["-9"], ["-c"], ["-d", "-c"], "bzip2"),
    "compress": ([], ["-c"], ["-d", "-c"], "ncompress"),
}
# The peers of a run that names none: the baseline and one fast modern
# compressor. The slow ones (xz -6 costs some 2.2 s of CPU per 3 MB file and
# run, bzip2 -9 some 0.6 s) come with --peer or --peers.
DEFAULT_PEERS = ["gzip -6", "zstd -3"]
BASELINE_PEER = "gzip -6"

_LEVEL_RANGE = re.compile(r"^-(\d+)\.\.(\d+)$")
_LEVEL_LIST = re.compile(r"^-(\d+(?:,\d+)+)$")


@dataclasses.dataclass
class codec:
    name: str           # what tables show: "bitlex-r4 --ans", "gzip -6"
    family: str         # one colour in the plots: the program ("bitlex-r3", "zstd")
    program: str        # the program's file name ("bitlex-r4", "gzip", "lz4")
    options: list       # bitlex: the option set; peers: the level arguments
    c_argv: list        # compression, {in} and {out} standing for the paths
    d_argv: list        # decompression, likewise
    bitlex: bool
    build: str = ""     # the build's label (bitlex only)
    path: str = ""      # the executable

    def compress_argv(self, src, dst):
        return _fill(self.c_argv, src, dst)

    def decompress_argv(self, src, dst):
        return _fill(self.d_argv, src, dst)

    def bench_argv(self, src):
        return [self.path, *self.options, "--bench", src]

    def info_argv(self):
        """--info of a container, {in} standing for its path (bitlex only)."""
        return [self.path, "--info", "{in}"] if self.bitlex else None

    def counters_argv(self, src):
        """The counters of bench_argv from the build's Python module in one
        pass (counters.py; exit status 2 when it cannot take the set)."""
        module = os.path.join(os.path.dirname(self.path), "python")
        return [sys.executable or "/usr/bin/python3", "-S", COUNTERS, module, self.program,
                src, *self.options]

    @property
    def option_text(self):
        return " ".join(self.options) or "default"

    @property
    def key(self):
        """Unique over a run: builds differ by their label."""
        return f"{self.build}: {self.name}" if self.build else self.name


def _fill(argv, src, dst):
    """The command with its paths, and the file that takes its standard
    output (None when it writes the output path itself)."""
    out = [a.replace("{in}", src).replace("{out}", dst) for a in argv]
    return out, (None if any("{out}" in a for a in argv) else dst)


def bitlex(program, options, build_dir, build_label=""):
    path = os.path.join(build_dir, program)
    if not os.access(path, os.X_OK):
        raise runner.RunError(f"{path}: no such program (build it first)")
    name = " ".join([program, *options])
    return codec(name, program, program, list(options),
                 [path, *options, "-c", "{in}", "{out}"], [path, "-d", "{in}", "{out}"],
                 True, build_label, path)


def _levels(args):
    """Expands one level argument written as a range or a list."""
    for i, a in enumerate(args):
        m = _LEVEL_RANGE.match(a)
        if m:
            lo, hi = int(m.group(1)), int(m.group(2))
            if lo > hi or hi - lo > 100:
                raise runner.RunError(f"level range {a}: empty or too long")
            return [args[:i] + [f"-{v}"] + args[i + 1:] for v in range(lo, hi + 1)]
        m = _LEVEL_LIST.match(a)
        if m:
            return [args[:i] + [f"-{v}"] + args[i + 1:] for v in m.group(1).split(",")]
    return [args]


def _command_peer(text):
    c_text, sep, d_text = text.partition(";")
    try:
        c_argv, d_argv = shlex.split(c_text), shlex.split(d_text)
    except ValueError as e:
        raise runner.RunError(f"peer {text!r}: {e}") from e
    if not sep or not c_argv or not d_argv:
        raise runner.RunError(f"peer {text!r}: a command peer is 'COMPRESS {{in}} ...; DECOMPRESS {{in}} ...'")
    for argv in (c_argv, d_argv):
        if not any("{in}" in a for a in argv):
            raise runner.RunError(f"peer {text!r}: each command needs {{in}}")
    path = shutil.which(c_argv[0])
    if not path or not shutil.which(d_argv[0]):
        raise runner.RunError(f"peer {text!r}: {c_argv[0] if not path else d_argv[0]}: not installed")
    program = os.path.basename(c_argv[0])
    shown = [a for a in c_argv[1:] if "{in}" not in a and "{out}" not in a]
    return [codec(" ".join([program, *shown]), program, program, shown, c_argv, d_argv, False,
                  path=path)]


def peers(text):
    """The peers one written peer stands for (several for a level sweep)."""
    if "{in}" in text:
        return _command_peer(text)
    try:
        words = shlex.split(text)
    except ValueError as e:
        raise runner.RunError(f"peer {text!r}: {e}") from e
    if not words:
        raise runner.RunError("an empty peer")
    name, args = words[0], words[1:]
    if name not in PEERS:
        raise runner.RunError(f"unknown peer {name!r} (known: {', '.join(PEERS)}; any other "
                              "compressor as 'COMPRESS {in} ...; DECOMPRESS {in} ...')")
    path = shutil.which(name)
    if not path:
        raise runner.RunError(f"{name}: not installed (tools/setup.sh installs {PEERS[name][3]})")
    level_default, c_fixed, d_fixed, _ = PEERS[name]
    out = []
    for level in _levels(args or level_default):
        out.append(codec(" ".join([name, *level]), name, name, level,
                         [path, *level, *c_fixed, "{in}"], [path, *d_fixed, "{in}"], False,
                         path=path))
    return out


def peer(text):
    """One peer (the first of a sweep)."""
    return peers(text)[0]
