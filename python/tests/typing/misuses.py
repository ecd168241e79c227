"""Uses that mypy --strict must refuse, each on the line marked E."""

import zelk

text: str = zelk.translate(b"x = 1\n").output  # E: bytes is not str
data: bytes = zelk.translate("x = 1\n").output  # E: str is not bytes
zelk.translate(12)  # E: not an input
zelk.translate("x", threads="all")  # E: threads is an int
token_text: bytes = next(zelk.tokens("VAR[a]")).text  # E: a str stream's token
tr: zelk.Translator[str] = zelk.Translator()
tr.feed(b"x = 1")  # E: this translator is fed str
next(zelk.tokens(b"VAR[a]")).text = b"b"  # E: a token is read-only
