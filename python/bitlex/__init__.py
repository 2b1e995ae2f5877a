"""bitlex from Python: compress, decompress, benchmark, tokens, container info
and a trace of the parse, on any buffer in memory.

Every function that codes takes the round as ``round`` (1-4; ``fast=True``
is round 4 with prefix tables, the same output faster) and the options as
keywords named like the command line's long options: ``width``, ``lmax``,
``comp``, ``var``, ``reset``, ``lit``, ``minrun``, ``learn``, ``learnlen``,
``litmax``, ``stale``, ``stalewin``, ``stalemrun``, ``stalemingap``,
``check`` (booleans as True/False), ``entropy='huff'|'ans'|'legacy'`` and
``parse='greedy'|'flexible'|'optimal'``; ``compress`` also takes
``tune=True`` (the smallest of a bounded set of settings on a sample, the
options given kept as they are).
Options are checked as the command line checks them: a bad one raises
``OptionError`` with the command line's reason. A container the readers
refuse raises ``DecodeError``, whose ``status`` names the reason. Data is
read in place (bytes, bytearray, memoryview, NumPy arrays; C-contiguous)
and the GIL is released while coding, so threads compress at once.
``bench()`` and ``info()`` return the reports of ``--bench`` and ``--info``
as dicts under the same keys, in the same order (all but ``file``).

>>> import bitlex
>>> packed = bitlex.compress(b"abracadabra" * 100, round=4, lit=6, entropy="ans")
>>> bitlex.decompress(packed) == b"abracadabra" * 100
True
"""

from bitlex._bitlex import (  # noqa: F401
    DecodeError,
    Error,
    OptionError,
    bench,
    compress,
    decompress,
    info,
    step_bytes,
    tokens,
    trace,
)

__all__ = ["Error", "OptionError", "DecodeError", "compress", "decompress", "bench", "tokens",
           "info", "trace", "step_bytes"]
