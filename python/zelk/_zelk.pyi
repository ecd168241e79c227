# The extension's primitives, on bytes (see zelk/__init__.py for the API).
from typing import List, Optional, Tuple

class Token:
    """A token of zelk's output; the fields its kind does not have are None."""

    kind: str
    text: Optional[str | bytes]
    value: Optional[float]
    name: Optional[str | bytes]
    count: Optional[int]
    line: Optional[int]
    message: Optional[str | bytes]
    offset: int
    def __getitem__(self, index: int) -> object: ...
    def __len__(self) -> int: ...

# An error: kind, line, offset, length, column, text, message, notes.
_RawError = Tuple[str, int, int, int, int, bytes, str, List[Tuple[str, int, int]]]

def translate(
    data: bytes | bytearray | memoryview, first_line: int, threads: int
) -> Tuple[bytes, bytes, int, bool, Optional[_RawError]]: ...
def translate_ascii(text: str, first_line: int) -> Tuple[str, str, int, bool, Optional[_RawError]]: ...
def version() -> str: ...

class Translator:
    diagnostics: bytes
    exit_status: Optional[int]
    accepted: Optional[bool]
    error: Optional[_RawError]
    def __init__(self, first_line: int) -> None: ...
    def feed(self, data: bytes | bytearray | memoryview) -> bytes: ...
    def finish(self) -> bytes: ...

class Reader:
    error: Optional[Tuple[int, str]]
    def __init__(self, as_str: bool) -> None: ...
    def feed(self, data: bytes | bytearray | memoryview) -> List[Token]: ...
    def finish(self) -> List[Token]: ...
