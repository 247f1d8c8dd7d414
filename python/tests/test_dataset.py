"""The Dask recipe's names, memory, Ctrl-C, sizes and dataset: hostile names leave nothing outside the output
folder, a shared score is refused as the command line refuses it, the inputs are taken a few at a time, a
stopped run ends with its summary, and the JSONL dataset holds names, facts and text."""

from __future__ import annotations

import io
import json
import os
import pathlib
import signal
import subprocess
import sys
import tarfile
import time

import pytest

distributed = pytest.importorskip("distributed")

import zelk  # noqa: E402
from zelk import dask_recipe  # noqa: E402
from midi import song  # noqa: E402


@pytest.fixture(scope="module")
def client():  # type: ignore[no-untyped-def]
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster:
        with distributed.Client(cluster) as c:
            yield c


def every_file(top: pathlib.Path) -> set[pathlib.Path]:
    return {p for p in top.rglob("*") if p.is_file()}


def test_hostile_names_stay_in_the_folder_and_a_shared_score_is_refused(client, tmp_path) -> None:  # type: ignore[no-untyped-def]
    box = tmp_path / "box"
    out = box / "out"
    outside = tmp_path / "outside"
    outside.mkdir()
    out.mkdir(parents=True)
    (out / "link").symlink_to(outside)
    items = [("../x.mid", song(1)), ("/abs.mid", song(2)), ("b/../../y.mid", song(3)), ("C:evil.mid", song(4)),
             ("..\\win.mid", song(5)), ("nul\0.mid", song(6)), ("", song(7)), ("link/away.mid", song(8)),
             ("a/song.mid", song(9)), ("song.mid", song(10)), ("song.kar", song(11)), ("a/./song.midi", song(12)),
             ("fine/..x.mid", song(13))]
    counts = dask_recipe.convert_bag(items, str(out), client, partition_size=2)
    assert every_file(tmp_path) - every_file(out) == set()
    assert list(outside.iterdir()) == []
    records = dask_recipe.read_manifest(str(out / "manifest.jsonl"))
    assert sorted(records) == sorted(name for name, _ in items)
    ok = {name for name, record in records.items() if record["status"] == "ok"}
    assert ok == {"a/song.mid", "song.mid", "fine/..x.mid"}
    assert (counts.converted, counts.failed) == (3, len(items) - 3)
    assert (out / "a" / "song.zlk").read_bytes() == zelk.convert(song(9))
    assert (out / "song.zlk").read_bytes() == zelk.convert(song(10))
    assert records["song.kar"]["message"] == (
        "zelk: cannot open output song.zlk: is the score of song.mid; song.kar is not converted\n")
    assert records["a/./song.midi"]["message"] == (
        "zelk: cannot open output a/song.zlk: is the score of a/song.mid; a/./song.midi is not converted\n")
    for name in ["../x.mid", "/abs.mid", "b/../../y.mid", "C:evil.mid", "..\\win.mid", "nul\0.mid", ""]:
        assert "its score would be outside the output folder" in records[name]["message"], name
    assert "link out of the output folder" in records["link/away.mid"]["message"]
    # A second run refuses the shared name again, and converts nothing twice.
    again = dask_recipe.convert_bag(items, str(out), client, partition_size=2)
    assert (again.converted, again.failed, again.skipped) == (0, 0, len(items))


@pytest.mark.parametrize("folds", [False, True])
def test_names_that_differ_in_case_alone_where_the_folder_folds_case(client, tmp_path, monkeypatch, folds) -> None:  # type: ignore[no-untyped-def]
    assert not dask_recipe.names_fold_case(str(tmp_path))  # this machine's file system tells case apart
    assert list(tmp_path.iterdir()) == []  # and the probe leaves nothing
    monkeypatch.setattr(dask_recipe, "names_fold_case", lambda folder: folds)
    out = tmp_path / "out"
    items = [("Song.mid", song(1)), ("song.kar", song(2)), ("DIR/a.mid", song(3)), ("dir/A.mid", song(4))]
    counts = dask_recipe.convert_bag(items, str(out), client)
    records = dask_recipe.read_manifest(str(out / "manifest.jsonl"))
    if folds:
        assert (counts.converted, counts.failed) == (2, 2)
        assert records["song.kar"]["message"] == (
            "zelk: cannot open output song.zlk: is the score of Song.mid; song.kar is not converted\n")
        assert records["dir/A.mid"]["status"] == "failed"
    else:
        assert (counts.converted, counts.failed) == (4, 0)


@pytest.fixture
def fat_folder(tmp_path):  # type: ignore[no-untyped-def]
    """A FAT file system of 16 MB mounted by fusefat for the test's life (skipped where that cannot be)."""
    image, mount = tmp_path / "fat.img", tmp_path / "fat"
    mount.mkdir()
    made = subprocess.run(["sh", "-c", 'command -v fusefat && command -v mkfs.vfat && command -v fusermount && '
                           'test -w /dev/fuse && truncate -s 16M "$1" && mkfs.vfat "$1" && fusefat -o rw+ "$1" "$2" && '
                           'mountpoint -q "$2"', "sh", str(image), str(mount)], capture_output=True, text=True,
                          env=dict(os.environ, PATH="/usr/sbin:/usr/bin:/sbin:/bin"))
    if made.returncode != 0:
        pytest.skip(f"no FAT file system through fusefat here: {made.stdout + made.stderr}")
    try:
        yield mount
    finally:
        subprocess.run(["fusermount", "-u", "-z", str(mount)], capture_output=True)


def test_on_a_fat_folder_names_in_two_cases_share_a_score(client, fat_folder) -> None:  # type: ignore[no-untyped-def]
    assert dask_recipe.names_fold_case(str(fat_folder))
    out = fat_folder / "out"
    counts = dask_recipe.convert_bag([("Song.mid", song(1)), ("song.kar", song(2))], str(out), client)
    assert (counts.converted, counts.failed) == (1, 1)
    assert [p.name for p in out.iterdir() if p.suffix.lower() == ".zlk"] == ["Song.zlk"]
    assert (out / "Song.zlk").read_bytes() == zelk.convert(song(1))


def test_two_files_of_one_name_given_on_the_command_line(tmp_path) -> None:  # type: ignore[no-untyped-def]
    for folder, n in [("a", 1), ("b", 2)]:
        (tmp_path / folder).mkdir()
        (tmp_path / folder / "song.mid").write_bytes(song(n))
    run = run_recipe(["--out", "out", "a/song.mid", "b/song.mid"], tmp_path)
    assert run.stdout == "2 files: 1 converted, 1 failed, 0 done before, 0 lost\n", run.stderr
    records = dask_recipe.read_manifest(str(tmp_path / "out" / "manifest.jsonl"))
    first, later = str(tmp_path / "a" / "song.mid"), str(tmp_path / "b" / "song.mid")
    assert sorted(records) == sorted(["song.mid", later]) and records["song.mid"]["status"] == "ok"
    assert records[later]["message"] == f"zelk: cannot open output song.zlk: is the score of {first}; {later} is not converted\n"
    assert (tmp_path / "out" / "song.zlk").read_bytes() == zelk.convert(song(1), name="song.mid")
    run = run_recipe(["--out", "out", "a/song.mid", "b/song.mid"], tmp_path)
    assert run.stdout == "2 files: 0 converted, 0 failed, 2 done before, 0 lost\n", run.stderr


def test_a_mistyped_switch_is_refused_before_anything_runs(client, tmp_path) -> None:  # type: ignore[no-untyped-def]
    with pytest.raises(TypeError, match="'longform'"):
        dask_recipe.convert_bag([("a.mid", song(1))], str(tmp_path / "out"), client, longform=True)
    with pytest.raises(ValueError, match="max_score"):
        dask_recipe.convert_bag([("a.mid", song(1))], str(tmp_path / "out"), client, max_score="1X")
    assert not (tmp_path / "out").exists()


def test_the_inputs_are_taken_a_few_parts_at_a_time(client, tmp_path) -> None:  # type: ignore[no-untyped-def]
    counts = dask_recipe.Counts()
    most_ahead = 0
    threads = sum(client.nthreads().values())

    def items():  # type: ignore[no-untyped-def]
        nonlocal most_ahead
        for n in range(120):
            most_ahead = max(most_ahead, n - counts.converted - counts.failed)
            yield f"s{n}.mid", song(n)

    dask_recipe.convert_bag(items(), str(tmp_path / "out"), client, partition_size=3, counts=counts)
    assert counts.converted == 120
    assert most_ahead <= (2 * threads + 3) * 3


def run_recipe(args: list[str], cwd: pathlib.Path) -> subprocess.CompletedProcess[str]:
    return subprocess.run([sys.executable, "-m", "zelk.dask_recipe", "--workers", "1", *args], cwd=cwd,
                          capture_output=True, text=True, timeout=300)


def test_a_dataset_from_a_folder_and_tar_files_with_sizes(tmp_path) -> None:  # type: ignore[no-untyped-def]
    folder = tmp_path / "songs"
    folder.mkdir()
    for n in range(4):
        (folder / f"f{n}.mid").write_bytes(song(n))
    for suffix, mode in [(".tar", "w"), (".tar.gz", "w:gz")]:
        with tarfile.open(tmp_path / f"more{suffix}", mode) as tar:
            for n in range(4, 7):
                data = song(n + (10 if "gz" in suffix else 0))
                member = tarfile.TarInfo(f"in/t{n}{suffix.replace('.', '_')}.mid")
                member.size = len(data)
                tar.addfile(member, io.BytesIO(data))
    args = ["--max-score", "1M", "--jsonl", "data.jsonl", "--parquet", "data.parquet", "--out", "out", "songs",
            "more.tar", "more.tar.gz"]
    run = run_recipe(args, tmp_path)
    assert run.returncode == 0, run.stderr
    assert run.stdout == "10 files: 10 converted, 0 failed, 0 done before, 0 lost\n"
    try:
        import pyarrow  # noqa: F401
    except ImportError:
        assert "--parquet data.parquet skipped: pyarrow is not installed" in run.stderr
    else:
        assert (tmp_path / "data.parquet").is_file()
    rows = [json.loads(line) for line in (tmp_path / "data.jsonl").read_text().splitlines()]
    assert sorted(r["name"] for r in rows) == sorted([f"f{n}.mid" for n in range(4)] + [
        f"in/t{n}_tar.mid" for n in range(4, 7)] + [f"in/t{n}_tar_gz.mid" for n in range(4, 7)])
    for row in rows:
        n = int(row["name"][4] if row["name"].startswith("in/") else row["name"][1])
        data = song(n + (10 if "_gz" in row["name"] else 0))
        facts = zelk.info(data)
        assert row["score"] == zelk.decode(zelk.convert(data, name=row["name"], max_score="1M"))
        assert (row["status"], row["title"], row["ticks"], row["format"]) == ("ok", facts.title, facts.ticks, 1)
    # The command line's sizes, and what it refuses.
    run = run_recipe(["--max-score", "1K", "--out", "small", "songs"], tmp_path)
    assert run.stdout == "4 files: 0 converted, 4 failed, 0 done before, 0 lost\n", run.stderr
    records = dask_recipe.read_manifest(str(tmp_path / "small" / "manifest.jsonl"))
    assert {r["key"] for r in records.values()} == {"MSG_ZELK_C_ERR_SCORELIMIT"}
    run = run_recipe(["--max-score", "1X", "--out", "never", "songs"], tmp_path)
    assert run.returncode == 2 and "max_score" in run.stderr and not (tmp_path / "never").exists()


def test_ctrl_c_ends_with_the_summary_and_the_next_run_finishes(tmp_path) -> None:  # type: ignore[no-untyped-def]
    folder = tmp_path / "songs"
    folder.mkdir()
    for n in range(10):
        (folder / f"a{n}.mid").write_bytes(song(n))
    # A named pipe that nobody writes: the run waits there until it is stopped.
    os.mkfifo(folder / "m.mid")
    (folder / "z.mid").write_bytes(song(20))
    process = subprocess.Popen([sys.executable, "-m", "zelk.dask_recipe", "--workers", "1", "--partition-size", "1",
                                "--out", "out", "songs"], cwd=tmp_path, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               text=True, start_new_session=True)
    manifest = tmp_path / "out" / "manifest.jsonl"
    try:
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline and (not manifest.exists() or manifest.read_text().count("\n") < 10):
            time.sleep(0.05)
        os.killpg(process.pid, signal.SIGINT)  # as a terminal sends it: to the whole group
        out, err = process.communicate(timeout=120)
    finally:
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
    assert process.returncode == 130, err
    assert out == "12 files: 10 converted, 0 failed, 0 done before, 2 lost, stopped\n", err
    assert "Traceback" not in err and len(err.splitlines()) < 8, err
    (folder / "m.mid").unlink()
    (folder / "m.mid").write_bytes(song(30))
    run = run_recipe(["--out", "out", "songs"], tmp_path)
    assert run.stdout == "12 files: 2 converted, 0 failed, 10 done before, 0 lost\n", run.stderr
    assert (tmp_path / "out" / "m.zlk").read_bytes() == zelk.convert(song(30))
    assert list(tmp_path.rglob("*.part")) == []


FAKE_ARROW = {
    "__init__.py": '''
class Table:
    def __init__(self, rows):
        self.rows, self.schema = rows, sorted(rows[0])

    @classmethod
    def from_pylist(cls, rows):
        return cls(rows)
''',
    "parquet.py": '''
import json


class ParquetWriter:
    def __init__(self, path, schema):
        self.file, self.schema = open(path, "w"), schema

    def write_table(self, table):
        assert table.schema == self.schema
        for row in table.rows:
            self.file.write(json.dumps(row) + "\\n")

    def close(self):
        self.file.close()
''',
}


def test_parquet_through_pyarrows_calls(tmp_path) -> None:  # type: ignore[no-untyped-def]
    # Debian has no pyarrow: a stand-in with the calls the writer makes (Table.from_pylist, ParquetWriter's
    # write_table and close) shows that every record reaches it, in batches of one schema.
    (tmp_path / "arrow" / "pyarrow").mkdir(parents=True)
    for name, text in FAKE_ARROW.items():
        (tmp_path / "arrow" / "pyarrow" / name).write_text(text)
    (tmp_path / "songs").mkdir()
    for n in range(5):
        (tmp_path / "songs" / f"s{n}.mid").write_bytes(song(n) if n else b"text")
    env = dict(os.environ, PYTHONPATH=str(tmp_path / "arrow"))
    run = subprocess.run([sys.executable, "-m", "zelk.dask_recipe", "--workers", "1", "--parquet", "data.parquet",
                          "--out", "out", "songs"], cwd=tmp_path, capture_output=True, text=True, timeout=300, env=env)
    assert run.stdout == "5 files: 4 converted, 1 failed, 0 done before, 0 lost\n", run.stderr
    assert "skipped" not in run.stderr
    rows = {r["name"]: r for r in map(json.loads, (tmp_path / "data.parquet").read_text().splitlines())}
    assert sorted(rows) == [f"s{n}.mid" for n in range(5)]
    assert rows["s0.mid"]["status"] == "failed" and rows["s0.mid"]["score"] is None
    assert rows["s1.mid"]["score"] == zelk.decode(zelk.convert(song(1), name="s1.mid"))
