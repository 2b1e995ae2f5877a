from typing import Any, Literal, Union

import numpy
import numpy.typing

Buffer = Union[bytes, bytearray, memoryview, numpy.ndarray]
Entropy = Literal["huff", "ans", "legacy"]
Parse = Literal["greedy", "flexible", "optimal"]

step_bytes: int

class Error(Exception): ...
class OptionError(Error): ...
class DecodeError(Error):
    status: str

def compress(data: Buffer, round: int = 4, fast: bool = False, *, width: int = ...,
             lmax: int = ..., comp: bool = ..., var: bool = ..., reset: bool = ...,
             lit: int = ..., minrun: int = ..., learn: int = ..., learnlen: int = ...,
             litmax: int = ..., stale: int = ..., stalewin: int = ..., stalemrun: int = ...,
             stalemingap: int = ..., check: bool = ..., entropy: Entropy = ...,
             parse: Parse = ..., tune: bool = ...) -> bytes: ...
def decompress(data: Buffer, threads: int = 1) -> bytes: ...
def bench(data: Buffer, round: int = 4, fast: bool = False, passes: int = 4,
          **options: Any) -> dict[str, float | int | str]: ...
def tokens(data: Buffer, round: int = 4, fast: bool = False,
           **options: Any) -> tuple[numpy.typing.NDArray[numpy.uint16], bytes]: ...
def info(container: Buffer) -> dict[str, Any]: ...
def trace(data: Buffer, round: int = 4, fast: bool = False, block: int = 65536,
          **options: Any) -> dict[str, Any]: ...
