#!/usr/bin/env python3
"""Refuses a bare semicolon inside a test's expected-output pattern.

CTest reads PASS_REGULAR_EXPRESSION and FAIL_REGULAR_EXPRESSION as lists: a bare ";" inside the
quoted pattern splits it into two patterns, and a PASS pattern then passes when either half
matches, so the test checks far less than it reads. A semicolon the output holds is written
"\\;".

The same holds for the cases a loop or a call turns into tests: an item of `inspect_cases(...)`
("folder@expected@forbidden") is cut into patterns, so a bare ";" in it splits the case itself;
an item of `foreach(... IN ITEMS ...)` is cut with list operations, which split at any ";",
escaped or not.

    check_test_patterns.py [CMAKELISTS...]   (default: tests/CMakeLists.txt)
"""
import pathlib
import re
import sys

PATTERN = re.compile(r'((?:PASS|FAIL)_REGULAR_EXPRESSION\s+)"((?:[^"\\]|\\.)*)"', re.S)
BARE = re.compile(r'(?<!\\);')


CALL = re.compile(r'^[ \t]*(inspect_cases|foreach)\(', re.M)
QUOTED = re.compile(r'"((?:[^"\\]|\\.)*)"')


def call_arguments(text, start):
    """The text of a call's arguments from its opening parenthesis to the matching one, the
    parentheses inside quoted arguments not counted."""
    depth, i, quoted = 0, start, False
    while i < len(text):
        c = text[i]
        if quoted:
            if c == "\\":
                i += 1
            elif c == '"':
                quoted = False
        elif c == '"':
            quoted = True
        elif c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
            if depth == 0:
                return text[start:i]
        i += 1
    return text[start:]


def check(path):
    text = path.read_text(encoding="utf-8")
    faults = []

    def fault(at, why):
        line = text.count("\n", 0, at) + 1
        faults.append(f"{path}:{line}: {why}")

    for m in PATTERN.finditer(text):
        if BARE.search(m.group(2)):
            fault(m.start(), "un ';' nudo divide il pattern in due: scrivere '\\;'")
    for m in CALL.finditer(text):
        args = call_arguments(text, m.end() - 1)
        if m.group(1) == "foreach" and " IN ITEMS" not in args:
            continue
        for q in QUOTED.finditer(args):
            at = m.end() - 1 + q.start()
            if m.group(1) == "inspect_cases" and BARE.search(q.group(1)):
                fault(at, "un ';' nudo divide il caso in due: scrivere '\\;'")
            elif m.group(1) == "foreach" and ";" in q.group(1):
                fault(at, "un ';' in una voce di foreach la divide: usare inspect_cases")
    return faults


def main(argv):
    root = pathlib.Path(__file__).resolve().parents[2]
    files = [pathlib.Path(a) for a in argv[1:]] or [root / "tests" / "CMakeLists.txt"]
    faults = [f for p in files for f in check(p)]
    for f in faults:
        print(f)
    print(f"{len(faults)} pattern con ';' nudo")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
