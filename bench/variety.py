#!/usr/bin/env python3
"""Copies of a corpus with one kind of its variety taken out each.

usage: bench/variety.py IN OUTDIR

Timed side by side (ZELK_THREADS=1 zelk < copy > /dev/null), they say what
each kind of variety costs the one-thread path, where the processor's
guesses at the next token go wrong:

  spaced     every token apart from the next by one blank (the base for
             the next five; the same tokens as IN)
  names      spaced, every number a name
  quoted     spaced, every literal a name
  sevens     spaced, every number `7`
  short      spaced, every literal "ab"
  plus       spaced, every binary operator `+`
  few        IN itself with its numbers drawn from 600 of each shape
             (integer, fraction, exponent), so that the number cache holds
             them all

The tokens are found the way the language's scanner finds them for the
statements of bench/gen_corpus; a copy translates without error where IN
does.
"""

import os
import re
import sys
import zlib

TOKEN = re.compile(
    r""""(?:\\.|[^"\\\n])*"|'[^'\n]*'|\#[^\n]*|\\\n|\n|[ \t]+|[A-Za-z_][A-Za-z_0-9]*"""
    r"""|(?:\d+\.\d+|\.\d+)(?:[eE][+-]?\d+)?|\d+|==|!=|<=|>=|<>|&&|\|\||."""
)
BINARY = {"==", "!=", "<=", ">=", "<>", "&&", "||", "<", ">", "+", "-", "*", "/"}


def is_number(t):
    return t[0].isdigit() or (t[0] == "." and len(t) > 1 and t[1].isdigit())


def is_literal(t):
    return t[0] in "\"'"


def spaced(text):
    out, line = [], []
    for t in TOKEN.findall(text):
        if t[0] in " \t":
            continue
        if t == "\n":
            out.append(" ".join(line) + "\n")
            line = []
        else:
            line.append(t)
    out.append(" ".join(line))
    return "".join(out).replace("\\\n ", "\\\n")


def replace(text, pick):
    return "".join(pick(t) for t in TOKEN.findall(text))


def plus(text):
    out, before = [], ""
    for t in TOKEN.findall(text):
        operand_before = before and (before[0].isalnum() or before[0] in "_.\"')")
        out.append("+" if t in BINARY and operand_before else t)
        if t[0] not in " \t":
            before = t
    return "".join(out)


def few(text):
    pools, seen = {"int": [], "fraction": [], "exponent": []}, {}

    def pick(t):
        if not is_number(t):
            return t
        if t not in seen:
            shape = "exponent" if "e" in t.lower() else "fraction" if "." in t else "int"
            pool = pools[shape]
            if len(pool) < 600:
                pool.append(t)
                seen[t] = t
            else:
                seen[t] = pool[zlib.crc32(t.encode()) % len(pool)]
        return seen[t]

    return replace(text, pick)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip().splitlines()[2])
    with open(sys.argv[1], encoding="latin-1") as f:
        text = f.read()
    base = spaced(text)
    copies = {
        "spaced": base,
        "names": replace(base, lambda t: "v1" if is_number(t) else t),
        "quoted": replace(base, lambda t: "v1" if is_literal(t) else t),
        "sevens": replace(base, lambda t: "7" if is_number(t) else t),
        "short": replace(base, lambda t: '"ab"' if is_literal(t) else t),
        "plus": plus(base),
        "few": few(text),
    }
    os.makedirs(sys.argv[2], exist_ok=True)
    for name, copy in copies.items():
        with open(os.path.join(sys.argv[2], name + ".txt"), "w", encoding="latin-1") as f:
            f.write(copy)


if __name__ == "__main__":
    main()
