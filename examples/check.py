"""Checks files of statements for zelk's errors, and prints each in the form
compilers use, with the line and a caret under the token where it stopped:

    $ printf 'x = 1 # c\\ny = (a))\\n' > rules.txt
    $ python3 examples/check.py rules.txt
    rules.txt:2:1: syntax error at 'y'
        y = (a))
        ^
    rules.txt:1:7: note: a comment joined this line to the next

The line and column are of the file as an editor shows it (zelk counts
lines differently, and says so, where a newline inside a literal is not
counted, or an error at a line's end belongs to the next line). "-" is
standard input. The exit status is 0 when every file translates without
error, 1 when one does not, 2 when one cannot be read.
"""

import sys

import zelk

NOTES = {
    "comment-join": "a comment joined this line to the next",
    "continuation": "a backslash continued this line on the next",
    "skipped": "bytes that are in no token were skipped",
}


def place(data: bytes, offset: int) -> tuple:
    """The 1-based line and column of `offset`, and that line's bytes."""
    start = data.rfind(b"\n", 0, offset) + 1
    end = data.find(b"\n", offset)
    line = data[start : len(data) if end < 0 else end]
    return data.count(b"\n", 0, offset) + 1, offset - start + 1, line


def shown(text: bytes) -> str:
    if text == b"":
        return "the end of the input"
    return repr(text.decode("utf-8", "backslashreplace"))


def check(name: str, data: bytes) -> bool:
    e = zelk.translate(data).error
    if e is None:
        return True
    line, column, text = place(data, e.offset)
    counted = f" (zelk counts line {e.line})" if e.line != line and e.text != b"\n" else ""
    token = data[e.offset : e.offset + e.length]
    print(f"{name}:{line}:{column}: {e.message} at {shown(token)}{counted}")
    width = max(1, min(e.length, len(text) - (column - 1)))
    print("    " + text.decode("utf-8", "replace"))
    print("    " + " " * (column - 1) + "^" + "~" * (width - 1))
    for n in e.notes:
        note_line, note_column, _ = place(data, n.offset)
        print(f"{name}:{note_line}:{note_column}: note: {NOTES[n.kind]}")
    return False


def main(paths: list) -> int:
    status = 0
    for path in paths or ["-"]:
        try:
            if path == "-":
                data = sys.stdin.buffer.read()
            else:
                with open(path, "rb") as f:
                    data = f.read()
        except OSError as error:
            print(f"{path}: {error.strerror}", file=sys.stderr)
            status = 2
            continue
        if not check(path, data) and status == 0:
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
