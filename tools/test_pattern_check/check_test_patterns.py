#!/usr/bin/env python3
"""Refuses a bare semicolon inside a test's expected-output pattern.

CTest reads PASS_REGULAR_EXPRESSION and FAIL_REGULAR_EXPRESSION as lists: a bare ";" inside the
quoted pattern splits it into two patterns, and a PASS pattern then passes when either half
matches, so the test checks far less than it reads. A semicolon the output holds is written
"\\;".

    check_test_patterns.py [CMAKELISTS...]   (default: tests/CMakeLists.txt)
"""
import pathlib
import re
import sys

PATTERN = re.compile(r'((?:PASS|FAIL)_REGULAR_EXPRESSION\s+)"((?:[^"\\]|\\.)*)"', re.S)
BARE = re.compile(r'(?<!\\);')


def check(path):
    text = path.read_text(encoding="utf-8")
    faults = []
    for m in PATTERN.finditer(text):
        if BARE.search(m.group(2)):
            line = text.count("\n", 0, m.start()) + 1
            faults.append(f"{path}:{line}: un ';' nudo divide il pattern in due: scrivere '\\;'")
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
