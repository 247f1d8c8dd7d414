# The compiled part of zelk (src/module.cc).
import os
from collections.abc import Iterable, Iterator
from typing import Union

from ._errors import Error

_Buffer = Union[bytes, bytearray, memoryview]
# Any object with the buffer protocol of single bytes is taken (array.array,
# a numpy array of uint8); the stub names the common ones.
_Name = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]

__version__: str

def library_version() -> str: ...
def _load_catalog(path: str) -> None: ...
def convert(
    data: _Buffer,
    *,
    direct: bool = False,
    long_form: bool = False,
    mode: int = 3,
    verbose: bool = False,
    trace: bool = False,
    name: _Name | None = None,
    max_score: int | None = None,
) -> bytes: ...
def convert_file(
    path: _Name,
    output: _Name | None = None,
    *,
    direct: bool = False,
    long_form: bool = False,
    mode: int = 3,
    verbose: bool = False,
    trace: bool = False,
    max_score: int | None = None,
) -> str: ...

class _ConvertMany(Iterator[Union[bytes, Error]]):
    def __iter__(self) -> _ConvertMany: ...
    def __next__(self) -> bytes | Error: ...

def convert_many(
    items: Iterable[_Buffer | str | os.PathLike[str]],
    *,
    jobs: int | None = None,
    direct: bool = False,
    long_form: bool = False,
    mode: int = 3,
    verbose: bool = False,
    trace: bool = False,
    max_score: int | None = None,
) -> _ConvertMany: ...
