#!/usr/bin/env python3
"""Builds src/engine/data/farmaci_italiani.json, the flat list of Italian drug names, from the
drug table src/engine/data/farmaci_atc.json (itself generated from the public AIFA lists).

    python3 tools/data/gen_farmaci_italiani.py

`principi_attivi` holds every active ingredient of the table in the form a report writes it
("levodopa_carbidopa" becomes "levodopa/carbidopa"); `nomi_commerciali` every brand name that
is not itself an ingredient's name. Both lists are lower case, without repeats, sorted.

The output is committed; run the script again whenever the drug table changes.
"""
import json
import os

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DATA = os.path.join(ROOT, "src", "engine", "data")


def main():
    with open(os.path.join(DATA, "farmaci_atc.json"), encoding="utf-8") as f:
        table = json.load(f)
    ingredients, brands = set(), set()
    for row in table["farmaci"]:
        name = row["principio"].strip().lower()
        if not name:
            continue
        ingredients.add(name.replace("_", "/") if "_" in name else name)
    for row in table["farmaci"]:
        for b in row.get("brands", []):
            b = " ".join(b.lower().split())
            if b in table.get("marchi_parole_comuni", []):
                continue
            if b and b not in ingredients and b.replace(" e ", "/") not in ingredients:
                brands.add(b)
    doc = {
        "_doc": "Principi attivi e nomi commerciali dei farmaci in commercio in Italia, in minuscolo. "
                "Generato da tools/data/gen_farmaci_italiani.py dalla tabella farmaci_atc.json.",
        "_source": table.get("_source", ""),
        "principi_attivi": sorted(ingredients),
        "nomi_commerciali": sorted(brands),
    }
    with open(os.path.join(DATA, "farmaci_italiani.json"), "w", encoding="utf-8") as f:
        json.dump(doc, f, ensure_ascii=False, indent=0)
        f.write("\n")
    print(f"principi_attivi {len(ingredients)}, nomi_commerciali {len(brands)}")


if __name__ == "__main__":
    main()
