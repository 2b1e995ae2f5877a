"""The compressors under test: the bitlex programs with an option set, and
the general-purpose peers at their usual default level. A codec gives the
command lines of its compression and decompression; peers write to standard
output, which the runner sends to a file."""

import dataclasses
import os
import shutil

from . import runner

BITLEX_PROGRAMS = ["bitlex-r1", "bitlex-r2", "bitlex-r3", "bitlex-r4", "bitlex-r4f"]

# Peer name: (compress arguments, decompress arguments, Debian package).
PEERS = {
    "gzip": (["-6", "-c"], ["-d", "-c"], "gzip"),
    "zstd": (["-3", "-q", "-c"], ["-d", "-q", "-c"], "zstd"),
    "xz": (["-6", "-c"], ["-d", "-c"], "xz-utils"),
    "bzip2": (["-9", "-c"], ["-d", "-c"], "bzip2"),
    "compress": (["-c"], ["-d", "-c"], "ncompress"),
}


@dataclasses.dataclass
class codec:
    name: str           # what tables show: "bitlex-r4 --ans", "gzip -6"
    program: str        # "bitlex-r4", "gzip"
    options: list       # bitlex: the option set; peers: their compress arguments
    path: str           # the executable
    bitlex: bool

    def compress_argv(self, src, dst):
        if self.bitlex:
            return [self.path, *self.options, "-c", src, dst], None
        return [self.path, *PEERS[self.program][0], src], dst

    def decompress_argv(self, src, dst):
        if self.bitlex:
            return [self.path, "-d", src, dst], None
        return [self.path, *PEERS[self.program][1], src], dst

    def bench_argv(self, src):
        return [self.path, *self.options, "--bench", src]

    @property
    def option_text(self):
        return " ".join(self.options) if self.bitlex else ""


def bitlex(program, options, build_dir):
    path = os.path.join(build_dir, program)
    if not os.access(path, os.X_OK):
        raise runner.RunError(f"{path}: no such program (build it first)")
    name = " ".join([program, *options])
    return codec(name, program, list(options), path, True)


def peer(name):
    if name not in PEERS:
        raise runner.RunError(f"unknown peer {name!r} (known: {', '.join(PEERS)})")
    path = shutil.which(name)
    if not path:
        raise runner.RunError(f"{name}: not installed (tools/setup.sh installs {PEERS[name][2]})")
    level = [a for a in PEERS[name][0] if a[1:].isdigit()]
    return codec(" ".join([name, *level]), name, [], path, False)
