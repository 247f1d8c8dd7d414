"""zelk.convert_many: in input order, bounded in memory, failures in place."""

from __future__ import annotations

import array
import io
import os
import subprocess
import sys

import pytest

import zelk
from midi import NOTE, END_OF_TRACK, UNDEFINED, smf, song

SONGS = [song(seed) for seed in range(20)]


def item(n: int) -> bytes:
    """The n-th of many small items: mostly songs, a cut one every 7th, a text every 11th, an undefined event every 13th."""
    if n % 11 == 0:
        return b"not a song %d" % n
    if n % 13 == 0:
        return UNDEFINED
    data = SONGS[n % len(SONGS)]
    return data[: 40 + n % 50] if n % 7 == 0 else data


def expected(n: int) -> bytes | type:
    if n % 11 == 0:
        return zelk.NotMidiFileError
    if n % 13 == 0:
        return zelk.UndefinedEventError
    return zelk.TruncatedInputError if n % 7 == 0 else SCORES[n % len(SONGS)]


SCORES = [zelk.convert(s) for s in SONGS]


@pytest.mark.parametrize("jobs", [1, 8])
def test_ten_thousand_items_in_order_with_bounded_memory(jobs: int) -> None:
    count = 10_000
    taken = 0
    most_ahead = 0

    def items():  # type: ignore[no-untyped-def]
        nonlocal taken
        for n in range(count):
            taken += 1
            yield item(n)

    seen = 0
    for n, result in enumerate(zelk.convert_many(items(), jobs=jobs)):
        most_ahead = max(most_ahead, taken - n)
        want = expected(n)
        if isinstance(want, bytes):
            assert result == want, n
        else:
            assert type(result) is want, (n, result)
            assert isinstance(result, zelk.Error)
            assert result.message.startswith("zelk: -: ")
        seen += 1
    assert seen == count
    # Never more items taken ahead of the results than the window of 4 per thread.
    assert most_ahead <= 4 * jobs + 1


def test_the_default_jobs_are_the_processors() -> None:
    results = list(zelk.convert_many(iter(SONGS)))
    assert results == SCORES


def test_names_and_missing_files(tmp_path) -> None:  # type: ignore[no-untyped-def]
    import pathlib

    (tmp_path / "a.mid").write_bytes(SONGS[0])
    (tmp_path / "b.mid").write_bytes(b"text")
    items = [str(tmp_path / "a.mid"), tmp_path / "b.mid", str(tmp_path / "none.mid"), str(tmp_path), SONGS[1]]
    a, b, none, folder, data = zelk.convert_many(items, jobs=2)
    assert a == SCORES[0] and data == SCORES[1]
    assert isinstance(b, zelk.NotMidiFileError) and b.message == f"zelk: {tmp_path / 'b.mid'}: not a Standard MIDI File\n"
    assert isinstance(none, zelk.FileError)
    assert none.message == f"zelk: cannot open input {tmp_path / 'none.mid'}: No such file or directory\n"
    assert isinstance(folder, zelk.FileError) and folder.arguments == (str(tmp_path), "Is a directory")
    assert isinstance(pathlib.Path, type)


def test_leaving_early_stops_the_threads() -> None:
    # In an interpreter of its own, where no other thread comes or goes.
    script = """
import gc, itertools, os, sys
sys.path.insert(0, sys.argv[1])
import zelk
from midi import song
def threads(): return len(os.listdir("/proc/self/task"))
before = threads()
many = zelk.convert_many(itertools.cycle([song(1), song(2)]), jobs=4)
for result, _ in zip(many, range(50)):
    assert isinstance(result, bytes)
assert threads() == before + 4, threads()
del many
gc.collect()
assert threads() == before, threads()
"""
    run = subprocess.run([sys.executable, "-c", script, os.path.dirname(__file__)], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr


def test_what_the_items_raise_reaches_the_caller() -> None:
    def items():  # type: ignore[no-untyped-def]
        yield SONGS[0]
        raise RuntimeError("the source broke")

    many = zelk.convert_many(items(), jobs=2)
    with pytest.raises(RuntimeError, match="the source broke"):
        list(many)


@pytest.mark.parametrize("bad", [5, None, 1.5, io.StringIO("text"), array.array("i", [1]),
                                 ("named.mid", io.StringIO("text"))])
def test_an_item_that_is_no_input_is_a_type_error_in_its_place(bad) -> None:  # type: ignore[no-untyped-def]
    first, failed, last = zelk.convert_many([SONGS[0], bad, SONGS[1]], jobs=2)
    assert first == SCORES[0] and last == SCORES[1]
    if isinstance(failed, tuple):
        name, failed = failed
        assert name == "named.mid" and failed.message.startswith("zelk: named.mid: a file object that gives str")
    assert isinstance(failed, zelk.InputTypeError) and isinstance(failed, TypeError)
    assert len(failed.message) < 200


@pytest.mark.parametrize("jobs", [0, -1, 100_000])
def test_jobs_out_of_range(jobs: int) -> None:
    with pytest.raises(ValueError):
        zelk.convert_many([], jobs=jobs)


def test_no_items() -> None:
    assert list(zelk.convert_many([])) == []


def test_a_cut_file_keeps_its_partial_score() -> None:
    cut = smf([NOTE + END_OF_TRACK])[:-7]
    [result] = zelk.convert_many([cut])
    assert isinstance(result, zelk.TruncatedInputError)
    with pytest.raises(zelk.TruncatedInputError) as raised:
        zelk.convert(cut)
    assert result.score == raised.value.score != b""


@pytest.mark.parametrize("jobs", [1, 8])
def test_unordered_gives_every_item_once(jobs: int) -> None:
    count = 600
    results = dict(zelk.convert_many(((str(n), item(n)) for n in range(count)), jobs=jobs, ordered=False))
    assert sorted(results, key=int) == [str(n) for n in range(count)]
    for n in range(count):
        want, got = expected(n), results[str(n)]
        assert got == want if isinstance(want, bytes) else type(got) is want, n


def test_named_items_carry_their_names_into_results_and_messages(tmp_path) -> None:  # type: ignore[no-untyped-def]
    (tmp_path / "a.mid").write_bytes(SONGS[0])
    items = [("x/cut.mid", SONGS[0][:50]), ("text.mid", b"text"), ("a.mid", tmp_path / "a.mid"),
             ("gone.mid", str(tmp_path / "gone.mid")), ("ok.mid", bytearray(SONGS[1])), SONGS[2]]
    cut, text, a, gone, ok, plain = zelk.convert_many(items, jobs=3)
    assert cut[0] == "x/cut.mid" and cut[1].message == "zelk: x/cut.mid: unexpected end of file\n"
    assert text[0] == "text.mid" and text[1].message == "zelk: text.mid: not a Standard MIDI File\n"
    assert a == ("a.mid", SCORES[0]) and ok == ("ok.mid", SCORES[1]) and plain == SCORES[2]
    assert gone[0] == "gone.mid" and gone[1].message == "zelk: cannot open input gone.mid: No such file or directory\n"


def test_a_length_when_the_items_have_one_and_close() -> None:
    many = zelk.convert_many(SONGS * 3, jobs=2)
    assert len(many) == 3 * len(SONGS)
    assert next(many) == SCORES[0]
    many.close()
    assert list(many) == []
    with pytest.raises(TypeError):
        len(zelk.convert_many(iter(SONGS)))
    with zelk.convert_many(iter(SONGS), jobs=2) as results:
        assert next(results) == SCORES[0]
    assert list(results) == []


def test_close_stops_the_threads() -> None:
    script = """
import itertools, os, sys
sys.path.insert(0, sys.argv[1])
import zelk
from midi import song
def threads(): return len(os.listdir("/proc/self/task"))
before = threads()
many = zelk.convert_many(itertools.cycle([song(1), song(2)]), jobs=4, ordered=False)
for result, _ in zip(many, range(50)):
    assert isinstance(result, bytes)
assert threads() == before + 4, threads()
many.close()
assert threads() == before, threads()
"""
    run = subprocess.run([sys.executable, "-c", script, os.path.dirname(__file__)], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr


def test_what_the_items_raise_comes_after_the_results_before_it() -> None:
    def items():  # type: ignore[no-untyped-def]
        yield from SONGS[:3]
        raise RuntimeError("the source broke")

    seen = []
    with pytest.raises(RuntimeError, match="the source broke"):
        for result in zelk.convert_many(items(), jobs=2):
            seen.append(result)
    assert seen == SCORES[:3]
