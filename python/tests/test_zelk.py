"""The zelk package against the program, and the reader on every output form.

The program is $ZELK_BINARY (build/zelk by default), the corpus generator
$ZELK_GEN_CORPUS (build/bench/gen_corpus); the inputs are the fuzzers' seeds
in fuzz/corpus, which hold the hard cases (long tokens, deep nesting,
literals over lines and with `]`, odd bytes, errors).
"""

import importlib.metadata
import os
import random
import re
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest

import zelk

TOP = Path(__file__).resolve().parents[2]
PROGRAM = os.environ.get("ZELK_BINARY", str(TOP / "build" / "zelk"))
GEN_CORPUS = os.environ.get("ZELK_GEN_CORPUS", str(TOP / "build" / "bench" / "gen_corpus"))
SEEDS = sorted((TOP / "fuzz" / "corpus").iterdir())


def run_program(data: bytes, first_line: int = 1, threads: int = 1):
    env = dict(os.environ, ZELK_THREADS=str(threads))
    args = [PROGRAM] + ([f"-l{first_line}"] if first_line != 1 else [])
    p = subprocess.run(args, input=data, capture_output=True, env=env, check=False)
    return p.stdout, p.stderr, p.returncode


def pieces(data, rng):
    """data cut at random places, into pieces of 0 to a few hundred."""
    at, out = 0, []
    while at < len(data):
        n = rng.choice([0, 1, 2, 3, 7, rng.randrange(300)])
        out.append(data[at : at + n])
        at += n
    return out


def encode(tokens):
    """The tokens written back in zelk's format, as bytes."""
    out = bytearray()
    for t in tokens:
        text = t.text.encode("utf-8", "surrogateescape") if isinstance(t.text, str) else t.text
        if t.kind == "NUM":
            out += b"NUM[" + text + b"]"
        elif t.kind in ("STR", "QSTR"):
            out += t.kind.encode() + b"[" + text.replace(b"]", b"]]") + b"]"
        elif t.kind == "VAR":
            out += b"VAR[" + text + b"]"
        elif t.kind == "EXEC":
            out += b"EXEC[" + text + b"," + str(t.count).encode() + b"]"
        elif t.kind == "ASSIGN":
            out += b"=>" + text
        elif t.kind == "ERROR":
            out += b"ERROR[" + str(t.line).encode() + b": " + text + b"]"
        else:  # END
            out += text
    return bytes(out)


@pytest.mark.parametrize("seed", SEEDS, ids=lambda p: p.name)
def test_same_as_the_program(seed):
    data = seed.read_bytes()
    rng = random.Random(seed.name)
    first_line = rng.choice([1, 1, -5, 1000])
    out, err, status = run_program(data, first_line)

    whole = zelk.translate(data, first_line)
    assert (whole.output, whole.diagnostics, whole.exit_status) == (out, err, status)
    assert whole.accepted == (status == 1 and err == b"")

    # str in, str out; every byte survives the round trip.
    text = zelk.translate(data.decode("utf-8", "surrogateescape"), first_line)
    assert text.output.encode("utf-8", "surrogateescape") == out
    assert text.diagnostics.encode("utf-8", "surrogateescape") == err

    # Pushed in random pieces, bytes and str.
    t = zelk.Translator(first_line)
    got = b"".join([t.feed(p) for p in pieces(data, rng)] + [t.finish()])
    assert got == t.output == out
    assert (t.diagnostics, t.exit_status, t.accepted) == (err, status, whole.accepted)
    t = zelk.Translator(first_line)
    got = "".join([t.feed(p) for p in pieces(data.decode("utf-8", "surrogateescape"), rng)] + [t.finish()])
    assert got == text.output and t.output == text.output

    # The reader gives the output back, whole and in pieces.
    read = list(zelk.tokens(out))
    assert encode(read) == out
    assert list(zelk.tokens(pieces(out, rng))) == read
    assert encode(zelk.tokens(text.output)) == out


def tok(kind, offset, text, **fields):
    # name and message are text again, at the kinds that have them.
    t = dict(kind=kind, text=text, value=None, name=None, count=None, line=None, message=None, offset=offset)
    if kind in ("VAR", "EXEC", "ASSIGN"):
        t["name"] = text
    if kind == "ERROR":
        t["message"] = text
    t.update(fields)
    return t


TOKEN_CASES = [
    (
        "VAR[a]NUM[2.000000e+00]EXEC[f,2]=>x\n",
        [
            tok("VAR", 0, "a"),
            tok("NUM", 6, "2.000000e+00", value=2.0),
            tok("EXEC", 23, "f", count=2),
            tok("ASSIGN", 32, "x"),
            tok("END", 35, "\n"),
        ],
    ),
    (
        "NUM[-1.000000e+00]EXEC[:mul,2]NUM[Inf]NUM[1.401298e-45]EXEC[g,0]",
        [
            tok("NUM", 0, "-1.000000e+00", value=-1.0),
            tok("EXEC", 18, ":mul", count=2),
            tok("NUM", 30, "Inf", value=float("inf")),
            tok("NUM", 38, "1.401298e-45", value=1.401298e-45),
            tok("EXEC", 55, "g", count=0),
        ],
    ),
    (
        "STR[a]]b\nc]QSTR[]]]]]STR[]QSTR[\\]",
        [
            tok("STR", 0, "a]b\nc"),
            tok("QSTR", 11, "]]"),
            tok("STR", 21, ""),
            tok("QSTR", 26, "\\"),
        ],
    ),
    (
        "VAR[a]ERROR[3: syntax error]",
        [tok("VAR", 0, "a"), tok("ERROR", 6, "syntax error", line=3)],
    ),
    ("ERROR[-2: yacc stack overflow]", [tok("ERROR", 0, "yacc stack overflow", line=-2)]),
    ("", []),
]


FIELDS = ("kind", "text", "value", "name", "count", "line", "message", "offset")


def as_dict(t):
    return {f: getattr(t, f) for f in FIELDS}


@pytest.mark.parametrize("stream,expected", TOKEN_CASES)
def test_tokens_of_every_form(stream, expected):
    assert [as_dict(t) for t in zelk.tokens(stream)] == expected
    # bytes give bytes; pieces of either give the same tokens.
    raw = stream.encode()
    as_bytes = list(zelk.tokens(raw))
    assert [t.kind for t in as_bytes] == [t["kind"] for t in expected]
    assert encode(as_bytes) == raw
    for size in (1, 2, 5):
        assert list(zelk.tokens(raw[i : i + size] for i in range(0, len(raw), size))) == as_bytes
        cut = (stream[i : i + size] for i in range(0, len(stream), size))
        assert [as_dict(t) for t in zelk.tokens(cut)] == expected


def test_token_fields_follow_the_type_of_the_output():
    (t,) = zelk.tokens(b"STR[\xff\xfe]")
    assert t.text == b"\xff\xfe"
    (t,) = zelk.tokens("STR[\udcff\udcfe]")
    assert t.text == "\udcff\udcfe"
    (t,) = zelk.tokens(bytearray(b"VAR[x]"))
    assert t.text == t.name == b"x" and t.kind == "VAR" and t[0] == "VAR"


def test_kinds_are_the_c_headers():
    # zelk_token_kind in zelk.h, from 1 up, is where the kinds are defined.
    header = (TOP / "include" / "zelk" / "zelk.h").read_text()
    enum = re.search(r"typedef enum zelk_token_kind \{(.*?)\} zelk_token_kind;", header, re.S).group(1)
    names = re.findall(r"^\s*ZELK_TOKEN_(\w+)", enum, re.M)
    assert re.search(r"ZELK_TOKEN_NUM = 1,", enum)
    assert zelk.KINDS == tuple(names)
    stream = "NUM[1.000000e+00]STR[]QSTR[]VAR[a]EXEC[f,0]=>x\nERROR[1: syntax error]"
    assert tuple(t.kind for t in zelk.tokens(stream)) == zelk.KINDS


@pytest.mark.parametrize(
    "stream,offset,expected",
    [
        (b"VAR[a b]", 5, "expected `]`"),
        (b"VAR[a]NUM[2.0]", 13, "expected a number as printed by %e"),
        (b"EXEC[f]", 6, "expected a name, `,` and an operand count"),
        (b"=>\n", 2, "expected a name"),
        (b"STR[abc", 7, "expected the `]` that ends the literal"),
        (b"x = 1\n", 0, "expected a token"),
        # A literal's text up to its backslash, which zelk never writes apart.
        (b"VAR[a]x\\STR[\ny]EXEC[:add,2]\n", 6, "expected a token"),
    ],
)
def test_output_zelk_could_not_have_written(stream, offset, expected):
    for source in (stream, [stream[i : i + 1] for i in range(len(stream))]):
        read = []
        with pytest.raises(ValueError) as e:
            for t in zelk.tokens(source):
                read.append(t)
        assert isinstance(e.value, zelk.ReadError)
        assert (e.value.offset, e.value.expected) == (offset, expected)
        assert str(e.value) == f"offset {offset}: {expected}"
        assert encode(read) == stream[: len(encode(read))]


def test_wrong_arguments():
    with pytest.raises(TypeError):
        zelk.translate(12)
    with pytest.raises(ValueError):
        zelk.translate(b"", threads=-1)
    t = zelk.Translator()
    t.feed(b"a")
    with pytest.raises(TypeError):
        t.feed("b")
    with pytest.raises(TypeError):
        list(zelk.tokens([b"VAR[a]", 3]))


@pytest.fixture(scope="module")
def large_input(tmp_path_factory):
    """8 MB from gen_corpus, with a syntax error near its end."""
    if not os.access(GEN_CORPUS, os.X_OK):
        pytest.skip(f"{GEN_CORPUS} is not built")
    path = tmp_path_factory.mktemp("large") / "corpus.txt"
    with open(path, "wb") as f:
        subprocess.run([GEN_CORPUS, "--bytes", "8M", "--names", "200"], stdout=f, check=True)
    return path.read_bytes()


def test_large_input_and_threads(large_input):
    out, err, status = run_program(large_input)
    for threads in (1, 0, 4):
        t = zelk.translate(large_input, threads=threads)
        assert (t.output, t.diagnostics, t.exit_status, t.accepted) == (out, err, status, True), threads
        t = zelk.translate(large_input.decode(), threads=threads)
        assert (t.output.encode(), t.diagnostics.encode(), t.accepted) == (out, err, True), threads
    broken = large_input + b"x = (\n" + large_input[:100000]
    out, err, status = run_program(broken)
    for threads in (1, 0, 3):
        t = zelk.translate(broken, threads=threads)
        assert (t.output, t.diagnostics, t.exit_status, t.accepted) == (out, err, status, False), threads
    assert encode(zelk.tokens(out)) == out
    assert encode(zelk.tokens(out[i : i + 65536] for i in range(0, len(out), 65536))) == out

    # The times side by side, for the record (not a test of speed).
    start = time.perf_counter()
    run_program(large_input)
    program = time.perf_counter() - start
    start = time.perf_counter()
    zelk.translate(large_input)
    package = time.perf_counter() - start
    print(f"\n8 MB: program {program:.3f} s (a process), zelk.translate {package:.3f} s", file=sys.stderr)


@pytest.mark.parametrize(
    "data, error",
    [
        (b"a +\n", ("syntax error", 2, 3, 1, 4, b"\n", ())),
        (b"x = 1\na + # c\n )\n", ("syntax error", 3, 15, 1, 2, b")", (("comment-join", 10, 4),))),
        (b"a \\\n @ b\n", ("syntax error", 2, 7, 1, 4, b"b", (("continuation", 2, 2), ("skipped", 5, 1)))),
        (b"a = 'p\nq' \"x\"\n", ("syntax error", 1, 10, 3, 4, b'x"', ())),
        (b"s = \"open\n", ("syntax error", 1, 10, 0, 1, b"", ())),
        (b"-" * 9999 + b"a\n", ("stack overflow", 1, 9999, 1, 10000, b"a", ())),
    ],
)
def test_where_the_translation_stopped(data, error):
    kind, line, offset, length, column, text, notes = error
    message = "yacc stack overflow" if kind == "stack overflow" else "syntax error"
    want = zelk.Error(kind, line, offset, length, column, text, message, tuple(zelk.Note(*n) for n in notes))
    assert zelk.translate(data).error == want
    assert zelk.translate(data.decode()).error == want._replace(text=text.decode())
    if kind != "stack overflow":  # a later line has one entry less of room
        large = b"y = 1\n" * 200000
        moved = tuple(n._replace(offset=n.offset + len(large)) for n in want.notes)
        assert zelk.translate(large + data, threads=3).error == want._replace(
            line=line + 200000, offset=offset + len(large), notes=moved
        )
    t = zelk.Translator(first_line=10)
    for i in range(len(data)):
        t.feed(data[i : i + 1])
    t.finish()
    assert t.error == want._replace(line=line + 9)
    assert zelk.translate(b"a\n").error is None


@pytest.mark.parametrize("threads", [1, 2])
def test_an_output_many_times_its_input(threads):
    # More than the room the output is first given (three times the input).
    data = b"-a\n" * 200000 + b"s = '\xff'\n" + b"-a\n" * 100000
    out, err, status = run_program(data)
    assert zelk.translate(data, threads=threads).output == out
    ascii = data.replace(b"\xff", b"x")
    assert zelk.translate(ascii.decode(), threads=threads).output == run_program(ascii)[0].decode()
    assert zelk.translate(data.decode("utf-8", "surrogateescape"), threads=threads).output.encode(
        "utf-8", "surrogateescape"
    ) == out


def test_the_gil_is_released_for_a_large_translation(large_input):
    data = large_input * 2
    span, done = [], threading.Event()

    def work():
        start = time.perf_counter()
        zelk.translate(data)
        span.extend((start, time.perf_counter()))
        done.set()

    worker = threading.Thread(target=work)
    worker.start()
    steps = []
    while not done.is_set():
        steps.append(time.perf_counter())
    worker.join()
    # Holding the GIL, the translation would let this thread take no step
    # while it runs; after it, this thread may run for a switch interval
    # before the worker notes the time, so only the first half counts.
    assert sum(span[0] < t < (span[0] + span[1]) / 2 for t in steps) > 1000


def test_evaluate_example():
    example = TOP / "examples" / "evaluate.py"
    p = subprocess.run(
        [sys.executable, str(example)],
        input="x = 2 * (3 + 4)\ny = max(x, 10) - 1\nz = -y / 4 >= -4\nsay('y is', y)\n",
        capture_output=True,
        text=True,
        check=True,
    )
    assert p.stdout == "y is 13.0\nx = 14.0\ny = 13.0\nz = 1.0\n"


def test_the_installed_package_and_its_metadata():
    # The version is project()'s in CMakeLists.txt, in the library and in
    # the metadata alike.
    version = re.search(r"project\(zelk VERSION (\S+)", (TOP / "CMakeLists.txt").read_text()).group(1)
    dist = importlib.metadata.distribution("zelk")
    assert zelk.__version__ == dist.version == version
    meta = dist.metadata
    assert (meta["License"], meta["Author"], meta["Home-page"]) == ("MIT", "the zelk authors", "https://zelk.example/")
    assert {u.split(",")[0] for u in meta.get_all("Project-URL")} == {"Homepage", "Source", "Issues"}
    assert meta["Description-Content-Type"] == "text/markdown" and "zelk.translate" in meta.get_payload()
    assert "LICENSE" in {f.name for f in dist.files}


def test_spans_name_the_input_token_of_each_output_token():
    data = "x = f(a, 'q]') é # c\n - 2\n)\n".encode()
    t = zelk.translate(data, spans=True, threads=4)
    assert t.spans is not None
    pairs = [
        (t.output[s.output_offset : s.output_offset + s.output_length], data[s.input_offset : s.input_offset + s.input_length])
        for s in t.spans
    ]
    assert pairs == [
        (b"VAR[a]", b"a"),
        (b"QSTR[q]]]", b"'q]'"),
        (b"EXEC[f,2]", b"f"),
        (b"NUM[2.000000e+00]", b"2"),
        (b"EXEC[:sub,2]", b"-"),
        (b"=>x", b"x"),
        (b"\n", b"\n"),
        (b"ERROR[3: syntax error]", b")"),
    ]
    assert zelk.translate(data.decode(), spans=True).spans == t.spans
    assert zelk.translate("x = a\n", spans=True).spans == [(0, 6, 4, 1), (6, 3, 0, 1), (9, 1, 5, 1)]
    plain = zelk.translate(data)
    assert (plain.output, plain.diagnostics, plain.error, plain.spans) == (t.output, t.diagnostics, t.error, None)


def test_check_example(tmp_path):
    example = TOP / "examples" / "check.py"
    (tmp_path / "good.txt").write_bytes(b"x = 1\n")
    (tmp_path / "joined.txt").write_bytes(b"x = 1 # c\ny = (a))\n")
    (tmp_path / "literal.txt").write_bytes(b"s = 'a\nb'\nt = \"x\" 1\n")
    p = subprocess.run(
        [sys.executable, str(example), "good.txt", "joined.txt", "literal.txt", "missing.txt", "-"],
        input=b"f(a, \\\n   +)\n",
        capture_output=True,
        cwd=tmp_path,
        check=False,
    )
    assert p.stdout.decode() == (
        "joined.txt:2:1: syntax error at 'y'\n"
        "    y = (a))\n"
        "    ^\n"
        "joined.txt:1:7: note: a comment joined this line to the next\n"
        "literal.txt:3:9: syntax error at '1' (zelk counts line 2)\n"
        "    t = \"x\" 1\n"
        "            ^\n"
        "-:2:4: syntax error at '+'\n"
        "       +)\n"
        "       ^\n"
        "-:1:6: note: a backslash continued this line on the next\n"
    )
    assert p.stderr == b"missing.txt: No such file or directory\n"
    assert p.returncode == 2
