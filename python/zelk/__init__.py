"""zelk: Standard MIDI Files to MML scores, from Python.

    import zelk
    score = zelk.convert(open("song.mid", "rb").read())   # bytes, CR LF line ends
    zelk.convert_file("song.mid")                         # writes song.zlk, as `zelk song.mid` does
    for result in zelk.convert_many(paths, jobs=8):       # in the order of paths
        ...                                               # bytes, or a zelk.Error

The score is bytes: it is the command line's file byte for byte, CR LF line
ends included, and the song texts it quotes are copied from the MIDI file as
they are, in whatever encoding the file used (often Shift-JIS or Latin-1,
not always UTF-8).
"""

from __future__ import annotations

import os as _os

from ._errors import (
    Error,
    FileError,
    NotMidiFileError,
    OutOfMemoryError,
    ScoreLimitError,
    TruncatedInputError,
    UndefinedEventError,
)
from . import _zelk
from ._zelk import convert, convert_file, convert_many, library_version

_zelk._load_catalog(_os.path.join(_os.path.dirname(__file__), "zelk.dat"))

__version__: str = _zelk.__version__

__all__ = [
    "Error",
    "FileError",
    "NotMidiFileError",
    "OutOfMemoryError",
    "ScoreLimitError",
    "TruncatedInputError",
    "UndefinedEventError",
    "convert",
    "convert_file",
    "convert_many",
    "library_version",
    "__version__",
]
