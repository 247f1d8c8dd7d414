"""What the tests share: the command line to compare with, the corpus, the switch sets."""

from __future__ import annotations

import os
import pathlib
import subprocess
from typing import Any

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]

# The switch sets of scripts/compare.sh, as the command line's switches and as
# zelk.convert's keywords. The trace only on files under 200 KB.
SWITCH_SETS: list[tuple[list[str], dict[str, Any]]] = [
    ([], {}),
    (["-D"], {"direct": True}),
    (["-W"], {"long_form": True}),
    (["-V"], {"verbose": True}),
    (["-D", "-W"], {"direct": True, "long_form": True}),
    (["-M0"], {"mode": 0}),
    (["-M1"], {"mode": 1}),
    (["-M2"], {"mode": 2}),
    (["-$"], {"trace": True}),
    (["-D", "-W", "-V", "-M0"], {"direct": True, "long_form": True, "verbose": True, "mode": 0}),
    (["-D", "-W", "-V", "-M1", "-$"], {"direct": True, "long_form": True, "verbose": True, "mode": 1, "trace": True}),
]
TRACE_LIMIT = 200_000


def switch_id(switches: list[str]) -> str:
    return " ".join(switches) or "none"


@pytest.fixture(scope="session")
def zelk_binary() -> str:
    """The command line: ZELK_BINARY, or build/zelk of this tree."""
    given = os.environ.get("ZELK_BINARY")
    if given:
        assert os.access(given, os.X_OK), f"ZELK_BINARY={given} is not a program"
        return given
    built = ROOT / "build" / "zelk"
    if not built.exists():
        pytest.skip("no zelk program: build it (sh scripts/run-tests.sh) or set ZELK_BINARY")
    return str(built)


@pytest.fixture(scope="session")
def corpus() -> list[pathlib.Path]:
    folder = ROOT.parent / "shared" / "corpus"
    if not folder.is_dir():
        pytest.skip(f"no corpus at {folder}")
    return sorted(p for p in folder.iterdir() if p.suffix.lower() == ".mid")


class Run:
    def __init__(self, status: int, out: bytes, err: bytes) -> None:
        self.status, self.out, self.err = status, out, err


def run_zelk(binary: str, args: list[str], stdin: bytes = b"", cwd: str | None = None) -> Run:
    done = subprocess.run([binary, *args], input=stdin, capture_output=True, cwd=cwd, timeout=120)
    return Run(done.returncode, done.stdout, done.stderr)


@pytest.fixture(scope="session")
def cli(zelk_binary: str):  # type: ignore[no-untyped-def]
    """cli(switches, data) -> Run of `zelk SWITCHES -` with data on standard input."""

    def run(switches: list[str], data: bytes) -> Run:
        return run_zelk(zelk_binary, [*switches, "-"], data)

    return run
