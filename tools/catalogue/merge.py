#!/usr/bin/env python3
"""Joins the catalogue slices into src/engine/data/conditions.json, in catalogue order."""
import json, os
HERE = os.path.dirname(os.path.abspath(__file__))
out = []
for i in range(1, 5):
    out += json.load(open(os.path.join(HERE, "slices", f"slice_{i}.json"), encoding="utf-8"))
dst = os.path.join(HERE, "..", "..", "src", "engine", "data", "conditions.json")
with open(dst, "w", encoding="utf-8") as f:
    json.dump(out, f, ensure_ascii=False, indent=1)
    f.write("\n")
print(len(out), "records ->", os.path.normpath(dst))
