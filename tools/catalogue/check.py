#!/usr/bin/env python3
"""Checks catalogue records (a slice or the whole conditions.json) and prints their figures.

usage: check.py FILE [FIRST LAST]   FIRST/LAST: 1-based positions in the catalogue order
"""
import csv, json, os, sys, collections

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
ICD9 = os.path.join(ROOT, "..", "shared", "data", "icd9cm", "diagnosi.csv")

KEYS = {"nome", "keywords", "anti_keywords", "require_context", "require_context_strict", "icd9", "label",
        "specialita", "gravity", "disability_weight", "checkboxes", "checkbox_only", "infer_from_therapy",
        "infer_from_procedure", "icd9_variants", "ranking_boost", "blocking_modifiers",
        "blocking_modifiers_doc_scope", "implied_sites", "word_boundary", "_inps_pct_riferimento",
        "_inps_pct_riferimento_min", "_inps_pct_riferimento_max", "_unvalidated_gravity"}
VARIANT_KEYS = {"keyword", "code", "label", "gravity_override", "anti_keywords", "surrogato"}
SPECIALTIES = {"allergologia", "angiologia", "cardiologia", "chirurgia_generale", "chirurgia_vascolare",
               "dermatologia", "ematologia", "endocrinologia", "gastroenterologia", "genetica", "geriatria",
               "ginecologia", "infettivologia", "medicina_interna", "nefrologia", "neurochirurgia", "neurologia",
               "neuropsichiatria", "oculistica", "odontoiatria", "oncologia", "ortopedia", "otorinolaringoiatria",
               "pneumologia", "psichiatria", "reumatologia", "urologia"}
CHECKBOXES = {"gravita_dm_2007", "neoplasia_in_atto", "competenza_anffas", "intrasportabilita", "fatto_illecito_terzi"}


def main():
    path = sys.argv[1]
    names = [l.strip() for l in open(os.path.join(HERE, "names.txt")) if l.strip()]
    first, last = (int(sys.argv[2]), int(sys.argv[3])) if len(sys.argv) > 3 else (1, len(names))
    want = names[first - 1:last]
    with open(ICD9, encoding="utf-8") as f:
        codes = {row["codice"] for row in csv.DictReader(f, delimiter=";")}
    recs = json.load(open(path, encoding="utf-8"))
    errors = []
    got = [r.get("nome") for r in recs]
    if got != want:
        for i, (g, w) in enumerate(zip(got, want)):
            if g != w:
                errors.append(f"order: position {first + i}: got {g!r}, want {w!r}")
                break
        if len(got) != len(want):
            errors.append(f"count: got {len(got)} records, want {len(want)}")
    fig = collections.Counter()
    for r in recs:
        n = r.get("nome", "?")
        for k in r:
            if k not in KEYS and not k.startswith("_"):
                errors.append(f"{n}: unknown key {k}")
        kws = r.get("keywords", [])
        if len(set(k.lower() for k in kws)) != len(kws):
            dup = [k for k, c in collections.Counter(k.lower() for k in kws).items() if c > 1]
            errors.append(f"{n}: duplicate keywords {dup}")
        if any(not k.strip() for k in kws + r.get("anti_keywords", [])):
            errors.append(f"{n}: empty keyword")
        if r.get("specialita") and r["specialita"] not in SPECIALTIES:
            errors.append(f"{n}: specialty {r['specialita']}")
        for cb in r.get("checkboxes", []):
            if cb not in CHECKBOXES:
                errors.append(f"{n}: checkbox {cb}")
        g = r.get("gravity", 0)
        if not isinstance(g, int) or not 1 <= g <= 10:
            errors.append(f"{n}: gravity {g}")
        if r.get("icd9") and r["icd9"] not in codes:
            errors.append(f"{n}: code {r['icd9']} not in the official list")
        for rc_kw in r.get("require_context", {}):
            if rc_kw.lower() not in (k.lower() for k in kws):
                errors.append(f"{n}: require_context key {rc_kw!r} is not a keyword")
        for v in r.get("icd9_variants", []):
            for k in v:
                if k not in VARIANT_KEYS:
                    errors.append(f"{n}: variant key {k}")
            if v.get("code") and v["code"] not in codes:
                errors.append(f"{n}: variant code {v['code']} not in the official list")
            if not v.get("keyword", "").strip():
                errors.append(f"{n}: variant without keyword")
        fig["conditions"] += 1
        fig["keywords"] += len(kws)
        fig["anti_keywords"] += len(r.get("anti_keywords", []))
        fig["with_require_context"] += bool(r.get("require_context"))
        fig["require_context_strict"] += bool(r.get("require_context_strict"))
        fig["with_variants"] += bool(r.get("icd9_variants"))
        fig["variant_records"] += len(r.get("icd9_variants", []))
        fig["gravity_override"] += sum(1 for v in r.get("icd9_variants", []) if "gravity_override" in v)
        fig["infer_from_therapy"] += bool(r.get("infer_from_therapy"))
        fig["infer_from_procedure"] += bool(r.get("infer_from_procedure"))
        fig["ranking_boost"] += bool(r.get("ranking_boost"))
        fig["blocking_modifiers"] += bool(r.get("blocking_modifiers"))
        fig["blocking_modifiers_doc_scope"] += bool(r.get("blocking_modifiers_doc_scope"))
        fig["variant_anti_keywords"] += sum(1 for v in r.get("icd9_variants", []) if v.get("anti_keywords"))
        fig["variant_surrogato"] += sum(1 for v in r.get("icd9_variants", []) if v.get("surrogato"))
        fig["inps_pct"] += any(k in r for k in ("_inps_pct_riferimento", "_inps_pct_riferimento_min", "_inps_pct_riferimento_max"))
        fig["word_boundary"] += bool(r.get("word_boundary"))
        fig["checkbox_only"] += bool(r.get("checkbox_only"))
        fig["unvalidated_gravity"] += bool(r.get("_unvalidated_gravity"))
        fig[f"gravity_{g}"] += 1
        for cb in r.get("checkboxes", []):
            fig[f"checkbox_{cb}"] += 1
    code_owner = {}
    for r in recs:
        for c in [r.get("icd9", "")] + [v.get("code", "") for v in r.get("icd9_variants", [])]:
            if c and c not in code_owner:
                code_owner[c] = r["nome"]
    fig["codeToCondition"] = len(code_owner)
    if len(recs) == len(names):
        targets = {"conditions": (344, 344), "keywords": (3717, None), "anti_keywords": (2021, None),
                   "with_require_context": (95, 108), "require_context_strict": (8, 8), "with_variants": (203, 223),
                   "variant_records": (1266, None), "infer_from_therapy": (34, 34), "infer_from_procedure": (24, 24),
                   "ranking_boost": (6, 6), "inps_pct": (4, 4), "gravity_5": (56, 66), "gravity_10": (3, 3),
                   "codeToCondition": (729, 805), "blocking_modifiers": (7, 7), "blocking_modifiers_doc_scope": (2, 2),
                   "unvalidated_gravity": (15, 15), "checkbox_gravita_dm_2007": (61, 61),
                   "checkbox_neoplasia_in_atto": (15, 15), "checkbox_competenza_anffas": (3, 3),
                   "checkbox_intrasportabilita": (1, 1), "checkbox_fatto_illecito_terzi": (1, 1),
                   "word_boundary": (4, 4), "checkbox_only": (3, 3), "gravity_override": (70, 78),
                   "variant_anti_keywords": (12, 12), "variant_surrogato": (11, 11)}
        for k, (lo, hi) in targets.items():
            v = fig[k]
            if v < lo or (hi is not None and v > hi):
                errors.append(f"figure {k} = {v}, want {lo}..{hi if hi is not None else ''}")
    for e in errors:
        print("ERROR", e)
    for k in sorted(fig):
        print(f"{k}: {fig[k]}")
    sys.exit(1 if errors else 0)


if __name__ == "__main__":
    main()
