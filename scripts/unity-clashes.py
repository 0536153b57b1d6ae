#!/usr/bin/env python3
"""Names the sources that fail in a batch of the batched build (cmake/Unity.cmake).

    cmake --build build/test -k 0 2>&1 | tee build.log; scripts/unity-clashes.py build.log

For every batch that failed, the source whose text the first error arose in is printed, relative
to the source folder: rename the internal name it shares with an earlier file of its batch, or
add the printed line to BRELUNA_UNITY_SKIP in cmake/Unity.cmake.
"""
import os
import re
import sys

# The batch file itself: unity/<target>/<batch>.cpp, the line of the source that was being read.
INCLUDED = re.compile(r'(?:In file included from|from) \S*unity/[^/\s]+/[^/\s]+\.cpp:(\d+)')
COMPILED = re.compile(r' -c (\S+/unity/\S+\.cpp)\s*$')


def main(log_path):
    culprits = []
    unity = None
    reported = False
    with open(log_path, errors='replace') as log:
        for line in log:
            m = COMPILED.search(line)
            if m:
                unity, reported, last = m.group(1), False, None
                continue
            if unity is None or reported:
                continue
            m = INCLUDED.search(line)
            if m:
                last = int(m.group(1))
            elif 'error:' in line and last is not None:
                with open(unity) as f:
                    lines = f.read().splitlines()
                inc = re.search(r'#include "(.+)"', lines[last - 1]).group(1)
                path = os.path.normpath(os.path.join(os.path.dirname(unity), inc))
                root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
                culprits.append(os.path.relpath(path, root))
                reported = True
    for c in sorted(set(culprits)):
        print(c)


if __name__ == '__main__':
    main(sys.argv[1])
