"""zelk.convert_file names, refuses and writes as `zelk A [B]` does."""

from __future__ import annotations

import os
import pathlib

import pytest

import zelk
from conftest import run_zelk
from midi import NOTE, END_OF_TRACK, blow_up, smf, song

SONG = song(5)


def lay_out(root: pathlib.Path) -> None:
    files = {
        "song.mid": SONG,
        "dir/tune.mid": song(6),
        "other.mid": song(7),
        "bare": song(8),
        "text.mid": b"just text\n",
        "cut.mid": smf([NOTE + END_OF_TRACK])[:-7],
        "bomb.mid": blow_up(20),
        "old.zlk": b"an old score\r\n",
    }
    for name, data in files.items():
        (root / name).parent.mkdir(parents=True, exist_ok=True)
        (root / name).write_bytes(data)
    (root / "outdir").mkdir()


def tree(root: pathlib.Path) -> dict[str, bytes]:
    return {str(p.relative_to(root)): p.read_bytes() for p in sorted(root.rglob("*")) if p.is_file()}


CASES = [
    # the command line's arguments, convert_file's arguments and keywords
    (["song.mid"], ("song.mid",), {}),
    (["song"], ("song",), {}),
    (["dir/tune.mid"], ("dir/tune.mid",), {}),
    (["dir/tune"], ("dir/tune",), {}),
    (["song.mid", "out"], ("song.mid", "out"), {}),
    (["song.mid", "out.txt"], ("song.mid", "out.txt"), {}),
    (["song.mid", "outdir"], ("song.mid", "outdir"), {}),
    (["song.mid", "outdir/"], ("song.mid", "outdir/"), {}),
    (["song.mid", "old.zlk"], ("song.mid", "old.zlk"), {}),
    (["song.mid", "/dev/null"], ("song.mid", "/dev/null"), {}),
    (["bare."], ("bare.",), {}),
    (["-D", "-W", "song.mid"], ("song.mid",), {"direct": True, "long_form": True}),
    (["-M0", "song.mid", "x"], ("song.mid", "x"), {"mode": 0}),
    # refusals and failures
    (["song.mid", "song.mid"], ("song.mid", "song.mid"), {}),
    (["song.mid", "./song.mid"], ("song.mid", "./song.mid"), {}),
    (["song.mid", "other.mid"], ("song.mid", "other.mid"), {}),
    (["missing"], ("missing",), {}),
    (["bare"], ("bare",), {}),
    (["text.mid"], ("text.mid",), {}),
    (["text.mid", "old.zlk"], ("text.mid", "old.zlk"), {}),
    (["cut.mid"], ("cut.mid",), {}),
    (["song.mid", "nodir/x.zlk"], ("song.mid", "nodir/x.zlk"), {}),
    (["--max-score", "1M", "bomb.mid"], ("bomb.mid",), {"max_score": 1 << 20}),
    (["--max-score", "1M", "bomb.mid", "/dev/null"], ("bomb.mid", "/dev/null"), {"max_score": 1 << 20}),
]


@pytest.mark.parametrize("args,call,keywords", CASES, ids=[" ".join(c[0]) for c in CASES])
def test_as_the_command_line(zelk_binary, tmp_path, monkeypatch, args, call, keywords) -> None:  # type: ignore[no-untyped-def]
    by_program, by_module = tmp_path / "program", tmp_path / "module"
    for root in (by_program, by_module):
        root.mkdir()
        lay_out(root)
    run = run_zelk(zelk_binary, args, cwd=str(by_program))
    monkeypatch.chdir(by_module)
    try:
        written = zelk.convert_file(*call, **keywords)
    except zelk.Error as error:
        assert run.status == 1, run.err
        assert error.message == run.err.decode()
    else:
        assert run.status == 0, run.err
        assert run.err == b""
        assert os.path.exists(written)
        if written != "/dev/null":
            assert (by_module / written).read_bytes() == (by_program / written).read_bytes()
    assert tree(by_module) == tree(by_program)


def test_the_exceptions_of_refusals(tmp_path, monkeypatch) -> None:  # type: ignore[no-untyped-def]
    lay_out(tmp_path)
    monkeypatch.chdir(tmp_path)
    with pytest.raises(zelk.FileError) as same:
        zelk.convert_file("song.mid", "song.mid")
    assert same.value.key == "MSG_ZELK_C_ERR_OUTFILEOPEN"
    assert same.value.arguments == ("song.mid", "is the input")
    with pytest.raises(zelk.FileError) as midi:
        zelk.convert_file("song.mid", "other.mid")
    assert midi.value.arguments == ("other.mid", "is a MIDI file")
    # One with bytes before its header, as some Macintosh tools leave: read
    # as MIDI by the conversion, so kept as one.
    (tmp_path / "mac.mid").write_bytes(bytes(128) + SONG)
    with pytest.raises(zelk.FileError) as prefixed:
        zelk.convert_file("song.mid", "mac.mid")
    assert prefixed.value.arguments == ("mac.mid", "is a MIDI file")
    assert (tmp_path / "mac.mid").read_bytes() == bytes(128) + SONG
    with pytest.raises(zelk.NotMidiFileError):
        zelk.convert_file("text.mid")
    with pytest.raises(zelk.TruncatedInputError):
        zelk.convert_file(pathlib.Path("cut.mid"))
    # The score keeps what was written before the end, as the command line's does.
    with pytest.raises(zelk.TruncatedInputError) as cut:
        zelk.convert((tmp_path / "cut.mid").read_bytes())
    assert (tmp_path / "cut.zlk").read_bytes() == cut.value.score != b""
    with pytest.raises(zelk.ScoreLimitError):
        zelk.convert_file("bomb.mid", max_score=1 << 20)
    assert not (tmp_path / "bomb.zlk").exists()
    assert zelk.convert_file(str(tmp_path / "song.mid"), tmp_path / "outdir") == f"{tmp_path}/outdir/song.zlk"
    # A folder is no input here (the command line converts the files in it).
    with pytest.raises(zelk.FileError) as folder:
        (tmp_path / "folder.mid").mkdir()
        zelk.convert_file("folder.mid")
    assert folder.value.arguments == ("folder.mid", "Is a directory")


@pytest.mark.parametrize("call", [("-",), ("song.mid", "-")])
def test_a_standard_stream_is_no_file_name(tmp_path, monkeypatch, call) -> None:  # type: ignore[no-untyped-def]
    lay_out(tmp_path)
    monkeypatch.chdir(tmp_path)
    with pytest.raises(ValueError):
        zelk.convert_file(*call)
    (tmp_path / "-").write_bytes(SONG)
    assert zelk.convert_file("./-.", "dash") == "dash.zlk"
