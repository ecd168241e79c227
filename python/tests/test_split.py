"""zelk.plan against zelk-split, zelk.translate_part joined against one run,
and the README's Dask recipe on a cluster of worker processes.

zelk-split is $ZELK_SPLIT_BINARY (zelk-split beside $ZELK_BINARY, or
build/zelk-split); the program and the corpus generator as in test_zelk.py.
"""

import os
import re
import subprocess
from pathlib import Path

import pytest

import zelk

TOP = Path(__file__).resolve().parents[2]
PROGRAM = os.environ.get("ZELK_BINARY", str(TOP / "build" / "zelk"))
SPLITTER = os.environ.get("ZELK_SPLIT_BINARY", os.path.join(os.path.dirname(PROGRAM), "zelk-split"))
GEN_CORPUS = os.environ.get("ZELK_GEN_CORPUS", str(TOP / "build" / "bench" / "gen_corpus"))


def run_program(data: bytes, first_line: int = 1):
    p = subprocess.run([PROGRAM, f"-l{first_line}"], input=data, capture_output=True, check=False)
    return p.stdout, p.stderr, p.returncode


def joined(translations):
    """The README's rule: the outputs in order up to and including the first
    part with diagnostics, and that part's diagnostics and status."""
    output = []
    for t in translations:
        output.append(t.output)
        if t.diagnostics:
            return b"".join(output), t.diagnostics, t.exit_status
    return b"".join(output), b"", 1


@pytest.fixture(scope="module")
def inputs(tmp_path_factory):
    """Files with many statement boundaries, and the hard cases: empty, a
    syntax error in the middle, a `'` that nothing closes, no newline at the
    end, newlines inside literals."""
    if not os.access(GEN_CORPUS, os.X_OK):
        pytest.skip(f"{GEN_CORPUS} is not built")
    corpus = subprocess.run([GEN_CORPUS, "--bytes", "600k", "--names", "50"], capture_output=True, check=True).stdout
    half = corpus.index(b"\n", len(corpus) // 2) + 1
    texts = {
        "corpus": corpus,
        "error": corpus[:half] + b"x = (1\n" + corpus[half:],
        "unclosed": corpus[:half] + b"q = 'open\n" + corpus[half:],
        "empty": b"",
        "literals": b'a = "one\ntwo"\nb = \'x\ny\'\n# c "\nd = 1\n' * 5000 + b"e = 2",
    }
    directory = tmp_path_factory.mktemp("split")
    paths = {}
    for name, text in texts.items():
        paths[name] = directory / f"{name}.txt"
        paths[name].write_bytes(text)
    return paths


# zelk-split's arguments and zelk.plan's, for the same plan.
PLANS = [
    ([], {}),
    (["-n", "7"], {"parts": 7}),
    (["-n", "1"], {"parts": 1}),
    (["-s", "65536"], {"part_bytes": 65536}),
    (["-s", "1"], {"part_bytes": 1}),
    (["-n", "5", "-l", "-3"], {"parts": 5, "first_line": -3}),
    (["-s", "100000", "-l", "2147483000"], {"part_bytes": 100000, "first_line": 2147483000}),
]


@pytest.mark.parametrize("args,kwargs", PLANS)
def test_plan_is_zelk_splits_and_its_parts_join_into_one_run(inputs, args, kwargs):
    if not os.access(SPLITTER, os.X_OK):
        pytest.skip(f"{SPLITTER} is not built")
    for name, path in inputs.items():
        printed = subprocess.run([SPLITTER, *args, str(path)], capture_output=True, check=True).stdout
        plan = zelk.plan(path, **kwargs)
        assert [tuple(int(v) for v in line.split(b"\t")) for line in printed.splitlines()] == plan, name
        assert all(isinstance(p, zelk.Part) for p in plan)
        want = run_program(path.read_bytes(), kwargs.get("first_line", 1))
        assert joined(zelk.translate_part(str(path), p) for p in plan) == want, name


def test_plan_refuses_what_zelk_split_refuses(tmp_path):
    with pytest.raises(FileNotFoundError):
        zelk.plan(tmp_path / "missing.txt")
    with pytest.raises(OSError):
        zelk.plan(tmp_path)  # a directory cannot be read
    for bad in ({"parts": 0}, {"part_bytes": -1}, {"parts": 2, "part_bytes": 10}):
        with pytest.raises(ValueError):
            zelk.plan(tmp_path / "missing.txt", **bad)
    # Never taken modulo 2^64: 2^64 + 1 would be parts of one byte.
    for big in ({"parts": 2**64}, {"part_bytes": 2**64 + 1}):
        with pytest.raises(OverflowError):
            zelk.plan(tmp_path / "missing.txt", **big)


def readme_recipe():
    """translate_on, from the README's first Python block about Dask."""
    readme = (TOP / "README.md").read_text(encoding="utf-8")
    section = readme[readme.index("### Running the parts with Dask") :]
    code = re.search(r"```python\n(.*?)```", section, re.S).group(1)
    scope = {}
    exec(compile(code, "README.md", "exec"), scope)  # noqa: S102 - the recipe as a user copies it
    return scope["translate_on"]


@pytest.fixture(scope="module")
def cluster_client():
    pytest.importorskip("dask", reason="Dask is not installed (Debian: python3-dask)")
    distributed = pytest.importorskip("distributed", reason="distributed is not installed (python3-distributed)")
    cluster = distributed.LocalCluster(
        n_workers=3, threads_per_worker=1, processes=True, host="127.0.0.1", dashboard_address=None
    )
    client = distributed.Client(cluster)
    yield client
    client.close()
    cluster.close()


# Tornado, under distributed, says so on Debian 12's Python.
@pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")
@pytest.mark.parametrize("name", ["corpus", "error", "unclosed", "empty"])
def test_the_readme_recipe_on_a_cluster_of_processes(inputs, cluster_client, name):
    translate_on = readme_recipe()
    path = str(inputs[name])
    assert translate_on(cluster_client, path, 6) == run_program(inputs[name].read_bytes())
    if name == "error":
        # The error is in a middle part, with parts after it.
        plan = zelk.plan(path, 6)
        stops = [i for i, p in enumerate(plan) if zelk.translate_part(path, p).diagnostics]
        assert 0 < stops[0] < len(plan) - 1
