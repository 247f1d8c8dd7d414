"""Timings of the Python module (bench/python.sh runs it in the environment of the wheel).

Rows, in one run, on the same collection of files:
- the command line's collection run, `zelk -j N in/ out/`, on all cores and on one;
- zelk.convert_many over the files' names, the scores kept in memory, on all cores and on one, and the
  same with every score written to its file, as the collection run writes them;
- zelk.convert_many over (name, path) pairs, on all cores and on one: the results carry the names;
- mido.MidiFile parsing each file alone (Debian's python3-mido), on one core, and zelk.info of each file;
- zelk.convert of the tiny example file: the call's own cost.
Wall times are medians of the rounds; files per second from them.
"""

from __future__ import annotations

import argparse
import os
import shutil
import statistics
import subprocess
import time
import timeit

import zelk


def median_time(rounds: int, work) -> float:  # type: ignore[no-untyped-def]
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--zelk", required=True)
    parser.add_argument("--collection", required=True, help="the folder of the files")
    parser.add_argument("--tiny", required=True)
    parser.add_argument("--scratch", required=True)
    parser.add_argument("-n", "--rounds", type=int, default=5)
    args = parser.parse_args()

    cores = len(os.sched_getaffinity(0))
    paths = sorted(os.path.join(args.collection, f) for f in os.listdir(args.collection) if f.endswith(".mid"))
    total = sum(os.path.getsize(p) for p in paths)
    out = os.path.join(args.scratch, "out")
    rows: list[tuple[str, float, int]] = []  # what, seconds, files

    def fresh_out() -> None:
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)

    def collection_run(jobs: int) -> None:
        fresh_out()
        subprocess.run([args.zelk, "-j", str(jobs), args.collection, out], check=True)

    def many(jobs: int, write: bool) -> None:
        if write:
            fresh_out()
        for path, score in zip(paths, zelk.convert_many(paths, jobs=jobs)):
            assert isinstance(score, bytes), score
            if write:
                with open(os.path.join(out, os.path.basename(path)[:-4] + ".zlk"), "wb") as file:
                    file.write(score)

    names = [os.path.basename(p) for p in paths]

    def named(jobs: int) -> None:
        for name, score in zelk.convert_many(zip(names, paths), jobs=jobs):
            assert isinstance(score, bytes), (name, score)

    for jobs in (cores, 1):
        # Alternating, so that the machine's load falls on all alike.
        cli, kept, written, pairs = [], [], [], []
        for _ in range(args.rounds):
            cli.append(median_time(1, lambda: collection_run(jobs)))
            kept.append(median_time(1, lambda: many(jobs, False)))
            written.append(median_time(1, lambda: many(jobs, True)))
            pairs.append(median_time(1, lambda: named(jobs)))
        rows.append((f"zelk -j {jobs} in/ out/ (the command line)", statistics.median(cli), len(paths)))
        rows.append((f"zelk.convert_many, jobs={jobs}, scores in memory", statistics.median(kept), len(paths)))
        rows.append((f"zelk.convert_many, jobs={jobs}, scores written", statistics.median(written), len(paths)))
        rows.append((f"zelk.convert_many, jobs={jobs}, with names", statistics.median(pairs), len(paths)))

    try:
        import mido
    except ImportError:
        mido = None
    if mido is not None:
        def parse_all() -> None:
            for path in paths:
                try:
                    mido.MidiFile(path)
                except Exception:
                    pass

        rows.append(("mido.MidiFile, parsing alone, 1 core", median_time(1, parse_all), len(paths)))

    contents = [open(p, "rb").read() for p in paths]

    def info_all() -> None:
        for data in contents:
            try:
                zelk.info(data)
            except zelk.Error:
                pass

    rows.append(("zelk.info of each file's bytes, 1 core", median_time(args.rounds, info_all), len(paths)))

    tiny = open(args.tiny, "rb").read()
    calls = 20000
    best = min(timeit.repeat(lambda: zelk.convert(tiny), number=calls, repeat=7)) / calls
    empty = min(timeit.repeat(lambda: None, number=calls, repeat=7)) / calls

    print(f"{len(paths)} files, {total:,} bytes; {cores} cores; load {open('/proc/loadavg').read().split()[0]}")
    print(f"{'':52} {'s':>8} {'files/s':>9}")
    for what, seconds, files in rows:
        print(f"{what:52} {seconds:8.3f} {files / seconds:9,.0f}")
    print(f"zelk.convert of {os.path.basename(args.tiny)} ({len(tiny)} bytes): {best * 1e6:.2f} us a call "
          f"(a Python call of a lambda alone: {empty * 1e6:.2f} us)")
    by = {what: seconds for what, seconds, _ in rows}
    for jobs in (cores, 1):
        cli = by[f"zelk -j {jobs} in/ out/ (the command line)"]
        print(f"jobs={jobs}: convert_many / collection run: in memory "
              f"{by[f'zelk.convert_many, jobs={jobs}, scores in memory'] / cli:.2f}x, written "
              f"{by[f'zelk.convert_many, jobs={jobs}, scores written'] / cli:.2f}x, with names "
              f"{by[f'zelk.convert_many, jobs={jobs}, with names'] / cli:.2f}x (goal: at most 1.1x)")
    if mido is not None:
        parse = by["mido.MidiFile, parsing alone, 1 core"]
        for jobs in (1, cores):
            print(f"zelk.convert_many, jobs={jobs} against mido: "
                  f"{parse / by[f'zelk.convert_many, jobs={jobs}, scores in memory']:.0f} times its files per second "
                  "(goal: at least 100)")
        info_seconds = by["zelk.info of each file's bytes, 1 core"]
        print(f"zelk.info against mido's parse: {parse / info_seconds:.0f} times its files per second "
              "(goal: at least 50)")


if __name__ == "__main__":
    main()
