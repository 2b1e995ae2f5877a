"""bitlex from Python: compress, decompress, benchmark, tokens, container info
and a trace of the parse, on any buffer in memory.

Every function that codes takes the round as ``round`` (1-4; ``fast=True``
is round 4 with prefix tables, the same output faster) and the options as
keyword-only arguments named like the command line's long options, with
the command line's defaults: ``help(bitlex.compress)`` shows them all
(``width``, ``lmax``, ``comp``, ``lit``, ..., ``entropy='huff'``,
``check=False``, ``threads``, ``parse``; ``compress`` also takes
``tune=True``: the smallest of a bounded set of settings on a sample, the
options given kept as they are). Options are checked as the
command line checks them: a value it refuses raises ``OptionError`` (a
``ValueError``) with the command line's reason, a value of the wrong type
``TypeError`` (``True`` is no width), a number past 64 bits
``OverflowError``, and a keyword no call takes ``TypeError`` naming the
nearest one. A container the readers refuse raises ``DecodeError``, whose
``status`` names the reason; ``decompress(data, max_output=N)`` refuses one
that claims more than N bytes before anything is decoded. Data is read in
place (bytes, bytearray, memoryview, NumPy arrays of any numeric dtype;
C-contiguous) and the GIL is released while coding, so threads compress at
once. ``bench()`` and ``info()`` return the reports of ``--bench`` and
``--info`` as dicts under the same keys, in the same order (all but
``file``). The reference is docs/python.md.

>>> import bitlex
>>> packed = bitlex.compress(b"abracadabra" * 100, round=4, lit=6, entropy="ans")
>>> bitlex.decompress(packed) == b"abracadabra" * 100
True
"""

import functools
import inspect

from bitlex import _bitlex
from bitlex._bitlex import DecodeError, Error, OptionError, step_bytes  # noqa: F401

__version__ = _bitlex.__version__

_TYPES = {"bool": bool, "int": int, "choice": str}
_RETURNS = {"compress": bytes, "decompress": bytes, "bench": dict, "tokens": tuple,
            "info": dict, "trace": dict}


def _signature(name):
    """The call's real signature, from the option list: its positional
    parameters, then each option it takes as a keyword-only parameter with
    the option's default."""
    positional, options = _bitlex._signatures[name]
    params = []
    for pname, default, has_default in positional:
        params.append(inspect.Parameter(
            pname, inspect.Parameter.POSITIONAL_OR_KEYWORD,
            default=default if has_default else inspect.Parameter.empty))
    for o in options:
        params.append(inspect.Parameter(o["name"], inspect.Parameter.KEYWORD_ONLY,
                                        default=o["default"], annotation=_TYPES[o["kind"]]))
    return inspect.Signature(params, return_annotation=_RETURNS[name])


def _with_signature(name):
    compiled = getattr(_bitlex, name)

    @functools.wraps(compiled)
    def call(*args, **kwargs):
        return compiled(*args, **kwargs)

    call.__name__ = call.__qualname__ = name
    call.__module__ = __name__
    call.__signature__ = _signature(name)
    return call


compress = _with_signature("compress")
decompress = _with_signature("decompress")
bench = _with_signature("bench")
tokens = _with_signature("tokens")
trace = _with_signature("trace")


def info(container):
    return _bitlex.info(container)


info.__doc__ = _bitlex.info.__doc__


def options(call="compress"):
    """The options a call takes, as the option list gives them: a list of
    dicts with the keys name, kind ('bool', 'int' or 'choice'), default,
    choices, round (the first that has it), lo and hi (its range) and noun
    (what it is in a message)."""
    return [dict(o) for o in _bitlex._signatures[call][1]]


__all__ = ["Error", "OptionError", "DecodeError", "compress", "decompress", "bench", "tokens",
           "info", "trace", "options", "step_bytes", "__version__"]
