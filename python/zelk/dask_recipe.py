"""A collection converted on a Dask cluster, with a manifest to resume from.

Each input is a pair (name, data): data is the MIDI file's bytes, the path a
worker reads it from, or a member of an uncompressed tar file, which a worker
reads from the archive (dask_recipe.midi_files and dask_recipe.tar_members
give those of a folder and of a tar file). The inputs are handed to the
cluster's workers a few parts at a time, never all at once, and converted
there by zelk.convert; the scores come back to this process, which writes
each under the output folder (the input's name with ".zlk" for its
extension) and adds one line to the manifest for every input, as soon as its
part is done:

    {"name": "a/song.mid", "bytes": 5210, "status": "ok", "key": "", "message": "", "score": "a/song.zlk"}
    {"name": "notes.mid", "bytes": 12, "status": "failed", "key": "MSG_ZELK_C_ERR_OTHER",
     "message": "zelk: notes.mid: not a Standard MIDI File\\n", "score": ""}

Names follow the command line's rules: two inputs whose scores would have one
name ("a.mid" and "a.kar"; "A.mid" and "a.mid" too where the output folder
takes names that differ in case alone for one) give the first its score and
refuse the later one, naming the first, as `zelk` refuses it; a name that would put its score
outside the output folder (absolute, a drive, a ".." part, a NUL, a folder
that is a link out of it) is refused. A refusal is a failed line of the
manifest, with its message.

A run started again with the same manifest skips every input the manifest
lists as converted (whose score is there) or as failed (a file's own failure:
it would fail the same way again), so a run that was stopped, or lost its
workers, is resumed by running it again. Inputs whose part was lost have no
line, and are converted by the next run. Ctrl-C ends the run with its
summary (exit status 130).

--jsonl FILE (and --parquet FILE, where pyarrow is installed) also writes a
dataset of every input: its name, status and message, the song's facts of
zelk.info, and the score as text (zelk.decode).

The same code runs on a LocalCluster and on a cluster of `dask scheduler` and
`dask worker` processes on other machines; the workers need zelk installed,
and, for inputs given as paths or tar members, the files under the same names.

    python3 -m zelk.dask_recipe --out scores songs/               # a LocalCluster
    python3 -m zelk.dask_recipe --scheduler tcp://host:8786 --out scores songs/ more.tar
"""

from __future__ import annotations

import argparse
import contextlib
import importlib
import json
import os
import sys
import tarfile
from dataclasses import dataclass
from typing import Any, Dict, Iterable, Iterator, List, Optional, Set, Tuple, TypedDict, Union

import zelk
from zelk import _api, _zelk


@dataclass(frozen=True)
class TarMember:
    """A file inside an uncompressed tar file, read by the worker: `size` bytes at `offset` of `archive`."""

    archive: str
    offset: int
    size: int

    def read(self) -> bytes:
        with open(self.archive, "rb") as file:
            file.seek(self.offset)
            return file.read(self.size)


Data = Union[bytes, str, TarMember]
Item = Tuple[str, Data]
"""An input: its name (the manifest's key, and the score's name), and its bytes, a path, or a tar member."""

MIDI_EXTENSIONS = (".mid", ".midi", ".kar", ".rmi")
TAR_EXTENSIONS = (".tar", ".tar.gz", ".tgz", ".tar.bz2", ".tar.xz")


class Record(TypedDict):
    name: str
    bytes: int
    status: str  # "ok" or "failed"
    key: str  # the failure's catalog key; "" when ok (and for a name refused by the recipe)
    message: str  # the command line's message; "" when ok
    score: str  # the score's name under the output folder; "" when failed


@dataclass
class Counts:
    converted: int = 0
    failed: int = 0  # refused names included
    skipped: int = 0  # done by an earlier run
    lost: int = 0  # in a part that did not come back (the next run does them)
    stopped: bool = False  # ended by Ctrl-C

    def summary(self, total: int) -> str:
        line = (f"{total} file{'' if total == 1 else 's'}: {self.converted} converted, {self.failed} failed, "
                f"{self.skipped} done before, {self.lost} lost")
        return line + (", stopped" if self.stopped else "")


def score_name(name: str) -> str:
    """The score's name for the input `name`: its extension (if any) replaced by ".zlk"."""
    head, last = os.path.split(name)
    stem = last.rsplit(".", 1)[0] if "." in last else last
    return os.path.join(head, stem + ".zlk")


def unsafe_name(name: str) -> Optional[str]:
    """Why the score of `name` could leave the output folder, or None when it cannot."""
    if "\0" in name:
        return "the name holds a NUL"
    if name.startswith(("/", "\\")):
        return "the name is absolute"
    if len(name) >= 2 and name[1] == ":" and name[0].isalpha():
        return "the name begins with a drive"
    parts = name.replace("\\", "/").split("/")
    if ".." in parts:
        return 'the name holds a ".." part'
    if not name or all(part in ("", ".") for part in parts):
        return "the name is empty"
    return None


def names_fold_case(folder: str) -> bool:
    """Whether `folder` takes names that differ in case alone for one file (FAT, exFAT, a case-insensitive
    APFS or NTFS): asked of the folder itself, with a file of its own made and removed."""
    probe = os.path.join(folder, f".zelk-case-{os.getpid()}-aB")
    try:
        descriptor = os.open(probe, os.O_CREAT | os.O_EXCL | os.O_WRONLY, 0o600)
    except OSError:
        return False
    os.close(descriptor)
    try:
        return os.path.exists(os.path.join(folder, f".zelk-case-{os.getpid()}-Ab"))
    finally:
        os.unlink(probe)


def _ascii_lower(name: str) -> str:
    return name.translate(_LOWER)


_LOWER = str.maketrans("ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz")


def midi_files(folder: str) -> Iterator[Item]:
    """The MIDI files under `folder` (by extension, in name order), named relative to it."""
    for top, dirs, files in os.walk(folder):
        dirs.sort()
        for file in sorted(files):
            if file.lower().endswith(MIDI_EXTENSIONS):
                path = os.path.join(top, file)
                yield os.path.relpath(path, folder), os.path.abspath(path)


def tar_members(archive: str) -> Iterator[Item]:
    """The MIDI files in the tar file `archive` (by extension, in the archive's order), named as the archive names
    them. In an uncompressed archive a worker reads each from the archive; a compressed one is read here, a
    member at a time, and its bytes handed on."""
    path = os.path.abspath(archive)
    try:
        tar = tarfile.open(path, "r:")
        compressed = False
    except tarfile.ReadError:
        tar = tarfile.open(path, "r:*")
        compressed = True
    with tar:
        for member in tar:
            if not member.isfile() or not member.name.lower().endswith(MIDI_EXTENSIONS):
                continue
            if compressed:
                file = tar.extractfile(member)
                yield member.name, file.read() if file is not None else b""
            else:
                yield member.name, TarMember(path, member.offset_data, member.size)


def inputs_of(given: Iterable[str]) -> Iterator[Item]:
    """The items of the command line's names: a folder's MIDI files, a tar file's, or a file."""
    for name in given:
        if os.path.isdir(name):
            yield from midi_files(name)
        elif name.lower().endswith(TAR_EXTENSIONS):
            yield from tar_members(name)
        else:
            yield os.path.basename(name), os.path.abspath(name)


Facts = Dict[str, Any]

SWITCHES: Dict[str, Any] = {"direct": False, "long_form": False, "mode": 3, "verbose": False, "trace": False,
                            "max_score": None}
"""zelk.convert's switches, with their defaults."""


def convert_item(item: Item, switches: Dict[str, Any], facts: bool = False) -> Tuple[Record, bytes, Optional[Facts]]:
    """On a worker: one input's record, score (b"" when it failed) and, when asked, zelk.info's facts."""
    name, data = item
    record: Record = {"name": name, "bytes": 0, "status": "ok", "key": "", "message": "", "score": ""}
    song: Optional[Facts] = None
    try:
        if isinstance(data, str):
            with open(data, "rb") as file:
                data = file.read()
        elif isinstance(data, TarMember):
            data = data.read()
        record["bytes"] = len(data)
        if facts:
            try:
                song = zelk.info(data)._asdict()
            except zelk.Error:
                song = None
        score = zelk.convert(data, name=name, **switches)
    except zelk.Error as error:
        record["status"], record["key"], record["message"] = "failed", error.key, error.message
        return record, b"", song
    except OSError as error:
        record["status"], record["key"] = "failed", "MSG_ZELK_C_ERR_INFILEOPEN"
        record["message"] = f"zelk: cannot open input {name}: {error.strerror}\n"
        return record, b"", song
    record["score"] = os.path.normpath(score_name(name))
    return record, score, song


def convert_part(items: List[Item], switches: Dict[str, Any],
                 facts: bool = False) -> List[Tuple[Record, bytes, Optional[Facts]]]:
    """On a worker: a part's inputs, one after another."""
    return [convert_item(item, switches, facts) for item in items]


def read_manifest(path: str) -> Dict[str, Record]:
    """The manifest's records by name (the latest line of a name wins); a line cut short by a stop is left out."""
    records: Dict[str, Record] = {}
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


def done_names(manifest: Dict[str, Record], out_dir: str) -> Set[str]:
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
    """The score put in place whole: written under a temporary name, then renamed. `name` is a safe name (no
    part leaves `out_dir`); a folder on the way that is a link out of `out_dir` is refused (OSError)."""
    path = os.path.join(out_dir, name)
    folder = os.path.dirname(path) or "."
    os.makedirs(folder, exist_ok=True)
    top = os.path.realpath(out_dir)
    if os.path.commonpath([top, os.path.realpath(folder)]) != top:
        raise OSError(f"{os.path.dirname(name)} is a link out of the output folder")
    temporary = f"{path}.{os.getpid()}.part"
    with open(temporary, "wb") as file:
        file.write(score)
    os.replace(temporary, path)


def _refusal(name: str, message: str, key: str = "") -> Record:
    return {"name": name, "bytes": 0, "status": "failed", "key": key, "message": message, "score": ""}


def _taken(name: str, first: str, later: str) -> Record:
    """The command line's refusal of a later input (shown as `later`, and its record's name) whose score, that of
    `name`, is an earlier one's (shown as `first`)."""
    score = os.path.normpath(score_name(name))

    def raw(text: str) -> bytes:
        return text.encode("utf-8", "surrogateescape")

    reason = _zelk._text(b"MSG_ZELK_C_OPENOUTFILE_TAKEN", (raw(first), raw(later)))
    message = _zelk._message(b"MSG_ZELK_C_ERR_OUTFILEOPEN", (raw(score), raw(reason)))
    return _refusal(later, message, "MSG_ZELK_C_ERR_OUTFILEOPEN")


def _source(name: str, data: Data, place: int) -> str:
    """How an input is shown where its name alone does not tell it from another of the same name: its path, its
    archive and member, or its place among the items."""
    if isinstance(data, str):
        return data
    if isinstance(data, TarMember):
        return f"{data.archive}:{name}"
    return f"{name} (input {place + 1})"


class DatasetWriter:
    """The dataset of a run: one record per input (name, status, key, message, the facts of zelk.info, and the
    score as text by zelk.decode), as JSON lines and, where pyarrow is installed, as Parquet."""

    COLUMNS = ("name", "status", "key", "message", "format", "tracks", "division", "ticks", "seconds", "tempos",
               "title", "copyright", "score")

    def __init__(self, jsonl: Optional[str] = None, parquet: Optional[str] = None) -> None:
        self._jsonl = open(jsonl, "a", encoding="utf-8", errors="surrogateescape") if jsonl else None
        self._parquet: Any = None
        self._arrow: Any = None
        self._arrow_parquet: Any = None
        self._rows: List[Dict[str, Any]] = []
        self.parquet_skipped = False
        if parquet:
            try:
                self._arrow = importlib.import_module("pyarrow")
                self._arrow_parquet = importlib.import_module("pyarrow.parquet")
            except ImportError:
                self.parquet_skipped = True
            else:
                self._parquet_path = parquet

    def add(self, record: Record, score: bytes, song: Optional[Facts]) -> None:
        row: Dict[str, Any] = {column: None for column in self.COLUMNS}
        row.update({k: record[k] for k in ("name", "status", "key", "message")})  # type: ignore[literal-required]
        if song is not None:
            row.update({k: song[k] for k in ("format", "tracks", "division", "ticks", "seconds", "tempos", "title",
                                            "copyright")})
        row["score"] = zelk.decode(score) if record["status"] == "ok" else None
        if self._jsonl is not None:
            self._jsonl.write(json.dumps(row, ensure_ascii=False) + "\n")
        if hasattr(self, "_parquet_path"):
            self._rows.append(row)
            if len(self._rows) >= 1024:
                self._flush_parquet()

    def _flush_parquet(self) -> None:
        if not self._rows:
            return
        table = self._arrow.Table.from_pylist(self._rows)
        if self._parquet is None:
            self._parquet = self._arrow_parquet.ParquetWriter(self._parquet_path, table.schema)
        self._parquet.write_table(table)
        self._rows = []

    def flush(self) -> None:
        if self._jsonl is not None:
            self._jsonl.flush()

    def close(self) -> None:
        if self._jsonl is not None:
            self._jsonl.close()
        if hasattr(self, "_parquet_path"):
            self._flush_parquet()
            if self._parquet is not None:
                self._parquet.close()


def convert_bag(
    items: Iterable[Item],
    out_dir: str,
    client: Any,
    *,
    manifest: Optional[str] = None,
    partition_size: int = 32,
    dataset: Optional[DatasetWriter] = None,
    counts: Optional[Counts] = None,
    **switches: Any,
) -> Counts:
    """Converts `items` on the cluster of `client` (a distributed.Client); returns the counts.

    `switches` are zelk.convert's (direct, long_form, mode, verbose, trace, max_score, which takes the command
    line's sizes, "1M"). The items are taken as parts are handed out, at most a few per worker thread ahead, so
    that a collection given as bytes is never all in memory. `dataset` (a DatasetWriter) also takes every input's
    record. `counts`, when given, is filled in as the run goes (what a caller reads after a Ctrl-C).
    """
    from distributed import as_completed

    unknown = sorted(set(switches) - set(SWITCHES))
    if unknown:
        raise TypeError(f"convert_bag() got an unexpected keyword argument {unknown[0]!r}")
    _api._switches(**{**SWITCHES, **switches})
    manifest = manifest or os.path.join(out_dir, "manifest.jsonl")
    os.makedirs(out_dir, exist_ok=True)
    tally = counts if counts is not None else Counts()
    done = done_names(read_manifest(manifest), out_dir)
    cut_torn_line(manifest)
    threads = max(1, sum(client.nthreads().values()))
    window = 2 * threads + 2
    facts = dataset is not None
    # score name (in one case where the folder folds case) -> the input that has it, and its data
    claimed: Dict[str, Tuple[str, Data]] = {}
    fold = names_fold_case(out_dir)
    pending = as_completed()  # type: ignore[no-untyped-call]
    in_flight = 0
    sizes: Dict[str, int] = {}

    with open(manifest, "a", encoding="utf-8", errors="surrogateescape") as lines:

        def note(record: Record, score: bytes, song: Optional[Facts]) -> None:
            if record["status"] == "ok":
                try:
                    write_score(out_dir, record["score"], score)
                except OSError as error:
                    reason = error.strerror or str(error)
                    record = _refusal(record["name"], f"zelk: cannot open output {record['score']}: {reason}\n",
                                      "MSG_ZELK_C_ERR_OUTFILEOPEN")
            if record["status"] == "ok":
                tally.converted += 1
            else:
                tally.failed += 1
            lines.write(json.dumps(record, ensure_ascii=False) + "\n")
            if dataset is not None:
                dataset.add(record, score, song)

        def collect(future: Any) -> None:
            try:
                results = future.result()
            except Exception:
                tally.lost += sizes.pop(future.key)
                return
            finally:
                flying.pop(future.key, None)
                future.release()
            sizes.pop(future.key, None)
            for record, score, song in results:
                note(record, score, song)
            lines.flush()
            if dataset is not None:
                dataset.flush()

        flying: Dict[str, Any] = {}  # the parts handed out, by key

        def submit(part: List[Item]) -> None:
            future = client.submit(convert_part, part, switches, facts, pure=False)
            sizes[future.key] = len(part)
            flying[future.key] = future
            pending.add(future)  # type: ignore[no-untyped-call]

        part: List[Item] = []
        try:
            for place, (name, data) in enumerate(items):
                why = unsafe_name(name)
                score = os.path.normpath(score_name(name)) if why is None else ""
                if fold:
                    score = _ascii_lower(score)
                if why is None and score in claimed:
                    first, first_data = claimed[score]
                    if first != name:
                        refused = _taken(name, first, name)
                    else:
                        # The same name twice (files of two folders named on the command line): the later
                        # one's record is named as its source, so that the earlier keeps its own.
                        refused = _taken(name, _source(first, first_data, -1) if isinstance(
                            first_data, (str, TarMember)) else first, _source(name, data, place))
                    if refused["name"] not in done:
                        note(refused, b"", None)
                    else:
                        tally.skipped += 1
                    continue
                if why is None:
                    claimed[score] = (name, data)
                if name in done:
                    tally.skipped += 1
                    continue
                if why is not None:
                    shown = name.replace("\0", "\\0")
                    note(_refusal(name, f"zelk: {shown}: not converted: {why}, and its score would be outside the "
                                        f"output folder\n"), b"", None)
                    continue
                part.append((name, data))
                if len(part) < partition_size:
                    continue
                submit(part)
                in_flight += 1
                part = []
                while in_flight >= window:
                    collect(next(pending))
                    in_flight -= 1
            if part:
                submit(part)
            for future in pending:
                collect(future)
        except KeyboardInterrupt:
            tally.stopped = True
            tally.lost += sum(sizes.values())
            with contextlib.suppress(Exception):
                client.cancel(list(flying.values()))
            raise
    return tally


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


def main(argv: Optional[List[str]] = None) -> int:
    parser = argparse.ArgumentParser(prog="python3 -m zelk.dask_recipe", description=(__doc__ or "").split("\n")[0])
    parser.add_argument("inputs", nargs="+", help="MIDI files, folders and tar files to convert the MIDI files of")
    parser.add_argument("--out", required=True, help="the folder of the scores (and of the manifest)")
    parser.add_argument("--manifest", help="the manifest (default: OUT/manifest.jsonl)")
    parser.add_argument("--jsonl", help="also write the dataset (names, facts, scores as text) as JSON lines here")
    parser.add_argument("--parquet", help="the same as Parquet, where pyarrow is installed")
    parser.add_argument("--scheduler", help="the address of a running scheduler (default: a LocalCluster)")
    parser.add_argument("--workers", type=int, help="worker processes of the LocalCluster")
    parser.add_argument("--partition-size", type=int, default=32, help="inputs per task")
    parser.add_argument("-D", dest="direct", action="store_true")
    parser.add_argument("-W", dest="long_form", action="store_true")
    parser.add_argument("-M", dest="mode", type=int, default=3)
    parser.add_argument("-V", dest="verbose", action="store_true")
    parser.add_argument("--trace", "-$", dest="trace", action="store_true")
    parser.add_argument("--max-score", help='bytes, as the command line takes them: "512K", "1M", 0 for no limit')
    args = parser.parse_args(argv)
    switches = dict(direct=args.direct, long_form=args.long_form, mode=args.mode, verbose=args.verbose,
                    trace=args.trace, max_score=args.max_score)
    try:
        _api._switches(**switches)
    except (TypeError, ValueError) as error:
        parser.error(str(error))

    items: List[Item] = list(inputs_of(args.inputs))
    dataset = DatasetWriter(args.jsonl, args.parquet) if args.jsonl or args.parquet else None
    if dataset is not None and dataset.parquet_skipped:
        print(f"{parser.prog}: --parquet {args.parquet} skipped: pyarrow is not installed", file=sys.stderr)
    counts = Counts()
    try:
        with cluster_client(args.scheduler, args.workers) as client:
            convert_bag(items, args.out, client, manifest=args.manifest, partition_size=args.partition_size,
                        dataset=dataset, counts=counts, **switches)
    except KeyboardInterrupt:
        counts.stopped = True
    finally:
        if dataset is not None:
            dataset.close()
    print(counts.summary(len(items)), flush=True)
    if counts.stopped:
        return 130
    return 1 if counts.failed or counts.lost else 0


if __name__ == "__main__":
    sys.exit(main())
