"""The Dask recipe (zelk.dask_recipe): on a LocalCluster of worker processes, and on a scheduler and
two workers started as separate processes, every score the command line's, the manifest right, a rerun
that skips what is done and a run resumed from a manifest cut short."""

from __future__ import annotations

import json
import os
import pathlib
import shutil
import signal
import socket
import subprocess
import sys
import time

import pytest

distributed = pytest.importorskip("distributed")

import dask.bag  # noqa: E402

import zelk  # noqa: E402
from zelk import dask_recipe  # noqa: E402
from conftest import run_zelk  # noqa: E402
from midi import UNDEFINED, song  # noqa: E402


@pytest.fixture(scope="module")
def songs(tmp_path_factory, corpus) -> pathlib.Path:  # type: ignore[no-untyped-def]
    """A folder of the corpus, generated songs in a subfolder, and files that fail."""
    folder = tmp_path_factory.mktemp("songs")
    for path in corpus:
        shutil.copyfile(path, folder / path.name)
    (folder / "generated").mkdir()
    for seed in range(30):
        (folder / "generated" / f"song{seed:02}.mid").write_bytes(song(seed))
    (folder / "generated" / "cut.mid").write_bytes(song(3)[:300])
    (folder / "notes.mid").write_bytes(b"a text, not a song\n")
    (folder / "undefined.midi").write_bytes(UNDEFINED)
    (folder / "readme.txt").write_bytes(b"not taken: no MIDI extension\n")
    return folder


def command_line_results(binary: str, folder: pathlib.Path) -> dict[str, tuple[int, bytes, bytes]]:
    """Each MIDI file's status, score and message from `zelk NAME -`, run in the folder."""
    results = {}
    for name, _ in dask_recipe.midi_files(str(folder)):
        run = run_zelk(binary, [name, "-"], cwd=str(folder))
        results[name] = (run.status, run.out, run.err)
    return results


def check_run(folder: pathlib.Path, out: pathlib.Path, expected: dict[str, tuple[int, bytes, bytes]]) -> None:
    records = dask_recipe.read_manifest(str(out / "manifest.jsonl"))
    assert sorted(records) == sorted(expected)
    for name, (status, score, message) in expected.items():
        record = records[name]
        assert record["bytes"] == (folder / name).stat().st_size
        if status == 0:
            assert (record["status"], record["key"], record["message"]) == ("ok", "", "")
            assert (out / record["score"]).read_bytes() == score, name
        else:
            assert record["status"] == "failed"
            assert record["message"] == message.decode(), name
            assert record["key"] == "MSG_ZELK_C_ERR_OTHER"
            assert record["score"] == ""
    leftovers = [p for p in out.rglob("*.part")]
    assert leftovers == []


def test_on_a_local_cluster_with_a_rerun_and_a_resume(zelk_binary, songs, tmp_path) -> None:  # type: ignore[no-untyped-def]
    expected = command_line_results(zelk_binary, songs)
    assert sum(1 for status, _, _ in expected.values() if status != 0) == 3
    out = tmp_path / "scores"
    items = list(dask_recipe.midi_files(str(songs)))
    with distributed.LocalCluster(n_workers=3, threads_per_worker=1, processes=True, dashboard_address=None) as cluster:
        with distributed.Client(cluster) as client:
            counts = dask_recipe.convert_bag(items, str(out), client, partition_size=8)
            assert (counts.converted, counts.failed, counts.skipped, counts.lost) == (len(items) - 3, 3, 0, 0)
            check_run(songs, out, expected)
            manifest = (out / "manifest.jsonl").read_bytes()

            # Run again: everything is done.
            counts = dask_recipe.convert_bag(items, str(out), client, partition_size=8)
            assert (counts.converted, counts.failed, counts.skipped) == (0, 0, len(items))
            assert (out / "manifest.jsonl").read_bytes() == manifest

            # A run that stopped: the manifest cut in the middle of a line, and a score
            # never written. The rerun converts exactly what has no record.
            lines = manifest.splitlines(keepends=True)
            kept = lines[:20]
            (out / "manifest.jsonl").write_bytes(b"".join(kept) + lines[20][:15])
            done = {json.loads(line)["name"] for line in kept}
            ok = next(json.loads(line) for line in kept if json.loads(line)["status"] == "ok")
            (out / ok["score"]).unlink()
            counts = dask_recipe.convert_bag(items, str(out), client, partition_size=8)
            assert counts.skipped == len(done) - 1
            assert counts.converted + counts.failed == len(items) - len(done) + 1
            check_run(songs, out, expected)

            # zelk.convert itself in a bag, as it stands.
            bag = dask.bag.from_sequence([song(n) for n in range(12)], partition_size=3).map(zelk.convert)
            assert bag.compute() == [zelk.convert(song(n)) for n in range(12)]

            # Bytes in place of paths: a bag of (name, bytes), as read from a parquet column.
            pairs = [(name, pathlib.Path(path).read_bytes()) for name, path in items]
            counts = dask_recipe.convert_bag(pairs, str(tmp_path / "from-bytes"), client)
            assert (counts.converted, counts.failed) == (len(items) - 3, 3)
            check_run(songs, tmp_path / "from-bytes", expected)


def free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return int(s.getsockname()[1])


def test_a_scheduler_and_two_workers_as_separate_processes(zelk_binary, songs, tmp_path) -> None:  # type: ignore[no-untyped-def]
    expected = command_line_results(zelk_binary, songs)
    address = f"tcp://127.0.0.1:{free_port()}"
    python = sys.executable
    started = []
    try:
        started.append(subprocess.Popen(
            [python, "-m", "dask", "scheduler", "--host", "127.0.0.1", "--port", address.rsplit(":", 1)[1],
             "--no-dashboard"], cwd=tmp_path, start_new_session=True,
            stdout=subprocess.DEVNULL, stderr=open(tmp_path / "scheduler.log", "wb")))
        for n in range(2):
            started.append(subprocess.Popen(
                [python, "-m", "dask", "worker", address, "--nworkers", "1", "--nthreads", "1", "--no-dashboard"],
                cwd=tmp_path, start_new_session=True,
                stdout=subprocess.DEVNULL, stderr=open(tmp_path / f"worker{n}.log", "wb")))
        with distributed.Client(address, timeout=60) as client:
            client.wait_for_workers(2, timeout=60)
            workers = set(client.scheduler_info()["workers"])
            bag = dask.bag.from_sequence([song(n) for n in range(8)], partition_size=2).map(zelk.convert, mode=1)
            assert bag.compute() == [zelk.convert(song(n), mode=1) for n in range(8)]
        assert len(workers) == 2
        out = tmp_path / "scores"
        run = subprocess.run([python, "-m", "zelk.dask_recipe", "--scheduler", address, "--partition-size", "4",
                              "--out", str(out), str(songs)], capture_output=True, timeout=300)
        n = len(expected)
        assert run.stdout.decode() == f"{n} files: {n - 3} converted, 3 failed, 0 done before, 0 lost\n", run.stderr
        assert run.returncode == 1
        check_run(songs, out, expected)
        run = subprocess.run([python, "-m", "zelk.dask_recipe", "--scheduler", address, "--out", str(out), str(songs)],
                             capture_output=True, timeout=300)
        assert run.stdout.decode() == f"{n} files: 0 converted, 0 failed, {n} done before, 0 lost\n", run.stderr
        assert run.returncode == 0
    finally:
        for process in reversed(started):
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGTERM)
        deadline = time.monotonic() + 20
        for process in started:
            try:
                process.wait(timeout=max(0.1, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
