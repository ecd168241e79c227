"""zelk: statements of an infix expression language translated into a
postfix token stream, and that stream read back.

    >>> import zelk
    >>> zelk.translate("x = f(a, 2)\\n").output
    'VAR[a]NUM[2.000000e+00]EXEC[f,2]=>x\\n'
    >>> [(t.kind, t.text) for t in zelk.tokens("VAR[a]=>x\\n")]
    [('VAR', 'a'), ('ASSIGN', 'x'), ('END', '\\n')]

translate(text) translates a whole input, as the zelk program does, and
Translator() one that is pushed in pieces; tokens(output) reads the output
back, one Token at a time. Each gives what the program gives for the same
input, byte for byte: bytes in, bytes out; str in, str out, through UTF-8
with errors="surrogateescape" both ways, so that every byte survives (a
byte that is not UTF-8 becomes a lone surrogate, and back).

The library is compiled into the package: nothing else is needed.
"""

from __future__ import annotations

import codecs
import contextlib
import io
import os
import types
from typing import TYPE_CHECKING, AnyStr, BinaryIO, Generic, Iterable, Iterator, List, NamedTuple, Optional, Tuple, Union, overload

from . import _zelk
from ._zelk import Token

if TYPE_CHECKING:
    from ._zelk import _RawError

__all__ = [
    "translate",
    "translate_part",
    "translate_file",
    "FileTranslation",
    "plan",
    "Part",
    "Translation",
    "Translator",
    "Error",
    "Note",
    "Span",
    "tokens",
    "Token",
    "ReadError",
    "KINDS",
    "__version__",
]

__version__: str = _zelk.version()

#: The kinds of Token, in the order of the C interface's zelk_token_kind,
#: as the library names them.
KINDS: Tuple[str, ...] = _zelk.KINDS

# Token[str] and Token[bytes], as the types name a token of a str or a
# bytes stream, also at run time.
Token.__class_getitem__ = classmethod(types.GenericAlias)  # type: ignore[attr-defined]

_ENCODING = "utf-8"
_ERRORS = "surrogateescape"


def _encode(data: Union[str, bytes, bytearray, memoryview]) -> Union[bytes, bytearray, memoryview]:
    if isinstance(data, str):
        return data.encode(_ENCODING, _ERRORS)
    if isinstance(data, (bytes, bytearray, memoryview)):
        return data
    raise TypeError(f"expected str or bytes, not {type(data).__name__}")


def _threads(threads: int) -> int:
    if not isinstance(threads, int) or threads < 0:
        raise ValueError(f"threads must be an int, 0 or more, not {threads!r}")
    return threads


class Note(NamedTuple):
    """What the scanner passed over in the statement that holds an error,
    before the error's token.

    kind    "comment-join" (a comment, which took its newline: its line is
            joined to the next), "continuation" (a backslash-newline) or
            "skipped" (bytes that no token takes, such as @ or a carriage
            return)
    offset  where it begins in the input, in bytes
    length  its length in bytes
    """

    kind: str
    offset: int
    length: int


class Error(NamedTuple):
    """Where a translation stopped.

    kind     "syntax error", "stack overflow" or "fatal" (the input could
             not be read or held; exit status 2)
    line     the line as the diagnostic prints it
    offset   where the token at which the parse stopped begins in the
             input, in bytes (a double-quoted literal from its opening
             quote); the input's length at its end, also inside a literal
             left open
    length   the token's length in bytes; 0 at the end of the input
    column   1 + the bytes from the start of the physical line that holds
             offset
    text     the token's text as the diagnostic shows it (str when the
             input was str)
    message  "syntax error", "yacc stack overflow" or the fatal message
    notes    the Notes of the statement, in order

    Offsets are in bytes of the input as UTF-8, also for a str input.
    """

    kind: str
    line: int
    offset: int
    length: int
    column: int
    text: Union[str, bytes]
    message: str
    notes: Tuple[Note, ...]


class Span(NamedTuple):
    """The input token that an output token was printed for, in bytes.

    An operand's number, literal (with its quotes) or name; an operator's
    token (both tokens of a prefix minus, NUM[-1.000000e+00] and
    EXEC[:mul,2], come from its -); a call's name (the f of a.f); the
    target of =>x; the newline of a statement's end; the error's token for
    ERROR[...] (length 0 at the end of the input).
    """

    output_offset: int
    output_length: int
    input_offset: int
    input_length: int


def _spans(raw: Optional[List[Tuple[int, int, int, int]]]) -> Optional[List[Span]]:
    return None if raw is None else [Span(*s) for s in raw]


def _error(raw: Optional[_RawError], as_str: bool) -> Optional[Error]:
    if raw is None:
        return None
    kind, line, offset, length, column, text, message, notes = raw
    shown: Union[str, bytes] = text.decode(_ENCODING, _ERRORS) if as_str else text
    return Error(kind, line, offset, length, column, shown, message, tuple(Note(*n) for n in notes))


class Translation(Generic[AnyStr]):
    """The result of a translation, as the program would give it.

    output       what the program writes to standard output
    diagnostics  what it writes to standard error
    exit_status  1 after a translation that reached its end, with or
                 without a syntax error; 2 after a fatal error
    accepted     True when the whole input was translated without error
    error        None, or the Error where it stopped
    spans        with translate(..., spans=True), the Span of every output
                 token, in output order; else None

    output and diagnostics are str when the input was str, else bytes.
    Offsets and lengths are in bytes, of the output and of the input as
    UTF-8, also for str.
    """

    __slots__ = ("output", "diagnostics", "exit_status", "accepted", "error", "spans")
    output: AnyStr
    diagnostics: AnyStr
    exit_status: int
    accepted: bool
    error: Optional[Error]
    spans: Optional[List[Span]]

    def __init__(
        self,
        output: AnyStr,
        diagnostics: AnyStr,
        exit_status: int,
        accepted: bool,
        error: Optional[Error] = None,
        spans: Optional[List[Span]] = None,
    ) -> None:
        self.output = output
        self.diagnostics = diagnostics
        self.exit_status = exit_status
        self.accepted = accepted
        self.error = error
        self.spans = spans

    def __repr__(self) -> str:
        return (
            f"Translation(output={self.output!r}, diagnostics={self.diagnostics!r}, "
            f"exit_status={self.exit_status!r}, accepted={self.accepted!r}, error={self.error!r})"
        )

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Translation):
            return NotImplemented
        return (self.output, self.diagnostics, self.exit_status, self.accepted, self.error) == (
            other.output,
            other.diagnostics,
            other.exit_status,
            other.accepted,
            other.error,
        )


def translate(text: AnyStr, first_line: int = 1, threads: int = 1, spans: bool = False) -> Translation[AnyStr]:
    """Translates a whole input; returns its Translation.

    text        the input: bytes (or bytearray, memoryview) gives bytes
                out, str gives str out
    first_line  the number that diagnostics give to the first line
    threads     1 translates on the calling thread; more, or 0 for one
                per processor, cuts a large input (1 MiB or more) into
                pieces translated at once on that many threads. The result
                is the same whatever this says.
    spans       True gives the Translation its spans; the translation then
                runs on one thread and without its fast path, and takes
                longer.

    The GIL is released while a large input is translated, so other
    Python threads run meanwhile. The output is written straight into the
    bytes (or, for ASCII text, the str) returned: on one thread as it is
    made, into memory that a second thread makes ready ahead of the
    writing; on several, once the pieces the threads made are all there,
    by all the threads at once into memory taken at the output's size.
    """
    if not isinstance(text, str):
        out, err, status, accepted, error, raw = _zelk.translate(_encode(text), first_line, _threads(threads), spans)
        return Translation(out, err, status, accepted, _error(error, False), _spans(raw))
    if text.isascii():
        # Read and written as its own bytes, with nothing to encode or decode.
        output, diagnostics, status, accepted, error, raw = _zelk.translate_ascii(
            text, first_line, _threads(threads), spans
        )
        return Translation(output, diagnostics, status, accepted, _error(error, True), _spans(raw))
    out, err, status, accepted, error, raw = _zelk.translate(_encode(text), first_line, _threads(threads), spans)
    return Translation(
        out.decode(_ENCODING, _ERRORS), err.decode(_ENCODING, _ERRORS), status, accepted, _error(error, True), _spans(raw)
    )


class FileTranslation:
    """The result of translate_file: a Translation without its output.

    diagnostics  what the program writes to standard error, bytes; None
                 when they went where translate_file's diagnostics said
    exit_status  1 after a translation that reached its end, with or
                 without a syntax error; 2 after a fatal error (a failed
                 read or write, its message in the diagnostics)
    accepted     True when the whole input was translated without error
    error        None, or the Error where it stopped
    """

    __slots__ = ("diagnostics", "exit_status", "accepted", "error")

    def __init__(
        self, diagnostics: Optional[bytes], exit_status: int, accepted: bool, error: Optional[Error] = None
    ) -> None:
        self.diagnostics = diagnostics
        self.exit_status = exit_status
        self.accepted = accepted
        self.error = error

    def __repr__(self) -> str:
        return (
            f"FileTranslation(diagnostics={self.diagnostics!r}, exit_status={self.exit_status!r}, "
            f"accepted={self.accepted!r}, error={self.error!r})"
        )

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, FileTranslation):
            return NotImplemented
        return (self.diagnostics, self.exit_status, self.accepted, self.error) == (
            other.diagnostics,
            other.exit_status,
            other.accepted,
            other.error,
        )


_Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
_File = Union[_Path, int, BinaryIO]


def _descriptor(file: _File, writing: bool, stack: contextlib.ExitStack) -> Tuple[int, Optional[BinaryIO]]:
    """The descriptor of a path (opened as the shell's < or > opens it), a
    descriptor, or a binary file object, and the object."""
    if isinstance(file, bool):
        raise TypeError("expected a path, a descriptor or a binary file object, not bool")
    if isinstance(file, int):
        return file, None
    if isinstance(file, (str, bytes, os.PathLike)):
        flags = os.O_WRONLY | os.O_CREAT | os.O_TRUNC if writing else os.O_RDONLY
        fd = os.open(file, flags | os.O_CLOEXEC, 0o666)
        stack.callback(os.close, fd)
        return fd, None
    if isinstance(file, io.TextIOBase):
        raise TypeError("translate_file takes binary file objects, not text ones")
    if not hasattr(file, "fileno"):
        raise TypeError(f"expected a path, a descriptor or a binary file object, not {type(file).__name__}")
    fd = file.fileno()
    if writing:
        file.flush()
    elif file.seekable():
        # What the object has read ahead is not the descriptor's to skip.
        os.lseek(fd, file.tell(), os.SEEK_SET)
    return fd, file


def translate_file(
    src: _File,
    dst: _File,
    *,
    first_line: int = 1,
    threads: int = 0,
    diagnostics: Optional[_File] = None,
) -> FileTranslation:
    """Translates a file, or a pipe, into another, as the zelk program
    does; returns its FileTranslation.

    src, dst     paths (dst is created or emptied, as the shell's >
                 does), descriptors, or binary file objects with a
                 descriptor, which is read or written directly
    first_line   the number that diagnostics give to the first line
    threads      0 (one per processor) or more translate a regular file
                 or a pipe of 1 MiB or more on that many threads; 1 on the
                 calling thread. The result is the same whatever this says.
    diagnostics  a path, descriptor or binary file object to write them to
                 (as the program writes standard error); None returns
                 them in the FileTranslation

    The input is read from where it stands. When the translation stops at
    an error, a file is left where one translation's reads of whole blocks
    would leave it, and a pipe holds the bytes such reads would have left
    in it; a seekable file object is moved there too. A file object that
    cannot seek is read from its descriptor, so what it has read ahead
    into its buffer is not seen: give a pipe unbuffered
    (open(..., buffering=0)) or before any read. The GIL is released
    during the translation.
    """
    return _translate_file(src, dst, first_line, threads, diagnostics, False)


def _translate_file(
    src: _File, dst: _File, first_line: int, threads: int, diagnostics: Optional[_File], in_pipeline: bool
) -> FileTranslation:
    """translate_file; `in_pipeline` as the program says it (python -m
    zelk): it then widens an output pipe, and leaves processors to the
    processes at the other ends of its pipes."""
    with contextlib.ExitStack() as stack:
        in_fd, in_object = _descriptor(src, False, stack)
        out_fd, out_object = _descriptor(dst, True, stack)
        err_fd = -1
        if diagnostics is not None:
            err_fd, _ = _descriptor(diagnostics, True, stack)
        kept, status, accepted, error = _zelk.translate_file(
            in_fd, out_fd, err_fd, first_line, _threads(threads), in_pipeline
        )
        for fd, file in ((in_fd, in_object), (out_fd, out_object)):
            if file is not None and file.seekable():
                file.seek(os.lseek(fd, 0, os.SEEK_CUR))
    return FileTranslation(kept, status, accepted, _error(error, False))


class Part(NamedTuple):
    """A part of zelk-split's plan: the `length` bytes of the file from
    byte `offset` (0 is the first), to be translated with `line` the
    number of its first line (zelk -l LINE)."""

    offset: int
    length: int
    line: int


def plan(
    path: _Path,
    parts: Optional[int] = None,
    *,
    part_bytes: Optional[int] = None,
    first_line: int = 1,
) -> List[Part]:
    """zelk-split's plan of a file: the Parts to translate one by one, on
    as many machines, whose outputs joined in order are one run's.

    path        the file
    parts       as many parts of about the same size (zelk-split -n)
    part_bytes  or: a part ends at the first statement boundary at or after
                each multiple of this (zelk-split -s; 64 MiB when neither
                is given)
    first_line  the number of the file's first line (zelk-split -l)

    The plan is zelk-split's own, made by the same code, on every processor
    for a regular file. Raises OSError when the file cannot be read.
    """
    if parts is not None and part_bytes is not None:
        raise ValueError("parts and part_bytes cannot be given together")
    for name, value in (("parts", parts), ("part_bytes", part_bytes)):
        if value is not None and (not isinstance(value, int) or value < 1):
            raise ValueError(f"{name} must be an int, 1 or more, not {value!r}")
    raw = _zelk.plan(os.fspath(path), part_bytes or 0, parts or 0, first_line)
    return [Part(*p) for p in raw]


def translate_part(path: _Path, part: Part, threads: int = 1) -> Translation[bytes]:
    """Translates one Part of a file, as `zelk -l LINE` translates the
    part's bytes: its output, diagnostics, status and error, bytes. The
    offsets of its error are in the part's bytes. Join the parts'
    translations as README.md says for zelk-split: the outputs in order up
    to and including the first part with diagnostics, whose diagnostics
    are one run's."""
    offset, length, line = part
    with open(path, "rb") as f:
        f.seek(offset)
        data = f.read(length)
    return translate(data, line, threads)


class Translator(Generic[AnyStr]):
    """A translation pushed its input in pieces, as the program reads it.

        t = zelk.Translator()
        t.feed("x = f(a")          # ''
        t.feed(", 2)\\n")           # 'VAR[a]NUM[2.000000e+00]EXEC[f,2]=>x\\n'
        t.finish()                  # ''
        t.exit_status, t.accepted   # (1, True)

    feed(data) returns the output that data completes, finish() the rest;
    however the input is cut, the pieces joined are translate()'s output.
    The feeds are all str (the output is then str) or all bytes. Once
    finished, the Translator has the five attributes of a Translation
    (before, they are None): output (all of it), diagnostics, exit_status,
    accepted and error. A feed after the translation has ended (at an
    error) returns nothing more; error is set from then on.
    """

    def __init__(self, first_line: int = 1) -> None:
        self._translator = _zelk.Translator(first_line)
        self._as_str: Optional[bool] = None
        self._decoder = codecs.getincrementaldecoder(_ENCODING)(_ERRORS)
        self._pieces: List[bytes] = []
        self.output: Optional[AnyStr] = None
        self.diagnostics: Optional[AnyStr] = None
        self.exit_status: Optional[int] = None
        self.accepted: Optional[bool] = None
        self.error: Optional[Error] = None

    def _out(self, piece: bytes, final: bool = False) -> AnyStr:
        self._pieces.append(piece)
        return self._as_fed(self._decoder.decode(piece, final) if self._as_str else piece)

    def _as_fed(self, data: Union[str, bytes]) -> AnyStr:
        # Of the type of the feeds, which feed() holds to one.
        return data  # type: ignore[return-value]

    def feed(self, data: AnyStr) -> AnyStr:
        """Translates the next piece of the input; returns the new output."""
        as_str = isinstance(data, str)
        if self._as_str is None:
            self._as_str = as_str
        elif self._as_str != as_str:
            raise TypeError("the feeds of one Translator are all str or all bytes")
        piece = self._out(self._translator.feed(_encode(data)))
        self.error = _error(self._translator.error, bool(self._as_str))
        return piece

    def finish(self) -> AnyStr:
        """Ends the input; returns the rest of the output."""
        if self._as_str is None:
            self._as_str = False
        rest = self._out(self._translator.finish(), final=True)
        output, diagnostics = b"".join(self._pieces), self._translator.diagnostics
        if self._as_str:
            self.output = self._as_fed(output.decode(_ENCODING, _ERRORS))
            self.diagnostics = self._as_fed(diagnostics.decode(_ENCODING, _ERRORS))
        else:
            self.output, self.diagnostics = self._as_fed(output), self._as_fed(diagnostics)
        self.exit_status = self._translator.exit_status
        self.accepted = self._translator.accepted
        self.error = _error(self._translator.error, self._as_str)
        return rest


class ReadError(ValueError):
    """Output that zelk could not have written.

    offset    where the byte that could not be read is in the stream (the
              end of the stream for a token that the end cut off), in bytes
    expected  what was expected there, such as "expected `]`"
    """

    def __init__(self, offset: int, expected: str) -> None:
        super().__init__(f"offset {offset}: {expected}")
        self.offset = offset
        self.expected = expected


@overload
def tokens(output: Union[str, Iterable[str]]) -> Iterator[Token[str]]: ...
@overload
def tokens(output: Union[bytes, bytearray, memoryview, Iterable[bytes]]) -> Iterator[Token[bytes]]: ...


def tokens(
    output: Union[str, bytes, bytearray, memoryview, Iterable[str], Iterable[bytes]]
) -> Union[Iterator[Token[str]], Iterator[Token[bytes]]]:
    """Reads zelk's output back; yields its tokens, each as soon as its last
    byte has been read.

    output  the output: str or bytes, or an iterable of pieces of it
            (lines, blocks, a file opened in binary mode), cut anywhere.
            The texts of the tokens are str when the output is str (or its
            pieces are), else bytes.

    A Token (Token[str] or Token[bytes], as the output) has the fields
    kind, text, value, name, count, line, message and offset; text is what
    the kind says below, and the fields a kind does not have are None:

        NUM     text (the number as printed), value (a float; inf for Inf)
        STR     text (the double-quoted literal's text, with "]]" undone)
        QSTR    text (the single-quoted literal's text, with "]]" undone)
        VAR     text (the name)
        EXEC    text (the name called), count (the operand count)
        ASSIGN  text (the name of "=>name")
        END     text ("\\n", the end of a statement)
        ERROR   text (the message), line

    name (VAR, EXEC, ASSIGN) and message (ERROR) are the same text under
    the names that earlier versions gave it, kept for the code that uses
    them.

    offset is where the token begins in the stream, in bytes. Raises
    ReadError (a ValueError) with the offset at output zelk could not have
    written, after the tokens before it.
    """
    pieces: Iterable[Union[str, bytes, bytearray, memoryview]]
    if isinstance(output, (str, bytes, bytearray, memoryview)):
        pieces = (output,)
    else:
        pieces = output
    reader = None
    for piece in pieces:
        if reader is None:
            reader = _zelk.Reader(isinstance(piece, str))
        yield from reader.feed(_encode(piece))
        if reader.error is not None:
            raise ReadError(*reader.error)
    if reader is None:
        return
    yield from reader.finish()
    if reader.error is not None:
        raise ReadError(*reader.error)
