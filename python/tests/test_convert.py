"""zelk.convert and zelk.convert_many against the command line, byte for byte."""

from __future__ import annotations

import array
import pickle
import re
import threading

import pytest

try:
    import numpy
except ImportError:  # a Python without Debian's numpy: the buffers of the standard library only
    numpy = None

import zelk
from conftest import SWITCH_SETS, TRACE_LIMIT, switch_id
from midi import NOTE, END_OF_TRACK, UNDEFINED, blow_up, smf, song

GENERATED = [song(seed) for seed in range(12)]


@pytest.mark.parametrize("switches,keywords", SWITCH_SETS, ids=[switch_id(s) for s, _ in SWITCH_SETS])
def test_every_file_gives_the_command_lines_score(cli, corpus, switches, keywords) -> None:  # type: ignore[no-untyped-def]
    inputs = [p.read_bytes() for p in corpus] + GENERATED
    if keywords.get("trace"):
        inputs = [data for data in inputs if len(data) < TRACE_LIMIT]
    expected = []
    for data in inputs:
        run = cli(switches, data)
        assert run.status == 0, run.err
        expected.append(run.out)
        assert zelk.convert(data, **keywords) == run.out
    # The same through convert_many: bytes, and the corpus files by name.
    assert list(zelk.convert_many(inputs, jobs=4, **keywords)) == expected
    paths = [str(p) for p in corpus if not keywords.get("trace") or p.stat().st_size < TRACE_LIMIT]
    assert list(zelk.convert_many(paths, jobs=3, **keywords)) == expected[: len(paths)]


FAILURES = [
    # what, input, max_score, exception class, the command line's switches
    ("text", b"This is a plain text file, not a song.\r\n", None, zelk.NotMidiFileError, []),
    ("empty", b"", None, zelk.NotMidiFileError, []),
    ("header alone", b"MThd", None, zelk.TruncatedInputError, []),
    ("cut in a track", smf([NOTE + END_OF_TRACK])[:-7], None, zelk.TruncatedInputError, []),
    ("cut corpus-like song", song(3)[:300], None, zelk.TruncatedInputError, []),
    ("undefined status", UNDEFINED, None, zelk.UndefinedEventError, []),
    ("score bomb", blow_up(20), 1 << 20, zelk.ScoreLimitError, ["--max-score", "1M"]),
    ("score bomb, odd limit", blow_up(3), 300_000, zelk.ScoreLimitError, ["--max-score", "300000"]),
]


@pytest.mark.parametrize("what,data,limit,kind,switches", FAILURES, ids=[f[0] for f in FAILURES])
def test_a_failure_is_its_exception_with_the_command_lines_message(cli, what, data, limit, kind, switches) -> None:  # type: ignore[no-untyped-def]
    run = cli(switches, data)
    assert run.status == 1
    with pytest.raises(kind) as raised:
        zelk.convert(data, max_score=limit)
    error = raised.value
    assert isinstance(error, zelk.Error)
    assert error.message == run.err.decode()
    assert str(error) == run.err.decode().rstrip("\n")
    # The score the command line wrote before the failure (to standard output).
    assert error.score == run.out
    assert error.key.startswith("MSG_ZELK")
    assert error.arguments[0] == "-"
    # convert_many hands back the same failure, not raised.
    [result] = zelk.convert_many([data], max_score=limit)
    assert type(result) is kind and result.message == error.message and result.score == error.score  # type: ignore[union-attr]


def test_the_failures_carry_their_keys_and_arguments() -> None:
    with pytest.raises(zelk.TruncatedInputError) as cut:
        zelk.convert(b"MThd", name="songs/a.mid")
    assert (cut.value.key, cut.value.arguments) == ("MSG_ZELK_C_ERR_OTHER", ("songs/a.mid", "unexpected end of file"))
    assert cut.value.message == "zelk: songs/a.mid: unexpected end of file\n"
    with pytest.raises(zelk.ScoreLimitError) as limit:
        zelk.convert(blow_up(2), max_score=2048)
    assert (limit.value.key, limit.value.arguments) == ("MSG_ZELK_C_ERR_SCORELIMIT", ("-", "2 KiB"))
    # Pickled whole, as a worker process hands it back.
    again = pickle.loads(pickle.dumps(cut.value))
    assert type(again) is zelk.TruncatedInputError
    assert (again.message, again.key, again.arguments, again.score) == (
        cut.value.message, cut.value.key, cut.value.arguments, cut.value.score)


def test_a_name_is_given_as_bytes_or_a_path() -> None:
    import pathlib

    for name, shown in [(b"caf\xe9.mid", "caf\udce9.mid"), (pathlib.Path("d/x.mid"), "d/x.mid")]:
        with pytest.raises(zelk.NotMidiFileError) as raised:
            zelk.convert(b"", name=name)
        assert raised.value.arguments[0] == shown


def test_buffers_of_every_kind() -> None:
    data = GENERATED[1]
    score = zelk.convert(data)
    doubled = bytes(b for b in data for _ in range(2))
    for buffer in [
        bytearray(data),
        memoryview(data),
        memoryview(bytearray(data)),
        memoryview(doubled)[::2],  # not contiguous
        array.array("B", data),
    ] + ([] if numpy is None else [
        numpy.frombuffer(data, dtype=numpy.uint8),
        numpy.frombuffer(doubled, dtype=numpy.uint8)[::2],  # not contiguous
        numpy.frombuffer(data, dtype=numpy.int8),
        numpy.frombuffer(data, dtype=numpy.uint8).reshape(1, -1),
    ]):
        assert zelk.convert(buffer) == score, type(buffer)
    assert list(zelk.convert_many([bytearray(data), memoryview(doubled)[::2]])) == [score, score]
    if numpy is not None:
        assert list(zelk.convert_many([numpy.frombuffer(data, dtype=numpy.uint8)])) == [score]


@pytest.mark.parametrize(
    "value,exception",
    [("song.mid", TypeError), (5, TypeError), (None, TypeError), (array.array("H", [1, 2]), TypeError)]
    + ([] if numpy is None else [(numpy.zeros(4, dtype=numpy.int32), TypeError)]),
)
def test_what_is_no_buffer_of_bytes_is_refused(value, exception) -> None:  # type: ignore[no-untyped-def]
    with pytest.raises(exception):
        zelk.convert(value)


@pytest.mark.parametrize("keywords", [{"mode": 256}, {"mode": -1}, {"max_score": "1X"}, {"max_score": -5},
                                      {"max_score": "M"}])
def test_switch_values_out_of_range(keywords) -> None:  # type: ignore[no-untyped-def]
    with pytest.raises(ValueError):
        zelk.convert(GENERATED[0], **keywords)


def test_a_buffer_changed_by_another_thread_does_not_change_the_conversion() -> None:
    # The bytes of a mutable buffer are copied before the conversion.
    data = bytearray(GENERATED[2])
    want = zelk.convert(bytes(data))
    stop = threading.Event()

    def scribble() -> None:
        while not stop.is_set():
            data[200] ^= 0xFF

    writer = threading.Thread(target=scribble)
    writer.start()
    try:
        for _ in range(200):
            try:
                zelk.convert(data)
            except zelk.Error:
                pass
    finally:
        stop.set()
        writer.join()
    data[200] = GENERATED[2][200]
    assert zelk.convert(data) == want


def test_python_threads_convert_at_once(corpus) -> None:  # type: ignore[no-untyped-def]
    inputs = [p.read_bytes() for p in corpus[:12]] + GENERATED + [b"MThd", UNDEFINED]
    expected: list[bytes | str] = []
    for data in inputs:
        try:
            expected.append(zelk.convert(data))
        except zelk.Error as error:
            expected.append(error.message)
    failures: list[str] = []

    def worker(offset: int) -> None:
        for round in range(5):
            for i in range(len(inputs)):
                index = (i + offset + round) % len(inputs)
                try:
                    got: bytes | str = zelk.convert(inputs[index])
                except zelk.Error as error:
                    got = error.message
                if got != expected[index]:
                    failures.append(f"thread {offset}, input {index}")

    threads = [threading.Thread(target=worker, args=(n,)) for n in range(16)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []


def test_the_versions(zelk_binary) -> None:  # type: ignore[no-untyped-def]
    from conftest import run_zelk

    printed = run_zelk(zelk_binary, ["--version"]).out.decode()
    version = re.match(r"zelk (\S+)\n", printed)
    assert version is not None, printed
    assert zelk.__version__ == version.group(1)
    assert zelk.library_version() == version.group(1)
