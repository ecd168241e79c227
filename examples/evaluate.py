"""A stack machine over zelk's output: evaluates the statements on standard
input with the built-in operations on numbers and the functions registered
in FUNCTIONS, then prints the variables.

    printf 'x = 2 * (3 + 4)\\nsay("x is", max(x, 10))\\n' | python3 examples/evaluate.py
"""

import operator
import sys

import zelk

BUILTINS = {":add": operator.add, ":sub": operator.sub, ":mul": operator.mul, ":div": operator.truediv,
            ":gt": operator.gt, ":ge": operator.ge, ":lt": operator.lt, ":le": operator.le,
            ":eq": operator.eq, ":ne": operator.ne, ":not": operator.not_,
            ":and": lambda a, b: bool(a) and bool(b), ":or": lambda a, b: bool(a) or bool(b)}
FUNCTIONS = {"max": max, "min": min, "say": print}


def evaluate(source: str) -> dict:
    variables, stack = {}, []
    for t in zelk.tokens(zelk.translate(source).output):
        if t.kind == "NUM":
            stack.append(t.value)
        elif t.kind in ("STR", "QSTR"):
            stack.append(t.text)
        elif t.kind == "VAR":
            stack.append(variables[t.text])
        elif t.kind == "EXEC":  # the operands are the top `count` entries
            args = stack[len(stack) - t.count:]
            del stack[len(stack) - t.count:]
            result = (BUILTINS.get(t.text) or FUNCTIONS[t.text])(*args)
            stack.append(float(result) if isinstance(result, bool) else result)
        elif t.kind == "ASSIGN":
            variables[t.text] = stack.pop()
        elif t.kind == "END":  # a statement's value that nothing took
            stack.clear()
        elif t.kind == "ERROR":
            raise SyntaxError(f"line {t.line}: {t.text}")
    return variables


if __name__ == "__main__":
    for name, value in evaluate(sys.stdin.read()).items():
        print(f"{name} = {value}")
