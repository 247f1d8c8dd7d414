"""The calls of the zelk package, over its compiled part zelk._zelk.

They are plain Python functions of the module `zelk` (each one's __module__
says so), so that pickle finds them by module and name: a Dask bag, a
multiprocessing pool or a concurrent.futures executor takes them as they
stand. Here the caller's inputs become bytes, the keywords are checked (an
error names the keyword and never shows the input), and the failures the
compiled part hands back become exceptions.
"""

from __future__ import annotations

import io
import operator
import os
from typing import IO, Any, Callable, Iterable, Iterator, NamedTuple, Optional, TypeVar, Union

from . import _errors, _zelk
from ._errors import BadScoreError, Error, FileError, InputTypeError, OutOfMemoryError

Buffer = Any
"""bytes, bytearray, memoryview, array.array, a numpy array of uint8: anything with the buffer protocol of single
bytes."""
Input = Union[bytes, bytearray, memoryview, "IO[bytes]", Buffer]
"""A MIDI file's bytes: bytes or any buffer of single bytes, or a binary file object (its bytes from where it is
to its end: open(..., "rb"), io.BytesIO, a member of a tar file)."""
Name = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
"""A file's name: str, bytes, or a path (os.PathLike)."""
Size = Union[int, str, None]
"""A number of bytes: an int, or the command line's forms, "512K", "1M", "2GiB"; 0 or None: no limit."""

_SWITCHES = """
    The switches, the command line's:
      direct     -D: numbers and raw bytes instead of names and recognised messages
      long_form  -W: the long TARNE commands instead of the short MML commands
      mode       -M: 1 General MIDI, 2 Roland GS, 3 both (the default), 0 neither (0 to 255)
      verbose    -V: controller echo comments in the score
      trace      -$: bytes, delta times and notes traced into the score
      max_score  --max-score: stop a score that would grow past this many bytes (an int, or "512K", "1M",
                 "1G", "1T"; 0 or None: no limit)
"""

_ERRORS = """
    Raises (every one a zelk.Error, with the command line's message, its catalog key and arguments, and the
    score written before the failure):
      NotMidiFileError     no MIDI header: a text, an empty input
      TruncatedInputError  the input ended where a byte was needed (error.score: the score up to there)
      UndefinedEventError  an event that cannot be decoded (error.score: the score up to it)
      ScoreLimitError      the score would have grown past max_score
      OutOfMemoryError     no memory for the conversion (also a MemoryError)
      FileError            a file that cannot be read or written, or is refused (also an OSError: errno, filename)
      InputTypeError       an input that is no MIDI file's bytes (also a TypeError)
    and TypeError or ValueError for a keyword of the wrong type or out of range (naming the keyword).
"""

_KINDS = (
    Error,
    _errors.NotMidiFileError,
    _errors.TruncatedInputError,
    _errors.UndefinedEventError,
    _errors.ScoreLimitError,
    OutOfMemoryError,
    FileError,
    BadScoreError,
)

# The system's texts of errno values, to give a FileError its errno where the
# command line's message holds only the text.
_ERRNO_OF_TEXT = {os.strerror(n): n for n in range(1, 134)}


_Function = TypeVar("_Function", bound=Callable[..., Any])


def _documented(extra: str) -> Callable[[_Function], _Function]:
    def add(function: _Function) -> _Function:
        function.__doc__ = (function.__doc__ or "") + extra
        return function

    return add


def _error(failure: tuple[Any, ...]) -> Error:
    """The exception of a failure the compiled part gave: (kind, message, key, arguments, score, errno)."""
    kind, message, key, arguments, score, errno = failure
    cls = _KINDS[kind]
    if cls is FileError:
        reason = arguments[1] if len(arguments) > 1 else ""
        return FileError(message, key, arguments, score, errno or _ERRNO_OF_TEXT.get(reason),
                         arguments[0] if arguments else None)
    error: Error = cls(message, key, arguments, score)
    return error


_Result = TypeVar("_Result")


def _no_memory_is_ours(operation: str, call: Callable[[], _Result]) -> _Result:
    """`call()`, where a MemoryError (no memory for a copy, for the score's bytes) becomes an OutOfMemoryError."""
    try:
        return call()
    except OutOfMemoryError:
        raise
    except MemoryError:
        raise _out_of_memory(operation) from None


def _out_of_memory(operation: str) -> OutOfMemoryError:
    try:
        error = _error(_zelk._memory_failure(operation))
    except MemoryError:
        error = OutOfMemoryError(f"zelk: out of memory in {operation}\n", "MSG_ZELK_C_ERR_MEMORY", (operation,))
    assert isinstance(error, OutOfMemoryError)
    return error


def _type_name(value: object) -> str:
    return type(value).__name__


def _flag(keyword: str, value: object) -> int:
    if isinstance(value, (bool, int)) and value in (0, 1):
        return int(value)
    raise TypeError(f"{keyword} takes True or False, not {_type_name(value)}")


def _size(keyword: str, value: Size) -> int:
    if value is None:
        return 0
    if isinstance(value, str):
        size = _zelk._read_size(os.fsencode(value.strip()))
        if size is None:
            raise ValueError(f'{keyword} takes a number of bytes, with K, M, G or T ("512K", "1M"); {value!r} is none')
        return int(size)
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError(f"{keyword} takes a number of bytes (int or str), not {_type_name(value)}") from None
    if not 0 <= number < 1 << 64:
        raise ValueError(f"{keyword} takes a number of bytes from 0 (no limit) up, not {number}")
    return number


def _number(keyword: str, value: object, low: int, high: int, takes: str) -> int:
    try:
        number = operator.index(value)  # type: ignore[arg-type]
    except TypeError:
        raise TypeError(f"{keyword} takes {takes}, not {_type_name(value)}") from None
    if not low <= number <= high:
        raise ValueError(f"{keyword} takes {takes}, not {number}")
    return number


def _switches(direct: bool, long_form: bool, mode: int, verbose: bool, trace: bool,
              max_score: Size) -> tuple[int, int, int]:
    flags = (_flag("direct", direct) | _flag("long_form", long_form) << 1 | _flag("verbose", verbose) << 2
             | _flag("trace", trace) << 3)
    number = _number("mode", mode, 0, 255, "a number from 0 to 255 (bit 0: GM, bit 1: GS)")
    return flags, number, _size("max_score", max_score)


def _name(keyword: str, value: object) -> bytes:
    try:
        return os.fsencode(value)  # type: ignore[arg-type]
    except TypeError:
        raise TypeError(f"{keyword} takes a name (str, bytes or a path), not {_type_name(value)}") from None


def _is_name(value: object) -> bool:
    return isinstance(value, str) or hasattr(value, "__fspath__")


def _input_type_error(value: object, name: bytes) -> InputTypeError:
    shown = os.fsdecode(name)
    if isinstance(value, str):
        what = "a str, not a MIDI file's bytes (convert_file and convert_many take file names)"
    elif hasattr(value, "read"):
        what = 'a file object that gives str, not bytes (open the file with "rb")'
    else:
        what = f"{_type_name(value)}, not a MIDI file's bytes, a buffer of single bytes or a binary file object"
    return InputTypeError(f"zelk: {shown}: {what}\n", "", (shown, what))


def _bytes_of(data: object, name: bytes) -> bytes:
    """The bytes of an input: bytes as they are, a buffer copied, a file object read to its end."""
    if type(data) is bytes:
        return data
    if isinstance(data, str):
        raise _input_type_error(data, name)
    read = getattr(data, "read", None)
    if read is not None and not isinstance(data, (bytes, bytearray, memoryview)):
        content = read()
        if isinstance(content, str):
            raise _input_type_error(data, name)
        if content is None:  # a non-blocking stream with nothing to read yet
            content = b""
        data = content
    try:
        view = memoryview(data)  # type: ignore[arg-type]
    except TypeError:
        raise _input_type_error(data, name) from None
    with view:
        if view.itemsize != 1:
            raise InputTypeError(f"zelk: {os.fsdecode(name)}: a buffer of single bytes is needed, not of "
                                 f"{view.itemsize}-byte items (such as a numpy array of uint8)\n")
        return view.tobytes()


def _own_name(data: object, name: object) -> bytes:
    """The name an input has in a message: the one given, else an open file's own, else "-"."""
    if name is not None:
        return _name("name", name)
    # Only a file of the file system: a member of a tar file, for one, carries the archive's name.
    if isinstance(getattr(data, "raw", data), io.FileIO):
        given = getattr(data, "name", None)
        if isinstance(given, (str, bytes)):
            return os.fsencode(given)
    return b"-"


@_documented(_SWITCHES + _ERRORS)
def convert(data: Input, *, direct: bool = False, long_form: bool = False, mode: int = 3, verbose: bool = False,
            trace: bool = False, name: Optional[Name] = None, max_score: Size = None) -> bytes:
    """The score of the MIDI file `data`, as bytes: byte for byte the command line's, CR LF line ends included.

    `data` is bytes, any buffer of single bytes (bytearray, memoryview, array.array("B"), a numpy array of uint8,
    copied first) or a binary file object (read from where it is to its end). `name` is the input's name in a
    message (a file object's own name, or "-", standard input, when not given). The song texts the score quotes
    are the file's bytes as they stand: zelk.decode gives the score as text.
    """
    flags, number, limit = _switches(direct, long_form, mode, verbose, trace, max_score)
    own = _own_name(data, name)
    result = _no_memory_is_ours("convert", lambda: _zelk._convert(_bytes_of(data, own), flags, number, limit, own))
    if isinstance(result, bytes):
        return result
    raise _error(result)


@_documented(_SWITCHES.replace("score\n", "score (no notices are printed)\n", 1) + _ERRORS)
def convert_file(path: Name, output: Optional[Name] = None, *, direct: bool = False, long_form: bool = False,
                 mode: int = 3, verbose: bool = False, trace: bool = False, max_score: Size = None) -> str:
    """Converts the file `path` as `zelk path [output]` does; gives the score's name.

    The command line's names: ".mid" added to a name without an extension, the score `.zlk` in the current folder,
    a folder (or a name ending in "/") as `output` takes the default name inside it; its refusals: a score that
    is the input, or any MIDI file, an input that is no MIDI file (before the score is opened). A folder is no
    input here (convert_many converts many files), and "-", the command line's standard stream, is refused
    (ValueError): convert takes the bytes of a stream.
    """
    flags, number, limit = _switches(direct, long_form, mode, verbose, trace, max_score)
    first = _name("path", path)
    second = None if output is None else _name("output", output)
    if first == b"-" or second == b"-":
        raise ValueError('convert_file takes file names; "-" (a standard stream) is not one: use convert, or "./-." '
                         "for a file of that name")
    written, failure = _no_memory_is_ours("convert_file",
                                          lambda: _zelk._convert_file(first, second, flags, number, limit))
    if failure is not None:
        raise _error(failure)
    return os.fsdecode(written)


def _default_jobs() -> int:
    affinity = getattr(os, "sched_getaffinity", None)
    if affinity is not None:
        return len(affinity(0))
    return os.cpu_count() or 1


class _Pair:
    """The token of an item given as (name, data): its result comes back as (name, result)."""

    __slots__ = ("name",)

    def __init__(self, name: object) -> None:
        self.name = name


def _many_item(item: object) -> tuple[Any, int, Any, Optional[bytes]]:
    """What the compiled part takes of one item: (token, kind, payload, name); kind 0: bytes, 1: a file's name,
    2: the item's result as it stands (a failure met here)."""
    token: Optional[_Pair] = None
    name: Optional[bytes] = None
    data = item
    try:
        if type(item) is tuple and len(item) == 2:
            token = _Pair(item[0])
            name, data = _name("the name of an item", item[0]), item[1]
        if type(data) is bytes:
            return token, 0, data, name
        if _is_name(data):
            return token, 1, os.fsencode(data), name  # type: ignore[arg-type]
        own = _own_name(data, None) if name is None else name
        return token, 0, _bytes_of(data, own), own
    except Error as error:
        return token, 2, error, None
    except OSError as error:
        shown = os.fsdecode(name or b"-")
        reason = error.strerror or str(error)
        return token, 2, FileError(f"zelk: cannot read input {shown}: {reason}\n", "MSG_ZELK_C_ERR_INFILEREAD",
                                   (shown, reason), b"", error.errno, shown), None
    except MemoryError:
        return token, 2, _out_of_memory("convert_many"), None
    except (TypeError, ValueError) as error:
        shown = os.fsdecode(name or b"-")
        return token, 2, InputTypeError(f"zelk: {shown}: {error}\n", "", (shown, str(error))), None


def _many_items(items: Iterable[Any]) -> Iterator[tuple[Any, int, Any, Optional[bytes]]]:
    for item in items:
        yield _many_item(item)


class ConvertMany(Iterator[Any]):
    """The results of convert_many: an iterator, with a length when the items have one, and close().

    Each result is the score (bytes) or the failure (a zelk.Error, not raised); an item given as (name, data)
    gives (name, result). `with zelk.convert_many(...) as results:` closes it at the end of the block.
    """

    def __init__(self, items: Iterable[Any], jobs: int, flags: int, mode: int, limit: int, ordered: bool) -> None:
        try:
            self._length: Optional[int] = len(items)  # type: ignore[arg-type]
        except TypeError:
            self._length = None
        self._many: Any = _zelk._many(_many_items(iter(items)), jobs, flags, mode, limit, ordered)

    def __iter__(self) -> ConvertMany:
        return self

    def __next__(self) -> Any:
        if self._many is None:
            raise StopIteration
        try:
            token, result = _no_memory_is_ours("convert_many", lambda: _zelk._many_next(self._many))
        except StopIteration:
            self.close()
            raise
        if type(result) is tuple:
            result = _error(result)
        return result if token is None else (token.name, result)

    def __len__(self) -> int:
        """How many results it gives in all: the number of items, when they have a length."""
        if self._length is None:
            raise TypeError("convert_many's items have no length")
        return self._length

    def close(self) -> None:
        """Stops the threads (a conversion under way stops at its next piece of score) and gives no more results."""
        many, self._many = self._many, None
        if many is not None:
            _zelk._many_close(many)

    def __enter__(self) -> ConvertMany:
        return self

    def __exit__(self, *exception: object) -> None:
        self.close()


@_documented(_SWITCHES + _ERRORS.replace("Raises", "Gives as results, not raised,", 1))
def convert_many(items: Iterable[Any], *, jobs: Optional[int] = None, ordered: bool = True, direct: bool = False,
                 long_form: bool = False, mode: int = 3, verbose: bool = False, trace: bool = False,
                 max_score: Size = None) -> ConvertMany:
    """The scores of many inputs, converted on `jobs` threads (the processors this process may use, when None).

    Each item is an input of convert (bytes, a buffer, a binary file object), a file's name (str or a path, read
    by the thread that converts it), or a pair (name, input) whose name is given in the failure's message and
    comes back with the result: (name, result). Each result is the score (bytes) or the failure (a zelk.Error,
    in its own place, not raised: an item that is no input is an InputTypeError there). In the order of the
    items, or with ordered=False as they finish. Items are taken only as results are asked for, at most four per
    thread ahead; what the items themselves raise is raised after the results before it. close() (or the end
    of a `with` block) stops the threads; len() is the number of items when they have one.
    """
    if jobs is None:
        count = _default_jobs()
    else:
        count = _number("jobs", jobs, 1, 1024, "a number from 1 to 1024, or None")
    flags, number, limit = _switches(direct, long_form, mode, verbose, trace, max_score)
    return ConvertMany(items, count, flags, number, limit, bool(_flag("ordered", ordered)))


def to_midi(score: Union[Input, str], *, name: Optional[Name] = None, encoding: str = "utf-8",
            errors: str = "strict") -> bytes:
    """The way back: the Standard MIDI File compiled from a score, as bytes.

    `score` is a score as convert writes it (under any switches) or as a hand edits it: bytes, any buffer, a
    binary file object, or a str, encoded with `encoding` and `errors` first (give the bytes for the exact way
    back: song texts in Shift-JIS or Latin-1 change when a str is encoded as UTF-8). Converting the file gives
    the score again, byte for byte, for every score convert wrote but under trace (-$). `name` is the score's
    name in a message ("-" when not given).

    Raises BadScoreError (also a ValueError) for what is no score, with `line` and `column` and the message
    "zelk: song.zlk:1204:9: a velocity from 0 to 127 was expected"; OutOfMemoryError; InputTypeError for what
    is no input.
    """
    own = _own_name(score, name)
    data = score.encode(encoding, errors) if isinstance(score, str) else _bytes_of(score, own)
    result = _no_memory_is_ours("to_midi", lambda: _zelk._to_midi(data, own))
    if isinstance(result, bytes):
        return result
    failure, line, column = result
    if failure[0] == _KINDS.index(BadScoreError):
        _, message, key, arguments, text, _ = failure
        raise BadScoreError(message, key, arguments, text, line, column)
    raise _error(failure)


class SongInfo(NamedTuple):
    """What zelk.info tells of a MIDI file."""

    format: int
    """The header's format: 0 (one track), 1 (tracks played together), 2 (patterns, each a song of its own)."""
    tracks: int
    """The header's count of tracks."""
    track_chunks: int
    """The track chunks found (up to that count)."""
    division: int
    """Ticks a quarter note; negative, SMPTE: -frames a second in the high byte, ticks a frame in the low one."""
    ticks: int
    """The longest track's length in ticks, to its last event."""
    seconds: float
    """The same in seconds, by the file's tempo changes (120 beats a minute before the first; format 2: the
    longest pattern by its own)."""
    tempos: int
    """The tempo events in all tracks."""
    title: str
    """The song's title, as the score's #MUSIC-NAME quotes it, decoded as zelk.decode does."""
    copyright: str
    """The copyright, as the score's #COPYRIGHT quotes it, decoded the same way."""
    complete: bool
    """False when a track was cut short, held an event that cannot be read, or the header's tracks were not all
    there (the conversion then fails, or gives what it can)."""


def info(data: Input, *, encoding: Optional[str] = None, errors: str = "replace") -> SongInfo:
    """What the MIDI file `data` is, read from its chunks (no score is made): a zelk.SongInfo.

    `data` is what convert takes. The title and the copyright are decoded as zelk.decode decodes (UTF-8, else
    Shift-JIS; `encoding` and `errors` as there). Raises NotMidiFileError for bytes without a MIDI header,
    OutOfMemoryError, and InputTypeError for what is no input.
    """
    own = _own_name(data, None)
    facts = _no_memory_is_ours("info", lambda: _zelk._info(_bytes_of(data, own)))
    if len(facts) == 6:
        raise _error(facts)
    form, tracks, chunks, division, ticks, seconds, tempos, title, copyright, complete = facts
    return SongInfo(form, tracks, chunks, division, ticks, seconds, tempos, decode(title, encoding, errors),
                    decode(copyright, encoding, errors), bool(complete))


def decode(score: Buffer, encoding: Optional[str] = None, errors: str = "replace") -> str:
    """A score (or a song text) as str. The score is ASCII but for the song texts it quotes, copied from the MIDI
    file in whatever encoding it used: each line is read as UTF-8 where it is valid UTF-8, else as Shift-JIS (as
    Windows writes it, cp932), with `errors` ("replace", "strict", "surrogateescape", ...) for bytes that are
    neither. Given an `encoding`, the whole score is decoded with it. Line ends stay CR LF."""
    data = bytes(score)
    if encoding is not None:
        return data.decode(encoding, errors)
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        pass
    lines = data.split(b"\n")
    for n, line in enumerate(lines):
        try:
            lines[n] = line.decode("utf-8")  # type: ignore[call-overload]
        except UnicodeDecodeError:
            lines[n] = line.decode("cp932", errors)  # type: ignore[call-overload]
    return "\n".join(lines)  # type: ignore[arg-type]


def library_version() -> str:
    """The version of the zelk library this module runs: the number `zelk --version` prints after the program's
    name ("1.1.0"; the module's own is zelk.__version__, the same in a wheel of one tree)."""
    return str(_zelk.library_version())


for _function in (convert, convert_file, convert_many, info, decode, to_midi, library_version, ConvertMany, SongInfo):
    _function.__module__ = "zelk"
