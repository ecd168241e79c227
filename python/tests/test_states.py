"""Every member of the extension's types, on an object in every state it can
be in: made by __new__ alone, after an __init__ that raised, finished, after
a call that raised, and stopped by an exception inside the reader. Each
member gives a value or a Python exception; none crashes.
"""

import pytest

import zelk._zelk as z


def new(cls):
    return cls.__new__(cls)


def init_raised(cls):
    obj = new(cls)
    with pytest.raises(TypeError):
        obj.__init__()
    return obj


def finished(obj):
    obj.finish()
    return obj


def feed_raised(obj):
    with pytest.raises(TypeError):
        obj.feed(12)
    return obj


def translator(fed=b"x = 1\n"):
    t = z.Translator(1)
    t.feed(fed)
    return t


def translator_ended_at_error():
    return translator(b"x = (\ny = 1\n")


def reader_went_wrong():
    r = z.Reader(False)
    r.feed(b"VAR[a]x")
    return r


# What each member gives: a value, or the class of the exception it raises.
TRANSLATOR_MEMBERS = ("feed", "finish", "diagnostics", "exit_status", "accepted", "error", "__init__")
AT_LINE_2 = ("syntax error", 2, 5, 1, 6, b"\n", "syntax error", [])
TRANSLATOR_STATES = [
    ("new", lambda: new(z.Translator), (RuntimeError,) * 3 + (None, None, RuntimeError, None)),
    ("init raised", lambda: init_raised(z.Translator), (RuntimeError,) * 3 + (None, None, RuntimeError, None)),
    ("unfinished", translator, (b"", b"", b"", None, None, None, RuntimeError)),
    ("finished", lambda: finished(translator()), (b"", b"", b"", 1, True, None, RuntimeError)),
    ("feed raised", lambda: feed_raised(translator()), (b"", b"", b"", None, None, None, RuntimeError)),
    (
        "ended at an error",
        translator_ended_at_error,
        (b"", b"", b"ZELK: 2: syntax error at \n\n", None, None, AT_LINE_2, RuntimeError),
    ),
    (
        "finished at an error",
        lambda: finished(translator_ended_at_error()),
        (b"", b"", b"ZELK: 2: syntax error at \n\n", 1, False, AT_LINE_2, RuntimeError),
    ),
]

READER_MEMBERS = ("feed", "finish", "error", "__init__")
READER_STATES = [
    ("new", lambda: new(z.Reader), (RuntimeError, RuntimeError, None, None)),
    ("init raised", lambda: init_raised(z.Reader), (RuntimeError, RuntimeError, None, None)),
    ("unfinished", lambda: z.Reader(False), ([], [], None, RuntimeError)),
    ("finished", lambda: finished(z.Reader(False)), ([], [], None, RuntimeError)),
    ("feed raised", lambda: feed_raised(z.Reader(False)), ([], [], None, RuntimeError)),
    ("went wrong", reader_went_wrong, ([], [], (6, "expected a token"), RuntimeError)),
]


def use(obj, member):
    """What the member gives on obj: its value, or the class of what it raised."""
    try:
        if member == "feed":
            return obj.feed(b"")
        if member == "finish":
            return obj.finish()
        if member == "__init__":
            return obj.__init__(1) if isinstance(obj, z.Translator) else obj.__init__(False)
        return getattr(obj, member)
    except Exception as e:  # noqa: BLE001 - the class is what is compared
        return type(e)


@pytest.mark.parametrize(
    "members,make,expected",
    [(TRANSLATOR_MEMBERS, make, expected) for _, make, expected in TRANSLATOR_STATES]
    + [(READER_MEMBERS, make, expected) for _, make, expected in READER_STATES],
    ids=[f"Translator {name}" for name, _, _ in TRANSLATOR_STATES] + [f"Reader {name}" for name, _, _ in READER_STATES],
)
def test_every_member_in_every_state(members, make, expected):
    # Each member on a fresh object in the state, then all of them in turn
    # on one, twice, as a program that goes on after an exception would.
    assert tuple(use(make(), m) for m in members) == expected
    obj = make()
    for _ in range(2):
        for m in members:
            use(obj, m)


def test_token_is_made_only_from_its_fields():
    with pytest.raises(TypeError):
        new(z.Token)
    with pytest.raises(TypeError):
        z.Token(("VAR",))
    t = z.Token(("VAR", None, None, "a", None, None, None, 0))
    assert (t.kind, t.name, t.offset) == ("VAR", "a", 0)


def test_a_reader_stopped_by_an_exception_inside_it():
    testcapi = pytest.importorskip("_testcapi")
    stream = b"VAR[a]NUM[2.000000e+00]EXEC[f,2]=>x\n" * 4
    whole = z.Reader(False).feed(stream)
    stopped = 0
    # Memory fails after `start` allocations, for every start until one feed
    # gets through: the exception comes from before the reader, or from
    # inside it, at each token in turn.
    for start in range(1000):
        r = z.Reader(False)
        testcapi.set_nomemory(start, 0)
        try:
            got = r.feed(stream)
        except MemoryError:
            got = None
        finally:
            testcapi.remove_mem_hooks()
        if got is not None:
            assert got == whole
            break
        after = [use(r, m) for m in READER_MEMBERS]
        if after[0] is RuntimeError:
            # Stopped inside: it reads no more, and says so.
            stopped += 1
            assert after == [RuntimeError, RuntimeError, None, RuntimeError]
        else:
            assert after[0] == [] or isinstance(after[0], list)
    assert stopped > 0
