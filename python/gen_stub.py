#!/usr/bin/python3
"""Writes the type stub of the package bitlex (bitlex/__init__.pyi) from the
built module's signatures, which come from the option list, so that the
stub names every option with its type and default.

    gen_stub.py PACKAGE_PARENT OUT.pyi
"""

import sys

sys.path.insert(0, sys.argv[1])
import bitlex  # noqa: E402

HEAD = '''# Written by python/gen_stub.py from the option list; do not edit.
from typing import Any, Literal, Union

import numpy
import numpy.typing

Buffer = Union[bytes, bytearray, memoryview, numpy.ndarray]

__version__: str
step_bytes: int

class Error(Exception): ...
class OptionError(Error, ValueError): ...
class DecodeError(Error):
    status: str

def info(container: Buffer) -> dict[str, Any]: ...
def options(call: str = ...) -> list[dict[str, Any]]: ...
'''

RETURNS = {
    "compress": "bytes",
    "decompress": "bytes",
    "bench": "dict[str, Any]",
    "tokens": "tuple[numpy.typing.NDArray[numpy.uint16], bytes]",
    "trace": "dict[str, Any]",
}
POSITIONAL_TYPES = {"data": "Buffer", "round": "int", "fast": "bool", "passes": "int"}


def option_type(o):
    if o["kind"] == "choice":
        return "Literal[" + ", ".join(repr(c) for c in o["choices"]) + "]"
    return o["kind"]


def main():
    lines = [HEAD]
    for name, returns in RETURNS.items():
        positional, options = bitlex._bitlex._signatures[name]
        params = []
        for pname, default, has_default in positional:
            params.append(f"{pname}: {POSITIONAL_TYPES[pname]}" +
                          (f" = {default!r}" if has_default else ""))
        if options:
            params.append("*")
            params += [f"{o['name']}: {option_type(o)} = {o['default']!r}" for o in options]
        if name == "trace":
            params.append("block: int = ...")  # the old name of trace_block
        lines.append(f"def {name}({', '.join(params)}) -> {returns}: ...")
    with open(sys.argv[2], "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
