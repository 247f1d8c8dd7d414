"""The calls as Python sees them: pickling by name (processes, pools, executors), signatures and help, keyword
errors, file objects, size forms, FileError as an OSError, out of memory, info and decode."""

from __future__ import annotations

import concurrent.futures
import errno
import inspect
import io
import multiprocessing
import os
import pickle
import subprocess
import sys
import tarfile

import pytest

import zelk
from midi import END_OF_TRACK, NOTE, blow_up, smf, song, vlq

SONGS = [song(seed) for seed in range(6)]
SCORES = [zelk.convert(s) for s in SONGS]
CALLS = [zelk.convert, zelk.convert_file, zelk.convert_many, zelk.info, zelk.decode, zelk.to_midi,
         zelk.library_version]


@pytest.mark.parametrize("call", CALLS, ids=lambda c: c.__name__)
def test_every_call_pickles_by_name_and_has_a_signature(call) -> None:  # type: ignore[no-untyped-def]
    assert pickle.loads(pickle.dumps(call)) is call
    assert call.__module__ == "zelk"
    inspect.signature(call)
    assert call.__doc__


@pytest.mark.parametrize("call", [zelk.convert, zelk.convert_file, zelk.convert_many], ids=lambda c: c.__name__)
def test_help_names_each_switch_and_each_exception(call) -> None:  # type: ignore[no-untyped-def]
    text = call.__doc__
    for word in ["direct", "long_form", "mode", "verbose", "trace", "max_score", "-D", "-W", "-M", "-V", "-$",
                 "NotMidiFileError", "TruncatedInputError", "UndefinedEventError", "ScoreLimitError",
                 "OutOfMemoryError", "FileError", "InputTypeError"]:
        assert word in text, word
    assert list(inspect.signature(call).parameters)[-1] == "max_score"


@pytest.mark.parametrize("method", ["fork", "spawn"])
def test_a_pool_and_an_executor_take_the_calls_as_they_stand(method: str) -> None:
    context = multiprocessing.get_context(method)
    with context.Pool(2) as pool:
        assert pool.map(zelk.convert, SONGS) == SCORES
        failed = pool.apply_async(zelk.convert, (b"MThd",), {"name": "cut.mid"})
        with pytest.raises(zelk.TruncatedInputError, match="cut.mid"):
            failed.get(timeout=60)
    with concurrent.futures.ProcessPoolExecutor(2, mp_context=context) as executor:
        assert list(executor.map(zelk.convert, SONGS)) == SCORES
        assert executor.submit(zelk.info, SONGS[0]).result() == zelk.info(SONGS[0])


def test_a_mistyped_keyword_is_named_and_the_input_never_shown() -> None:
    big = SONGS[0] * 2000
    for call, keywords in [(zelk.convert, {"long": True}), (zelk.convert, {"mode": "x"}),
                           (zelk.convert, {"direct": "yes"}), (zelk.convert, {"max_score": 1.5}),
                           (zelk.convert_many, {"job": 2})]:
        with pytest.raises(TypeError) as raised:
            call(big, **keywords)  # type: ignore[operator]
        text = str(raised.value)
        assert next(iter(keywords)) in text and len(text) < 200, text


@pytest.mark.parametrize("limit, stops", [(None, False), (0, False), ("0", False), (100, True), ("1K", True),
                                          ("1k", True), ("1KiB", True), ("1KB", True), ("1M", False),
                                          ("1G", False), (600_000, False), ("500K", True)])
def test_max_score_takes_the_command_lines_sizes(cli, limit, stops) -> None:  # type: ignore[no-untyped-def]
    data = blow_up(3)  # a score of 559,434 bytes
    if stops:
        with pytest.raises(zelk.ScoreLimitError) as raised:
            zelk.convert(data, max_score=limit)
        run = cli(["--max-score", str(limit)], data)
        assert raised.value.message.encode() == run.err
    else:
        assert zelk.convert(data, max_score=limit) == zelk.convert(data)


def test_file_objects_and_bytesio_are_inputs(tmp_path) -> None:  # type: ignore[no-untyped-def]
    path = tmp_path / "song.mid"
    path.write_bytes(SONGS[1])
    with open(path, "rb") as file:
        assert zelk.convert(file) == SCORES[1]
    assert zelk.convert(io.BytesIO(SONGS[1])) == SCORES[1]
    with tarfile.open(tmp_path / "songs.tar", "w") as tar:
        tar.add(path, "in/song.mid")
    with tarfile.open(tmp_path / "songs.tar") as tar:
        member = tar.extractfile("in/song.mid")
        assert member is not None
        assert zelk.convert(member) == SCORES[1]
        cut_member = tar.extractfile("in/song.mid")
        assert cut_member is not None
        cut_member.seek(len(SONGS[1]) - 5)
        with pytest.raises(zelk.NotMidiFileError, match="^zelk: -: "):  # not the archive's name
            zelk.convert(cut_member)
    cut = tmp_path / "cut.mid"
    cut.write_bytes(SONGS[1][:60])
    with open(cut, "rb") as file, pytest.raises(zelk.TruncatedInputError, match=f"zelk: {cut}: "):
        zelk.convert(file)  # an open file's own name in the message
    many = list(zelk.convert_many([io.BytesIO(SONGS[2]), ("t.mid", io.BytesIO(SONGS[3]))]))
    assert many == [SCORES[2], ("t.mid", SCORES[3])]
    assert zelk.info(io.BytesIO(SONGS[1])) == zelk.info(SONGS[1])
    with pytest.raises(zelk.InputTypeError, match='open the file with "rb"'):
        zelk.convert(io.StringIO("MThd"))


def test_a_file_error_is_an_os_error_with_errno_and_filename(tmp_path, monkeypatch) -> None:  # type: ignore[no-untyped-def]
    monkeypatch.chdir(tmp_path)
    missing = str(tmp_path / "none.mid")
    with pytest.raises(FileNotFoundError if False else OSError) as raised:
        zelk.convert_file(missing)
    error = raised.value
    assert isinstance(error, zelk.FileError)
    assert error.errno == errno.ENOENT and error.filename == missing and error.strerror == os.strerror(errno.ENOENT)
    assert str(error) == error.message.rstrip("\n")
    copy = pickle.loads(pickle.dumps(error))
    assert (type(copy), copy.errno, copy.filename, copy.message) == (zelk.FileError, error.errno, missing, error.message)
    [failed] = zelk.convert_many([missing])
    assert isinstance(failed, OSError) and failed.errno == errno.ENOENT and failed.filename == missing
    (tmp_path / "song.mid").write_bytes(SONGS[0])
    with pytest.raises(zelk.FileError) as raised:
        zelk.convert_file("song.mid", "nodir/x.zlk")
    assert raised.value.errno == errno.ENOENT and raised.value.filename == "nodir/x.zlk"
    with pytest.raises(zelk.FileError) as raised:
        zelk.convert_file("song.mid", "song.mid")  # a refusal, no system error
    assert raised.value.errno is None and raised.value.filename == "song.mid"


def test_every_out_of_memory_is_out_of_memory_error() -> None:
    # A process whose address space is a little more than it uses: a score of hundreds of megabytes does not fit.
    script = """
import resource, sys
sys.path.insert(0, sys.argv[1])
import zelk
from midi import blow_up
data = blow_up(60000)
room = 300 << 20
with open("/proc/self/statm") as f:
    used = int(f.read().split()[0]) * resource.getpagesize()
resource.setrlimit(resource.RLIMIT_AS, (used + room, used + room))
for call in (lambda: zelk.convert(data), lambda: zelk.convert(bytearray(data), trace=True)):
    try:
        call()
    except zelk.OutOfMemoryError as error:
        assert isinstance(error, MemoryError) and error.key == "MSG_ZELK_C_ERR_MEMORY", error
    else:
        raise AssertionError("converted")
[failed] = zelk.convert_many([data], jobs=1)
assert isinstance(failed, zelk.OutOfMemoryError), failed
print("ok")
"""
    run = subprocess.run([sys.executable, "-c", script, os.path.dirname(__file__)], capture_output=True, text=True,
                         timeout=300)
    assert run.returncode == 0 and run.stdout == "ok\n", run.stderr


def meta(kind: int, data: bytes) -> bytes:
    return b"\x00\xff" + bytes([kind]) + vlq(len(data)) + data


TEMPO_60 = b"\x00\xff\x51\x03\x0f\x42\x40"  # a second a quarter note


@pytest.mark.parametrize("data, want", [
    # format, tracks, chunks, division, ticks, seconds, tempos, title, copyright, complete
    (smf([meta(3, "T\u00edtulo".encode()) + meta(2, b"(c) me") + NOTE + END_OF_TRACK]),
     (1, 1, 1, 480, 480, 0.5, 0, "T\u00edtulo", "(c) me", True)),
    (smf([meta(3, "\u6771\u4eac".encode("cp932")) + meta(3, b"later") + TEMPO_60 + END_OF_TRACK,
          NOTE + b"\x83\x60\x90\x3c\x00" + END_OF_TRACK], format=1),
     (1, 2, 2, 480, 960, 2.0, 1, "later", "", True)),
    (smf([meta(3, "\u6771\u4eac".encode("cp932")) + END_OF_TRACK]), (1, 1, 1, 480, 0, 0.0, 0, "\u6771\u4eac", "", True)),
    (smf([b"\x00\xc0\x01" + meta(3, b"not at the start") + NOTE + END_OF_TRACK]),
     (1, 1, 1, 480, 480, 0.5, 0, "", "", True)),
    # Format 2: each pattern by its own tempo (the second at 120, then 30 beats a minute).
    (smf([TEMPO_60 + NOTE + END_OF_TRACK, b"\x83\x60\xff\x51\x03\x1e\x84\x80" + NOTE + END_OF_TRACK], format=2),
     (2, 2, 2, 480, 960, 2.5, 2, "", "", True)),
    (smf([NOTE + END_OF_TRACK], division=0xE728), (1, 1, 1, -6360, 480, 480 / (25 * 40), 0, "", "", True)),
    (smf([NOTE + END_OF_TRACK], count=3), (1, 3, 1, 480, 480, 0.5, 0, "", "", False)),
    (smf([NOTE + END_OF_TRACK])[:-3], (1, 1, 1, 480, 480, 0.5, 0, "", "", False)),
    (b"RIFF....RMIDdata" + smf([NOTE + END_OF_TRACK], format=0), (0, 1, 1, 480, 480, 0.5, 0, "", "", True)),
], ids=["texts", "tempo", "cp932", "late-title", "format2", "smpte", "missing-track", "cut", "riff"])
def test_info_of_small_files(data: bytes, want: tuple) -> None:  # type: ignore[type-arg]
    assert tuple(zelk.info(data)) == pytest.approx(want)


def test_info_of_what_is_no_midi_file() -> None:
    with pytest.raises(zelk.NotMidiFileError):
        zelk.info(b"text")


def score_text(score: bytes, directive: bytes) -> bytes:
    [line] = [line for line in score.split(b"\r\n") if line.startswith(directive)]
    return line.split(b'"', 1)[1].rsplit(b'"', 1)[0]


def test_info_against_the_score_and_mido(corpus) -> None:  # type: ignore[no-untyped-def]
    mido = pytest.importorskip("mido")
    compared = 0
    for path in corpus:
        data = path.read_bytes()
        facts = zelk.info(data)
        try:
            score = zelk.convert(data)
        except zelk.Error as error:
            score = error.score
        if b"#MUSIC-NAME" in score:
            assert facts.title == zelk.decode(score_text(score, b"#MUSIC-NAME")), path
            assert facts.copyright == zelk.decode(score_text(score, b"#COPYRIGHT")), path
        try:
            song = mido.MidiFile(path, clip=True)
        except Exception:
            continue
        assert (facts.format, facts.tracks, facts.division) == (song.type, len(song.tracks), song.ticks_per_beat), path
        assert facts.ticks == max(sum(m.time for m in t) for t in song.tracks), path
        assert facts.tempos == sum(m.type == "set_tempo" for t in song.tracks for m in t), path
        if song.type != 2:
            assert facts.seconds == pytest.approx(song.length, rel=1e-9, abs=1e-6), path
        compared += 1
    assert compared >= len(corpus) // 2


def test_decode_reads_each_line_as_utf8_else_shift_jis() -> None:
    tokyo = "\u6771\u4eac"
    data = smf([meta(3, tokyo.encode("cp932")) + meta(2, "\u00a9 Caf\u00e9".encode()) + NOTE + END_OF_TRACK])
    score = zelk.convert(data)
    text = zelk.decode(score)
    assert f'#MUSIC-NAME\t"{tokyo}"\r\n' in text and '#COPYRIGHT\t"\u00a9 Caf\u00e9"\r\n' in text
    assert zelk.decode(score, "latin-1") == score.decode("latin-1")
    assert zelk.decode(b"\x81 ok\r\n") == "\ufffd ok\r\n"  # neither UTF-8 nor Shift-JIS
    with pytest.raises(UnicodeDecodeError):
        zelk.decode(b"\x81 ", errors="strict")
    assert zelk.decode(b"\x81 ", errors="surrogateescape") == "\udc81 "
    assert zelk.decode(bytearray(b"plain")) == "plain"
    assert zelk.info(data).title == tokyo
