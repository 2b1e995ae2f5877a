"""The timed runs: whole-process compression and decompression, one at a
time on this machine, every command `runs` times.

Per file, a round runs every codec's compression and then every codec's
decompression once, and the rounds follow one another, so that a burst of
load elsewhere falls on all commands alike rather than on one. Every
compression must give the container that the untimed pass hashed, and every
decompression the file itself, byte for byte; anything else ends the run.

`time_file` returns, per codec key, the samples (runner.sample) of its
compressions and of its decompressions in run order.
"""

import filecmp
import os

from . import runner


def time_file(path, timed, runs, workdir, step=None):
    """timed: [(codec, digest)], the codecs to time on this file with the
    digest their container must have. step(text) is called before each run."""
    base = os.path.join(workdir, "timed")
    packed = {c.key: f"{base}.{i}.packed" for i, (c, _) in enumerate(timed)}
    unpacked = f"{base}.unpacked"
    samples = {c.key: ([], []) for c, _ in timed}
    name = os.path.basename(path)
    try:
        for r in range(runs):
            for c, want in timed:
                if step:
                    step(f"{name}: {c.key} -c (run {r + 1}/{runs})")
                s = runner.run(*c.compress_argv(path, packed[c.key]))
                if runner.digest(packed[c.key]) != want:
                    raise runner.RunError(f"{c.key} on {path}: the container differs from the "
                                          f"one hashed before (run {r + 1})")
                samples[c.key][0].append(s)
            for c, _ in timed:
                if step:
                    step(f"{name}: {c.key} -d (run {r + 1}/{runs})")
                s = runner.run(*c.decompress_argv(packed[c.key], unpacked))
                if not filecmp.cmp(path, unpacked, shallow=False):
                    raise runner.RunError(f"{c.key} on {path}: round trip differs from the input")
                os.unlink(unpacked)
                samples[c.key][1].append(s)
        return samples
    finally:
        for p in list(packed.values()) + [unpacked]:
            if os.path.exists(p):
                os.unlink(p)
