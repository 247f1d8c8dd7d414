"""The examples of docs/python.md: every Python block checked with mypy --strict and run, and the shell
blocks of the Dask recipe run as shown (a LocalCluster; a scheduler and two workers as separate processes)."""

from __future__ import annotations

import json
import os
import pathlib
import re
import shutil
import signal
import socket
import subprocess
import sys
import tarfile

import pytest

import zelk
from conftest import ROOT
from midi import song

DOC = ROOT / "docs" / "python.md"


def blocks(word: str) -> list[str]:
    return re.findall(r"^```" + word + r"\n(.*?)^```$", DOC.read_text(), flags=re.M | re.S)


@pytest.fixture
def folder(tmp_path: pathlib.Path) -> pathlib.Path:
    """Where the examples run: song.mid and other.mid, and a scores/ folder."""
    (tmp_path / "song.mid").write_bytes(song(1))
    (tmp_path / "other.mid").write_bytes(song(2))
    (tmp_path / "scores").mkdir()
    return tmp_path


def test_the_python_examples_pass_mypy_strict(tmp_path: pathlib.Path) -> None:
    examples = blocks("python")
    assert len(examples) >= 3
    files = []
    for n, code in enumerate(examples):
        files.append(tmp_path / f"example{n}.py")
        files[-1].write_text(code)
    run = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-incremental", "--cache-dir",
                          str(tmp_path / "cache"), *map(str, files)], capture_output=True, text=True, cwd=tmp_path)
    assert run.returncode == 0, run.stdout + run.stderr


def test_the_package_passes_mypy_strict(tmp_path: pathlib.Path) -> None:
    run = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-incremental", "--cache-dir",
                          str(tmp_path / "cache"), "-p", "zelk"], capture_output=True, text=True, cwd=tmp_path)
    assert run.returncode == 0, run.stdout + run.stderr


def run_example(code: str, folder: pathlib.Path, *args: str) -> subprocess.CompletedProcess[str]:
    """An example saved as a script and run as one, as a reader would (a pool's processes import it again)."""
    script = folder / "example.py"
    script.write_text(code)
    return subprocess.run([sys.executable, str(script), *args], capture_output=True, text=True, cwd=folder,
                          timeout=300)


@pytest.mark.parametrize("n", range(len(blocks("python"))))
def test_the_python_examples_run(folder: pathlib.Path, n: int) -> None:
    run = run_example(blocks("python")[n], folder)
    assert run.returncode == 0, run.stderr


def test_the_dataset_example_from_a_tar_file(folder: pathlib.Path) -> None:
    [code] = [b for b in blocks("python") if "dataset.jsonl" in b]
    (folder / "cut.mid").write_bytes(song(3)[:100])
    (folder / "text.mid").write_bytes(b"not a song")
    with tarfile.open(folder / "songs.tar", "w") as tar:
        for name in ["song.mid", "other.mid", "cut.mid", "text.mid"]:
            tar.add(folder / name, f"in/{name}")
    run = run_example(code, folder, "songs.tar")
    assert run.returncode == 0, run.stderr
    rows = [json.loads(line) for line in (folder / "dataset.jsonl").read_text().splitlines()]
    assert [r["name"] for r in rows] == ["in/song.mid", "in/other.mid", "in/cut.mid", "in/text.mid"]
    for row in rows[:2]:
        data = (folder / row["name"][3:]).read_bytes()
        facts = zelk.info(data)
        assert row["text"] == zelk.decode(zelk.convert(data)) and row["error"] is None
        assert (row["format"], row["tracks"], row["title"]) == (facts.format, facts.tracks, facts.title)
        assert row["seconds"] == round(facts.seconds, 3)
    assert rows[2]["error"] == "zelk: in/cut.mid: unexpected end of file\n" and rows[2]["text"] is None
    assert rows[3]["error"] == "zelk: in/text.mid: not a Standard MIDI File\n" and rows[3]["format"] is None


def shell_block(containing: str) -> str:
    [block] = [b for b in blocks("sh") if containing in b]
    return block


def run_shell(script: str, folder: pathlib.Path) -> subprocess.CompletedProcess[str]:
    """The commands as shown, from a folder that stands for the top of a clone: .venv is this environment."""
    (folder / ".venv").symlink_to(sys.prefix)
    (folder / "examples").mkdir()
    shutil.copyfile(ROOT / "examples" / "twinkle.mid", folder / "examples" / "twinkle.mid")
    process = subprocess.Popen(["sh", "-e", "-c", script], cwd=folder, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True, start_new_session=True)
    try:
        out, _ = process.communicate(timeout=300)
    finally:
        # Whatever the commands left running (they end what they start).
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    return subprocess.CompletedProcess(process.args, process.returncode, out)


def check_manifest(out: pathlib.Path, count: int) -> None:
    records = [json.loads(line) for line in (out / "manifest.jsonl").read_text().splitlines()]
    assert len(records) == count
    assert all(r["status"] == "ok" and (out / r["score"]).is_file() for r in records)


def test_the_local_cluster_commands(tmp_path: pathlib.Path) -> None:
    folder = tmp_path / "clone"
    folder.mkdir()
    script = "\n".join(line for line in shell_block("--workers").splitlines() if "need-packages" not in line)
    run = run_shell(script, folder)
    assert run.returncode == 0, run.stdout
    [promised] = re.findall(r"It prints `([^`]*)`", DOC.read_text())
    assert run.stdout.splitlines()[-1] == promised
    check_manifest(folder / "scores", 1)
    assert (folder / "scores" / "twinkle.zlk").read_bytes() == zelk.convert((ROOT / "examples" / "twinkle.mid").read_bytes())


def test_the_scheduler_and_workers_commands(tmp_path: pathlib.Path) -> None:
    folder = tmp_path / "clone"
    folder.mkdir()
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    script = shell_block("dask scheduler").replace("8786", str(port))
    run = run_shell(script, folder)
    assert run.returncode == 0, run.stdout + (folder / "workers.log").read_text()
    check_manifest(folder / "cluster-scores", 1)
