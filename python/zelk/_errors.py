"""The failures of a conversion, as exceptions.

Every one carries the catalog key of its message, the message's arguments
and the text the command line prints for the same input, and the score that
was written before the failure (empty when there was none).
"""

from __future__ import annotations

import os as _os

from typing import Any, Optional


class Error(Exception):
    """A conversion that did not give a whole score."""

    message: str
    """The command line's text, as `zelk` prints it on standard error."""
    key: str
    """The catalog key of the message, such as "MSG_ZELK_C_ERR_OTHER"."""
    arguments: tuple[str, ...]
    """The message's arguments after the program name."""
    score: bytes
    """The score written before the failure; b"" when there was none."""

    def __init__(self, message: str, key: str = "", arguments: tuple[str, ...] = (), score: bytes = b"") -> None:
        Exception.__init__(self, message.rstrip("\n"))
        self.message = message
        self.key = key
        self.arguments = tuple(arguments)
        self.score = score

    def __reduce__(self) -> tuple[Any, ...]:
        # Pickled whole (a worker process hands it back to its caller).
        return (type(self), (self.message, self.key, self.arguments, self.score))


class NotMidiFileError(Error):
    """The input holds no MIDI header: a text, an empty file, another format."""


class TruncatedInputError(Error):
    """The input ended where a byte was needed; `score` holds the score up to there."""


class UndefinedEventError(Error):
    """The input holds an event that cannot be decoded; `score` holds the score up to it."""


class ScoreLimitError(Error):
    """The score would have grown past `max_score`."""


class OutOfMemoryError(Error, MemoryError):
    """There was not memory enough for the conversion (every out of memory of zelk's calls is this one)."""


class BadScoreError(Error, ValueError):
    """to_midi: the score is not one (a line of no form, a number out of range, a track that never ends).

    `line` and `column` (both from 1; the column in bytes) say where; the message names them as
    "zelk: song.zlk:1204:9: a velocity from 0 to 127 was expected".
    """

    line: int
    column: int

    def __init__(self, message: str, key: str = "", arguments: tuple[str, ...] = (), score: bytes = b"",
                 line: int = 0, column: int = 0) -> None:
        Error.__init__(self, message, key, arguments, score)
        self.line = line
        self.column = column

    def __reduce__(self) -> tuple[Any, ...]:
        return (type(self), (self.message, self.key, self.arguments, self.score, self.line, self.column))


class InputTypeError(Error, TypeError):
    """An input that is none of what zelk reads: bytes, a buffer of single bytes, a binary file object, a file name."""


class FileError(Error, OSError):
    """A file could not be read or written, or was refused as the score (it is the input, or a MIDI file).

    It is an OSError: `errno` is the system's error number (None for a refusal, which is no system error),
    `strerror` its text, and `filename` the file's name as the message gives it.
    """

    def __init__(self, message: str, key: str = "", arguments: tuple[str, ...] = (), score: bytes = b"",
                 errno: Optional[int] = None, filename: Optional[str] = None) -> None:
        Error.__init__(self, message, key, arguments, score)
        self.errno = errno  # type: ignore[assignment]
        self.strerror = _os.strerror(errno) if errno else None  # type: ignore[assignment]
        self.filename = filename

    def __str__(self) -> str:
        return self.message.rstrip("\n")

    def __reduce__(self) -> tuple[Any, ...]:
        return (type(self), (self.message, self.key, self.arguments, self.score, self.errno, self.filename))
