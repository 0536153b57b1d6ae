#!/usr/bin/env python3
"""Fails when the engine, the composer, the readers or the analysis read the wall clock.

One analysis reads the clock once, when it starts (the analysis driver), and hands that «now» to
every step: the reader bounds the reports' dates with it, the pass list carries it in its
context, the profile keeps it as AnalysisNow for the texts and the certificate aids. A step that
read the clock itself could date one analysis with two different days (a run across midnight, a
test with a fixed date), so under src/engine, src/compose, src/parser and src/analysis none of
these may appear outside comments and string literals:
  Now(            the program's clock (common/clock.h)
  system_clock::now, high_resolution_clock::now, utc_clock::now
  time(nullptr), time(NULL), time(0), std::time(
  localtime, gmtime (they read a time_t that only the clock can have given)
The monotonic steady_clock stays allowed: it measures how long a step takes (the pass list's
timing trace, the folder scan's time budget) and never dates anything. The files of the
exceptions list (the analysis's one read) may read the clock; an entry whose file no longer
does fails the check.

Usage: check_clock.py [SRC_DIR [EXCEPTIONS]]
"""
import os
import re
import sys

CHECKED = ("engine", "compose", "parser", "analysis")
CLOCK = re.compile(
    r"(?<![\w.>])Now\s*\("
    r"|\b(?:system_clock|high_resolution_clock|utc_clock)\s*::\s*now\b"
    r"|(?<![\w.>])(?:std\s*::\s*)?time\s*\(\s*(?:nullptr|NULL|0)\s*\)"
    r"|\bstd\s*::\s*time\s*\("
    r"|\b(?:localtime|gmtime)(?:_r|_s)?\s*\("
)
# Comments and literals, blanked with spaces so that line numbers and columns stay.
NOISE = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)


def blank(m):
    return re.sub(r"[^\n]", " ", m.group(0))


def exceptions(path):
    out = {}
    if not os.path.exists(path):
        return out
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith("#"):
                out[line.split(":", 1)[0].strip()] = False
    return out


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    src_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "src")
    allowed = exceptions(sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, "exceptions.txt"))
    errors = []
    for top in CHECKED:
        for root, dirs, files in os.walk(os.path.join(src_dir, top)):
            dirs.sort()
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(root, name)
                rel = os.path.relpath(path, src_dir).replace(os.sep, "/")
                with open(path, encoding="utf-8", errors="replace") as f:
                    code = NOISE.sub(blank, f.read())
                for n, line in enumerate(code.split("\n"), 1):
                    for m in CLOCK.finditer(line):
                        if f"src/{rel}" in allowed:
                            allowed[f"src/{rel}"] = True
                            continue
                        what = re.sub(r"\s+", "", m.group(0)).rstrip("(")
                        errors.append(f"src/{rel}:{n}: reads the clock ({what}): use the analysis's now")
    for path, used in allowed.items():
        if not used:
            errors.append(f"{path}: listed as an exception but reads no clock any more")
    for e in errors:
        print(e)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
