#!/usr/bin/env python3
"""Fails when the page's modules import each other in a loop.

The page's modules (web/js) stand in layers: shared state and helpers at the bottom, the shell
and the view switcher above them, the views above those, and the boot on top. A module that
imported one above it would close a loop, and in a loop of ES modules one of them runs before
the other has defined what it exports: the order of the imports, not the code, then decides
what works. A view reaches the shell or another view's panel through the registries of state.js
instead. Every static import, re-export and dynamic import() of a file of the folder counts.

Usage: check_import_cycles.py [JS_DIR]
"""
import os
import re
import sys

# Comments blanked first: a commented-out import ties nothing.
COMMENTS = re.compile(r"/\*.*?\*/|^\s*//[^\n]*", re.S | re.M)
IMPORT = re.compile(
    r"^\s*(?:import|export)\b[^;'\"]*?\bfrom\s*['\"](\.{1,2}/[^'\"]+)['\"]"
    r"|^\s*import\s*['\"](\.{1,2}/[^'\"]+)['\"]"
    r"|\bimport\(\s*['\"](\.{1,2}/[^'\"]+)['\"]\s*\)",
    re.M | re.S,
)


def imports(js_dir):
    graph = {}
    for root, dirs, files in os.walk(js_dir):
        dirs.sort()
        for name in sorted(files):
            if not name.endswith((".js", ".mjs")):
                continue
            path = os.path.join(root, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                code = COMMENTS.sub("", f.read())
            rel = os.path.relpath(path, js_dir).replace(os.sep, "/")
            targets = graph.setdefault(rel, [])
            for m in IMPORT.finditer(code):
                spec = next(g for g in m.groups() if g)
                target = os.path.relpath(os.path.normpath(os.path.join(root, spec)), js_dir).replace(os.sep, "/")
                if target not in targets:
                    targets.append(target)
    return graph


def loops(graph):
    """The strongly connected groups of more than one module, or of one that imports itself."""
    index, low, stack, on_stack, groups = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in graph.get(v, []):
            if w not in graph:
                continue
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1 or v in graph.get(v, []):
                groups.append(sorted(group))

    sys.setrecursionlimit(10000)
    for v in sorted(graph):
        if v not in index:
            visit(v)
    return sorted(groups)


def one_loop(graph, group):
    """A path from the group's first module back to itself, through the group only."""
    start, members = group[0], set(group)
    paths = {start: [start]}
    queue = [start]
    while queue:
        v = queue.pop(0)
        for w in graph[v]:
            if w == start:
                return paths[v] + [start]
            if w in members and w not in paths:
                paths[w] = paths[v] + [w]
                queue.append(w)
    return [start, start]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    js_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "web", "js")
    graph = imports(js_dir)
    found = loops(graph)
    for group in found:
        print(f"{len(group)} modules import each other: {', '.join(group)}; for one: {' -> '.join(one_loop(graph, group))}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
