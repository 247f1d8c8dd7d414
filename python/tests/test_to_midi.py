"""zelk.to_midi, the way back: the command line's `zelk --to-midi` bytes, the score again when the file is
converted, a bad score's place and message, every kind of input, pickling."""

from __future__ import annotations

import io
import multiprocessing
import pickle

import pytest

import zelk
from conftest import SWITCH_SETS, switch_id
from midi import song


@pytest.mark.parametrize("switches, keywords", [s for s in SWITCH_SETS if "-$" not in s[0]],
                         ids=[switch_id(s[0]) for s in SWITCH_SETS if "-$" not in s[0]])
def test_the_command_lines_file_and_the_score_again(cli, corpus, switches, keywords) -> None:  # type: ignore[no-untyped-def]
    compiled = 0
    for path in corpus:
        try:
            score = zelk.convert(path.read_bytes(), **keywords)
        except zelk.Error:
            continue
        run = cli(["--to-midi"], score)
        try:
            midi = zelk.to_midi(score)
        except zelk.BadScoreError as error:
            assert (run.status, run.out, run.err) == (1, b"", error.message.encode()), path
            continue
        assert (run.status, run.out) == (0, midi), path
        assert zelk.convert(midi, **keywords) == cli(switches, midi).out, path
        compiled += 1
    assert compiled >= len(corpus) // 2


@pytest.mark.parametrize("seed", range(12))
def test_the_score_again(seed: int) -> None:
    score = zelk.convert(song(seed), long_form=seed % 2 == 1)
    assert zelk.convert(zelk.to_midi(score), long_form=seed % 2 == 1) == score


def test_a_bad_score_names_its_line_and_column(cli) -> None:  # type: ignore[no-untyped-def]
    score = zelk.convert(song(1))
    lines = score.split(b"\r\n")
    n = next(i for i, line in enumerate(lines) if b"(" in line and b")" in line)
    lines[n] = lines[n].replace(b"(", b"(300", 1)
    bad = b"\r\n".join(lines)
    with pytest.raises(zelk.BadScoreError) as raised:
        zelk.to_midi(bad, name="song.zlk")
    error = raised.value
    assert isinstance(error, ValueError) and error.line == n + 1 and error.column > 0
    assert error.message.startswith(f"zelk: song.zlk:{n + 1}:{error.column}: ")
    assert cli(["--to-midi"], bad).err == error.message.replace("song.zlk", "-").encode()
    copy = pickle.loads(pickle.dumps(error))
    assert (type(copy), copy.line, copy.column, copy.message) == (zelk.BadScoreError, error.line, error.column,
                                                                   error.message)


def test_every_kind_of_input_and_a_pool() -> None:
    score = zelk.convert(song(2))
    midi = zelk.to_midi(score)
    assert zelk.to_midi(bytearray(score)) == zelk.to_midi(io.BytesIO(score)) == zelk.to_midi(memoryview(score)) == midi
    assert zelk.to_midi(score.decode("latin-1"), encoding="latin-1") == midi
    with pytest.raises(zelk.InputTypeError):
        zelk.to_midi(5)  # type: ignore[arg-type]
    with multiprocessing.get_context("spawn").Pool(2) as pool:
        assert pool.map(zelk.to_midi, [score, zelk.convert(song(3))]) == [midi, zelk.to_midi(zelk.convert(song(3)))]
