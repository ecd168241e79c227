"""Uses of the package that mypy --strict must accept, with the types it
must find (assert_type fails the check on any other)."""

from typing import Iterator, List, Optional, assert_type

import zelk

t = zelk.translate("x = f(a, 2)\n")
assert_type(t, zelk.Translation[str])
assert_type(t.output, str)
assert_type(t.diagnostics, str)
assert_type(t.exit_status, int)
assert_type(t.accepted, bool)
assert_type(t.error, Optional[zelk.Error])

b = zelk.translate(b"x = 1\n", first_line=5, threads=0)
assert_type(b.output, bytes)

tr: zelk.Translator[bytes] = zelk.Translator()
assert_type(tr.feed(b"x = 1"), bytes)
assert_type(tr.finish(), bytes)
assert_type(tr.output, Optional[bytes])
assert_type(tr.exit_status, Optional[int])
ts = zelk.Translator[str](first_line=3)
assert_type(ts.feed("y = 2\n"), str)

for tok in zelk.tokens(t.output):
    assert_type(tok, zelk.Token[str])
    assert_type(tok.text, str)
    assert_type(tok.name, Optional[str])
    assert_type(tok.value, Optional[float])
    assert_type(tok.offset, int)
lines: List[bytes] = [b"VAR[a]", b"=>x\n"]
assert_type(zelk.tokens(lines), Iterator[zelk.Token[bytes]])
assert_type(next(zelk.tokens(b"VAR[a]")).text, bytes)
assert_type(zelk.KINDS, tuple[str, ...])

try:
    list(zelk.tokens("VAR[a b]"))
except zelk.ReadError as e:
    assert_type(e.offset, int)
    assert_type(e.expected, str)
