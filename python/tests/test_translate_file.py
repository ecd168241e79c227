"""zelk.translate_file and python -m zelk against the program.

The program's own tests of pipes and files (tests/pipe_program_test.sh,
tests/parallel_program_test.sh) run python -m zelk in its place; the
cases here hold translate_file's paths, descriptors and file objects to
the program: the output, the diagnostics, the status, and where the input
is left after a stop, in a file and in a pipe.
"""

import os
import subprocess
import sys
import threading
from pathlib import Path

import pytest

import zelk

TOP = Path(__file__).resolve().parents[2]
PROGRAM = os.environ.get("ZELK_BINARY", str(TOP / "build" / "zelk"))
BUILD = Path(PROGRAM).resolve().parent
GEN_CORPUS = os.environ.get("ZELK_GEN_CORPUS", str(BUILD / "bench" / "gen_corpus"))


@pytest.fixture
def python_zelk(tmp_path):
    """A program that is python -m zelk, as the tests' scripts run one."""
    wrapper = tmp_path / "python-zelk"
    wrapper.write_text(f'#!/bin/sh\nexec "{sys.executable}" -m zelk "$@"\n')
    wrapper.chmod(0o755)
    return wrapper


SCRIPTS = [
    (
        "pipe_program_test.sh",
        ["tests/pipe_feeder", "bench/gen_corpus", "tests/random_statements", "tests/read_model_tool"],
        {},
    ),
    (
        "parallel_program_test.sh",
        [
            "bench/gen_corpus",
            "tests/libworker_realloc_fails.so",
            "tests/libthreads_run_short.so",
            "tests/read_model_tool",
        ],
        # The interpreter does not fit the address-space limits that the
        # program is held to.
        {"ZELK_TEST_NO_ADDRESS_LIMITS": "1"},
    ),
]


@pytest.mark.parametrize("script,tools,env", SCRIPTS, ids=[s[0] for s in SCRIPTS])
def test_the_programs_pipe_and_file_tests_through_python_m_zelk(python_zelk, script, tools, env):
    paths = [BUILD / t for t in tools]
    missing = [str(p) for p in paths if not p.exists()]
    if missing:
        pytest.skip(f"not built: {', '.join(missing)}")
    p = subprocess.run(
        ["bash", str(TOP / "tests" / script), str(python_zelk), *map(str, paths)],
        capture_output=True,
        env=dict(os.environ, **env),
        check=False,
    )
    assert p.returncode == 0, p.stdout.decode(errors="replace")[-3000:] + p.stderr.decode(errors="replace")[-2000:]


def program_on_file(path: Path, first_line: int = 1):
    """{ zelk -l N > out 2> err; cat > rest; } < path, with the status."""
    p = subprocess.run(
        ["sh", "-c", f'"$0" -l{first_line} > "$1.out" 2> "$1.err"; echo $? > "$1.status"; cat', PROGRAM, str(path)],
        stdin=open(path, "rb"),
        capture_output=True,
        check=True,
    )
    read = lambda suffix: Path(f"{path}{suffix}").read_bytes()  # noqa: E731
    return read(".out"), read(".err"), int(read(".status")), p.stdout


@pytest.fixture(scope="module")
def inputs(tmp_path_factory):
    if not os.access(GEN_CORPUS, os.X_OK):
        pytest.skip(f"{GEN_CORPUS} is not built")
    corpus = subprocess.run([GEN_CORPUS, "--bytes", "3M", "--names", "100"], capture_output=True, check=True).stdout
    half = corpus.index(b"\n", len(corpus) // 2) + 1
    directory = tmp_path_factory.mktemp("files")
    texts = {
        "accepted": corpus,
        "error": corpus[:half] + b"x = (1\n" + corpus[half:],
        "small": b"x = f(a, 2)\ny = (\nz = 1\n",
        "empty": b"",
    }
    paths = {}
    for name, text in texts.items():
        paths[name] = directory / f"{name}.txt"
        paths[name].write_bytes(text)
    return paths


@pytest.mark.parametrize("name", ["accepted", "error", "small", "empty"])
@pytest.mark.parametrize("threads", [1, 0, 3])
def test_file_to_file_as_the_program(inputs, tmp_path, name, threads):
    src = inputs[name]
    out, err, status, rest = program_on_file(src, 7)
    # A path to a path, diagnostics returned.
    t = zelk.translate_file(src, tmp_path / "a.out", first_line=7, threads=threads)
    assert ((tmp_path / "a.out").read_bytes(), t.diagnostics, t.exit_status) == (out, err, status)
    assert t.accepted == (err == b"") and (t.error is None) == t.accepted
    # File objects, the input from after its first line (which the object
    # has read ahead of), into a file with bytes already; the diagnostics
    # to a path; the input left where the program leaves it.
    data = src.read_bytes()
    (tmp_path / "tail").write_bytes(data[data.find(b"\n") + 1 :])
    tail_out, tail_err, tail_status, tail_rest = program_on_file(tmp_path / "tail", 7)
    with open(src, "rb") as f, open(tmp_path / "b.out", "wb") as o:
        f.readline()
        o.write(b"before ")
        t = zelk.translate_file(f, o, first_line=7, threads=threads, diagnostics=tmp_path / "b.err")
        assert t.diagnostics is None and t.exit_status == tail_status
        assert f.read() == tail_rest
        o.write(b" after")
    assert (tmp_path / "b.out").read_bytes() == b"before " + tail_out + b" after"
    assert (tmp_path / "b.err").read_bytes() == tail_err
    # Descriptors, the diagnostics to a file object.
    fd = os.open(src, os.O_RDONLY)
    try:
        with open(tmp_path / "c.out", "wb") as o, open(tmp_path / "c.err", "wb") as e:
            t = zelk.translate_file(fd, o.fileno(), first_line=7, threads=threads, diagnostics=e)
        assert os.read(fd, len(rest) + 1) == rest
    finally:
        os.close(fd)
    assert ((tmp_path / "c.out").read_bytes(), (tmp_path / "c.err").read_bytes()) == (out, err)


@pytest.mark.parametrize("name", ["accepted", "error", "small"])
def test_a_pipe_is_left_with_the_programs_bytes(inputs, tmp_path, name):
    data = inputs[name].read_bytes()
    want = subprocess.run(
        ["sh", "-c", f'"$0" > "$1.out" 2> "$1.err"; cat', PROGRAM, str(tmp_path / "p")],
        input=data,
        capture_output=True,
        check=True,
    ).stdout
    want_out, want_err = (tmp_path / "p.out").read_bytes(), (tmp_path / "p.err").read_bytes()
    r, w = os.pipe()
    writer = threading.Thread(target=lambda: (os.write(w, data) if data else None, os.close(w)))
    writer.start()
    try:
        with open(r, "rb", buffering=0) as pipe:
            t = zelk.translate_file(pipe, tmp_path / "q.out", threads=0)
            rest = pipe.read()
    finally:
        writer.join()
    assert ((tmp_path / "q.out").read_bytes(), t.diagnostics, rest) == (want_out, want_err, want)


def test_what_translate_file_refuses(inputs, tmp_path):
    with pytest.raises(FileNotFoundError):
        zelk.translate_file(tmp_path / "missing", tmp_path / "out")
    with open(inputs["small"], "r", encoding="utf-8") as text:
        with pytest.raises(TypeError):
            zelk.translate_file(text, tmp_path / "out")
    with pytest.raises(ValueError):
        zelk.translate_file(inputs["small"], tmp_path / "out", threads=-1)


@pytest.mark.parametrize("args", [["-l", "5"], ["-l-3"], ["-v"], ["-x"], ["word"], ["-l"]])
def test_python_m_zelk_is_the_program(inputs, args):
    data = inputs["small"].read_bytes()
    want = subprocess.run([PROGRAM, *args], input=data, capture_output=True, check=False)
    got = subprocess.run([sys.executable, "-m", "zelk", *args], input=data, capture_output=True, check=False)
    assert (got.stdout, got.stderr, got.returncode) == (want.stdout, want.stderr, want.returncode)


# The program with a standard descriptor closed: its reads or writes there
# fail, and it ends with status 2 and their message; python -m zelk ends
# the same way. "<>" opens the input for reading and writing too, where
# the output must not land once standard output is closed.
@pytest.mark.parametrize(
    "redirection",
    ["<&-", "<&- >/dev/null", ">&-", "<>{input} >&-", "<{input} >&-", "</dev/null >&-", "<{input} 2>&- >&-"],
)
def test_python_m_zelk_with_a_descriptor_closed_is_the_program(inputs, tmp_path, redirection):
    runs = []
    for command in (f'"{PROGRAM}"', f'"{sys.executable}" -m zelk'):
        copy = tmp_path / "in.txt"
        copy.write_bytes(inputs["small"].read_bytes())
        p = subprocess.run(
            f"{command} {redirection.format(input=copy)}", shell=True, capture_output=True, check=False
        )
        runs.append((p.stdout, p.stderr, p.returncode, copy.read_bytes()))
    assert runs[1] == runs[0]


def test_translate_file_from_or_to_a_closed_descriptor_fails_as_a_read_or_write(inputs, tmp_path):
    closed = 1000
    with pytest.raises(OSError):
        os.fstat(closed)
    want = subprocess.run(f'"{PROGRAM}" <&-', shell=True, capture_output=True, check=False)
    got = zelk.translate_file(closed, tmp_path / "out")
    assert (got.diagnostics, got.exit_status, got.accepted) == (want.stderr, want.returncode, False)
    assert (tmp_path / "out").read_bytes() == want.stdout
    want = subprocess.run(f'"{PROGRAM}" <"{inputs["small"]}" >&-', shell=True, capture_output=True, check=False)
    got = zelk.translate_file(inputs["small"], closed)
    assert (got.diagnostics, got.exit_status) == (want.stderr, want.returncode)
