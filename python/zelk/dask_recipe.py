"""A collection converted on a Dask cluster, with a manifest to resume from.

A bag of inputs, each a pair (name, data) where data is the MIDI file's bytes
or the path a worker reads it from, is mapped through zelk.convert on the
cluster's workers. The scores come back to this process, which writes each
under the output folder (the input's name with ".zlk" for its extension) and
adds one line to the manifest for every input, as soon as its partition is
done:

    {"name": "a/song.mid", "bytes": 5210, "status": "ok", "key": "", "message": "", "score": "a/song.zlk"}
    {"name": "notes.mid", "bytes": 12, "status": "failed", "key": "MSG_ZELK_C_ERR_OTHER",
     "message": "zelk: notes.mid: not a Standard MIDI File\\n", "score": ""}

A run started again with the same manifest skips every input the manifest
lists as converted (whose score is there) or as failed (a file's own failure:
it would fail the same way again), so a run that was stopped, or lost its
workers, is resumed by running it again. Inputs whose partition was lost have
no line, and are converted by the next run.

The same code runs on a LocalCluster and on a cluster of `dask scheduler` and
`dask worker` processes on other machines; the workers need zelk installed,
and, for inputs given as paths, the files under the same names.

    python3 -m zelk.dask_recipe --out scores songs/               # a LocalCluster
    python3 -m zelk.dask_recipe --scheduler tcp://host:8786 --out scores songs/
"""

from __future__ import annotations

import argparse
import contextlib
import json
import os
import sys
from collections.abc import Iterable, Iterator
from dataclasses import dataclass
from typing import Any, Optional, TypedDict, Union

import zelk

Item = tuple[str, Union[bytes, str]]
"""An input: its name (the manifest's key, and the score's name), and its bytes or a path."""

MIDI_EXTENSIONS = (".mid", ".midi", ".kar", ".rmi")


class Record(TypedDict):
    name: str
    bytes: int
    status: str  # "ok" or "failed"
    key: str  # the failure's catalog key; "" when ok
    message: str  # the command line's message; "" when ok
    score: str  # the score's name under the output folder; "" when failed


@dataclass
class Counts:
    converted: int = 0
    failed: int = 0
    skipped: int = 0  # done by an earlier run
    lost: int = 0  # in a partition that did not come back (the next run does them)


def score_name(name: str) -> str:
    """The score's name for the input `name`: its extension (if any) replaced by ".zlk"."""
    head, last = os.path.split(name)
    stem = last.rsplit(".", 1)[0] if "." in last else last
    return os.path.join(head, stem + ".zlk")


def midi_files(folder: str) -> Iterator[Item]:
    """The MIDI files under `folder` (by extension, in name order), named relative to it."""
    for top, dirs, files in os.walk(folder):
        dirs.sort()
        for file in sorted(files):
            if file.lower().endswith(MIDI_EXTENSIONS):
                path = os.path.join(top, file)
                yield os.path.relpath(path, folder), os.path.abspath(path)


def convert_item(item: Item, switches: dict[str, Any]) -> tuple[Record, bytes]:
    """On a worker: one input's record and score (b"" when it failed)."""
    name, data = item
    record: Record = {"name": name, "bytes": 0, "status": "ok", "key": "", "message": "", "score": ""}
    try:
        if isinstance(data, str):
            with open(data, "rb") as file:
                data = file.read()
        record["bytes"] = len(data)
        score = zelk.convert(data, name=name, **switches)
    except zelk.Error as error:
        record["status"], record["key"], record["message"] = "failed", error.key, error.message
        return record, b""
    except OSError as error:
        record["status"], record["key"] = "failed", "MSG_ZELK_C_ERR_INFILEOPEN"
        record["message"] = f"zelk: cannot open input {name}: {error.strerror}\n"
        return record, b""
    record["score"] = score_name(name)
    return record, score


def read_manifest(path: str) -> dict[str, Record]:
    """The manifest's records by name (the latest line of a name wins); a line cut short by a stop is left out."""
    records: dict[str, Record] = {}
    if not os.path.exists(path):
        return records
    with open(path, encoding="utf-8", errors="surrogateescape") as file:
        for line in file:
            try:
                record = json.loads(line)
            except json.JSONDecodeError:
                continue
            records[record["name"]] = record
    return records


def done_names(manifest: dict[str, Record], out_dir: str) -> set[str]:
    """The inputs an earlier run finished: converted (the score is there) or failed."""
    return {
        name
        for name, record in manifest.items()
        if record["status"] == "failed" or os.path.exists(os.path.join(out_dir, record["score"]))
    }


def cut_torn_line(path: str) -> None:
    """A line the last run did not finish (it stopped while writing) is cut off, so that the next line starts afresh."""
    if not os.path.exists(path):
        return
    with open(path, "rb+") as file:
        data = file.read()
        if data and not data.endswith(b"\n"):
            file.truncate(data.rfind(b"\n") + 1)


def write_score(out_dir: str, name: str, score: bytes) -> None:
    """The score put in place whole: written under a temporary name, then renamed."""
    path = os.path.join(out_dir, name)
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    temporary = path + ".part"
    with open(temporary, "wb") as file:
        file.write(score)
    os.replace(temporary, path)


def convert_bag(
    items: Iterable[Item],
    out_dir: str,
    client: Any,
    *,
    manifest: Optional[str] = None,
    partition_size: int = 32,
    **switches: Any,
) -> Counts:
    """Converts `items` on the cluster of `client` (a distributed.Client); returns the counts.

    `switches` are zelk.convert's (direct, long_form, mode, verbose, trace, max_score).
    """
    from dask.bag.core import from_sequence
    from distributed import as_completed

    manifest = manifest or os.path.join(out_dir, "manifest.jsonl")
    os.makedirs(out_dir, exist_ok=True)
    counts = Counts()
    done = done_names(read_manifest(manifest), out_dir)
    todo = []
    for item in items:
        if item[0] in done:
            counts.skipped += 1
        else:
            todo.append(item)
    if not todo:
        return counts
    cut_torn_line(manifest)
    bag = from_sequence(todo, partition_size=partition_size).map(convert_item, switches)  # type: ignore[no-untyped-call]
    partitions = bag.to_delayed()
    sizes = [len(p) for p in _chunks(todo, partition_size)]
    futures = client.compute(partitions)
    size_of = {future.key: size for future, size in zip(futures, sizes)}
    with open(manifest, "a", encoding="utf-8", errors="surrogateescape") as lines:
        for future in as_completed(futures):  # type: ignore[no-untyped-call]
            try:
                results = future.result()
            except Exception:
                counts.lost += size_of[future.key]
                continue
            finally:
                future.release()
            for record, score in results:
                if record["status"] == "ok":
                    write_score(out_dir, record["score"], score)
                    counts.converted += 1
                else:
                    counts.failed += 1
                lines.write(json.dumps(record, ensure_ascii=False) + "\n")
            lines.flush()
    return counts


def _chunks(items: list[Item], size: int) -> Iterator[list[Item]]:
    for start in range(0, len(items), size):
        yield items[start : start + size]


@contextlib.contextmanager
def cluster_client(scheduler: Optional[str] = None, workers: Optional[int] = None) -> Iterator[Any]:
    """A distributed.Client of the scheduler at `scheduler`, or of a LocalCluster of `workers` processes."""
    # distributed's own functions carry no types.
    from distributed import Client, LocalCluster

    cluster = None
    if scheduler:
        client = Client(scheduler)  # type: ignore[no-untyped-call]
    else:
        cluster = LocalCluster(  # type: ignore[no-untyped-call]
            n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=None)
        client = Client(cluster)  # type: ignore[no-untyped-call]
    try:
        yield client
    finally:
        client.close()  # type: ignore[no-untyped-call]
        if cluster is not None:
            cluster.close()  # type: ignore[no-untyped-call]


def main(argv: Optional[list[str]] = None) -> int:
    parser = argparse.ArgumentParser(prog="python3 -m zelk.dask_recipe", description=__doc__.split("\n")[0])
    parser.add_argument("inputs", nargs="+", help="MIDI files, and folders to convert the MIDI files of")
    parser.add_argument("--out", required=True, help="the folder of the scores (and of the manifest)")
    parser.add_argument("--manifest", help="the manifest (default: OUT/manifest.jsonl)")
    parser.add_argument("--scheduler", help="the address of a running scheduler (default: a LocalCluster)")
    parser.add_argument("--workers", type=int, help="worker processes of the LocalCluster")
    parser.add_argument("--partition-size", type=int, default=32, help="inputs per task")
    parser.add_argument("-D", dest="direct", action="store_true")
    parser.add_argument("-W", dest="long_form", action="store_true")
    parser.add_argument("-M", dest="mode", type=int, default=3)
    parser.add_argument("-V", dest="verbose", action="store_true")
    parser.add_argument("--trace", "-$", dest="trace", action="store_true")
    parser.add_argument("--max-score", type=int, help="bytes")
    args = parser.parse_args(argv)

    items: list[Item] = []
    for given in args.inputs:
        if os.path.isdir(given):
            items.extend(midi_files(given))
        else:
            items.append((os.path.basename(given), os.path.abspath(given)))
    switches = dict(direct=args.direct, long_form=args.long_form, mode=args.mode, verbose=args.verbose,
                    trace=args.trace, max_score=args.max_score)
    with cluster_client(args.scheduler, args.workers) as client:
        counts = convert_bag(items, args.out, client, manifest=args.manifest, partition_size=args.partition_size,
                             **switches)
    print(f"{len(items)} file{'' if len(items) == 1 else 's'}: {counts.converted} converted, {counts.failed} failed, "
          f"{counts.skipped} done before, {counts.lost} lost")
    return 1 if counts.failed or counts.lost else 0


if __name__ == "__main__":
    sys.exit(main())
