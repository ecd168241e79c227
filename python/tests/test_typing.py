"""The package's types as the type checkers see them: mypy --strict (and
pyright, when python/tests/typing has it from npm) accept every use in
typing/uses.py, with the types it asserts, refuse each line of
typing/misuses.py marked E and no other, and find nothing in the package;
the uses also run.
"""

import json
import os
import re
import runpy
import subprocess
import sys
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent / "typing"
USES, MISUSES = HERE / "uses.py", HERE / "misuses.py"
PYRIGHT = HERE / "node_modules" / ".bin" / "pyright"


def marked_lines():
    return {n for n, line in enumerate(MISUSES.read_text().splitlines(), 1) if "# E:" in line}


def mypy(tmp_path, *args):
    # Run away from the sources, so that the installed package is the one
    # checked.
    pytest.importorskip("mypy")
    p = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-error-summary", f"--cache-dir={tmp_path}", *args],
        capture_output=True, text=True, cwd=tmp_path, check=False,
    )
    return p.returncode, p.stdout + p.stderr


def test_mypy_accepts_the_uses_and_the_package(tmp_path):
    assert mypy(tmp_path, str(USES)) == (0, "")
    assert mypy(tmp_path, "-p", "zelk") == (0, "")


def test_the_uses_run():
    # What the checkers are told holds at run time too: Token[str] and
    # Translator[str] are subscripts of the real classes.
    runpy.run_path(str(USES))


def test_mypy_refuses_each_misuse(tmp_path):
    status, out = mypy(tmp_path, str(MISUSES))
    assert status == 1
    refused = {int(m) for m in re.findall(r"misuses\.py:(\d+): error", out)}
    assert refused == marked_lines(), out


@pytest.mark.skipif(not os.access(PYRIGHT, os.X_OK), reason="pyright is not installed in python/tests/typing")
def test_pyright(tmp_path):
    def errors(path):
        p = subprocess.run(
            [str(PYRIGHT), "--outputjson", "--pythonpath", sys.executable, str(path)],
            capture_output=True, text=True, cwd=tmp_path, check=False,
        )
        report = json.loads(p.stdout)
        return {d["range"]["start"]["line"] + 1 for d in report["generalDiagnostics"] if d["severity"] == "error"}

    assert errors(USES) == set()
    assert errors(MISUSES) == marked_lines()
