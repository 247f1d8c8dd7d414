"""zelk: Standard MIDI Files to MML scores, from Python.

    import zelk
    score = zelk.convert(open("song.mid", "rb").read())   # bytes, CR LF line ends
    text = zelk.decode(score)                             # str: UTF-8, else Shift-JIS, line by line
    zelk.convert_file("song.mid")                         # writes song.zlk, as `zelk song.mid` does
    for name, result in zelk.convert_many((p, p) for p in paths):   # in the order of paths
        ...                                               # bytes, or a zelk.Error
    zelk.info(open("song.mid", "rb"))                     # format, tracks, division, length, title
    midi = zelk.to_midi(score)                            # the way back: a MIDI file of the score

The score is bytes: it is the command line's file byte for byte, CR LF line
ends included, and the song texts it quotes are copied from the MIDI file as
they are, in whatever encoding the file used (often Shift-JIS or Latin-1,
not always UTF-8). The functions pickle by name, so that multiprocessing,
concurrent.futures and Dask take them as they stand.
"""

from __future__ import annotations

import os as _os

from ._errors import (
    BadScoreError,
    Error,
    FileError,
    InputTypeError,
    NotMidiFileError,
    OutOfMemoryError,
    ScoreLimitError,
    TruncatedInputError,
    UndefinedEventError,
)
from . import _zelk
from ._api import ConvertMany, SongInfo, convert, convert_file, convert_many, decode, info, library_version, to_midi

_zelk._load_catalog(_os.fsencode(_os.path.join(_os.path.dirname(__file__), "zelk.dat")))

__version__: str = _zelk.__version__

__all__ = [
    "BadScoreError",
    "ConvertMany",
    "Error",
    "FileError",
    "InputTypeError",
    "NotMidiFileError",
    "OutOfMemoryError",
    "ScoreLimitError",
    "SongInfo",
    "TruncatedInputError",
    "UndefinedEventError",
    "convert",
    "convert_file",
    "convert_many",
    "decode",
    "info",
    "library_version",
    "to_midi",
    "__version__",
]
