"""The timed runs: whole-process compression and decompression, one at a
time on this machine, every command `runs` times.

Per file, a round runs every codec's compression and then every codec's
decompression once, and the rounds follow one another, so that a burst of
load elsewhere falls on all commands alike rather than on one.

The first round also takes what the rest of the report needs of each codec:
its container's size and SHA-256, and its round trip, checked byte for byte
against the file. Codecs that wrote the same container are then known
(`group` tells, from the first round's timings, which codec each one is
timed as), and the later rounds run only the codecs timed as themselves:
the same bytes are not compressed and decompressed again. Every later compression must give the
first round's container, and every decompression the file itself; anything
else ends the run.

`time_file` returns ({key: timing}, {key: key it is timed as}); a `timing`
holds the container's size and digest and the samples (runner.sample) of
the codec's compressions and decompressions in run order: one of each for a
codec timed as another (only its first round ran), `runs` for the others.
"""

import dataclasses
import filecmp
import os

from . import runner
from .digest import file_sha256


@dataclasses.dataclass
class timing:
    output_bytes: int
    digest: str
    c: list          # runner.sample of each compression, in run order
    d: list          # runner.sample of each decompression, in run order


def time_file(path, codecs, runs, workdir, group, step=None):
    """codecs: the codecs to run on this file. group({key: timing}) returns
    {key: key timed as} after the first round. step(text, codec) is called
    before each run."""
    base = os.path.join(workdir, "timed")
    packed = {c.key: f"{base}.{i}.packed" for i, c in enumerate(codecs)}
    unpacked = f"{base}.unpacked"
    got = {}
    name = os.path.basename(path)

    def one_round(r, todo):
        for c in todo:
            if step:
                step(f"{name}: {c.key} -c (run {r + 1}/{runs})", c)
            s = runner.run(*c.compress_argv(path, packed[c.key]))
            digest = file_sha256(packed[c.key])
            if r == 0:
                got[c.key] = timing(os.path.getsize(packed[c.key]), digest, [], [])
            elif digest != got[c.key].digest:
                raise runner.RunError(f"{c.key} on {path}: the container differs from the one "
                                      f"of the first run (run {r + 1})")
            got[c.key].c.append(s)
        for c in todo:
            if step:
                step(f"{name}: {c.key} -d (run {r + 1}/{runs})", c)
            s = runner.run(*c.decompress_argv(packed[c.key], unpacked))
            if not filecmp.cmp(path, unpacked, shallow=False):
                raise runner.RunError(f"{c.key} on {path}: round trip differs from the input")
            os.unlink(unpacked)
            got[c.key].d.append(s)

    try:
        one_round(0, codecs)
        timed_as = group(got)
        distinct = [c for c in codecs if timed_as[c.key] == c.key]
        for r in range(1, runs):
            one_round(r, distinct)
        return got, timed_as
    finally:
        for p in list(packed.values()) + [unpacked]:
            if os.path.exists(p):
                os.unlink(p)
