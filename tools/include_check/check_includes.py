#!/usr/bin/env python3
"""Fails when a source file under src/ includes a file of a higher floor.

The program is built in floors, each of which may include only itself and the floors below it:
  common -> parser, icd9 -> engine -> compose -> analysis -> app
and inside the engine
  model -> knowledge -> tagging -> profile -> scores -> inps -> refine -> sections -> finish -> pipeline
Folders written on one floor (parser and icd9) may include each other; inps reads the scores'
alert record, so it stands above them, though the two are built as one library. The
engine's pipeline, its composition root, is included only by the analysis driver (and by tools,
tests and benchmarks, which this check does not read).

An include that has to go up for now is listed in the exceptions file, one per line:
  including/file.cpp included/file.h  reason
with paths relative to src/; "*" as the included file stands for every upward include of that
file. A listed exception that no longer occurs is an error too, so the list cannot go stale.

Usage: check_includes.py [SRC_DIR [EXCEPTIONS_FILE]]
"""
import os
import re
import sys

OUTER = {"common": 0, "parser": 1, "icd9": 1, "engine": 2, "compose": 3, "analysis": 4, "app": 5}
ENGINE = {"model": 0, "knowledge": 1, "tagging": 2, "profile": 3, "scores": 4, "inps": 5,
          "refine": 6, "sections": 7, "finish": 8, "pipeline": 9}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def floor(path):
    """(outer floor, engine floor or None) of a path relative to src/, or None when unknown."""
    parts = path.split("/")
    top = parts[0]
    if top not in OUTER:
        return None
    if top == "engine" and len(parts) > 2:
        if parts[1] not in ENGINE:
            return None  # engine/data holds documents, not code
        return (OUTER[top], ENGINE[parts[1]])
    return (OUTER[top], None)


def violation(src, inc):
    """Why src may not include inc, or None."""
    a, b = floor(src), floor(inc)
    if a is None or b is None:
        return None
    if inc.startswith("engine/pipeline/") and not (src.startswith("engine/pipeline/") or src.startswith("analysis/")):
        return "the pipeline is included only by the analysis driver"
    if b[0] > a[0]:
        return f"{inc.split('/')[0]} lies above {src.split('/')[0]}"
    if a[0] == b[0] == OUTER["engine"] and a[1] is not None and b[1] is not None and b[1] > a[1]:
        return f"engine/{inc.split('/')[1]} lies above engine/{src.split('/')[1]}"
    return None


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    src_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "src")
    exc_file = sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, "exceptions.txt")

    exceptions = {}
    with open(exc_file, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            fields = line.split(None, 2)
            if len(fields) < 3:
                print(f"{exc_file}:{n}: an exception needs a file, an included file and a reason")
                return 1
            exceptions[(fields[0], fields[1])] = False

    errors = []
    for root, dirs, files in os.walk(src_dir):
        dirs.sort()  # a fixed order of the messages
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(root, name)
            rel = os.path.relpath(path, src_dir).replace(os.sep, "/")
            with open(path, encoding="utf-8", errors="replace") as f:
                for n, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    why = violation(rel, m.group(1))
                    if why is None:
                        continue
                    for key in ((rel, m.group(1)), (rel, "*")):
                        if key in exceptions:
                            exceptions[key] = True
                            break
                    else:
                        errors.append(f"src/{rel}:{n}: includes {m.group(1)}: {why}")
    for (src, inc), used in sorted(exceptions.items()):
        if not used:
            errors.append(f"{exc_file}: exception '{src} {inc}' no longer occurs: remove it")
    for e in errors:
        print(e)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
