#!/usr/bin/env python3
"""Lists the catalogue keywords that may name something else in their sentence and that nothing
in their condition guards.

Classes (a keyword may fall in more than one):
  corta   4 letters or fewer ("osa", "dm2", " ned ")
  sigla   an acronym as the matcher reads one: one token, no "-" or "/", at most 5 characters
          besides dots ("lmc", "osahs")
  comune  a common Italian word or a unit symbol with another sense in reports
          (parole_comuni.txt: "depressione", "tamponamento", "atm")

A short keyword (corta or sigla) that stands as a word inside the name of a laboratory test, a
formula, a scale or a regimen ("ckd" in "eGFR (CKD-EPI)", "copd" in "COPD Assessment Test") must
have, besides, an anti-keyword that spells that sense out: one holding the keyword that is part of
the name or holds it. The names are nomi_esami_scale.txt and the laboratory names of the engine's
tables (lab_name_aliases.json, fse_lab_mapping.json, lab_ranges.json).

A short keyword that is itself such a name ("psa" the prostate antigen, "mrc" the muscle scale,
"pct" the procalcitonin) must have a rule in keyword_non_seguita_da.json: followed by its value
("PSA 2,1", "MRC 4/5") it is the test or the grade, never the disease.

A required-context term or a variant keyword must name the disease's own world, never a laboratory
test: a normal value ("creatinina 0.8") would satisfy "creatinin" as well as a raised one. A term
names a test when it is a laboratory name of the engine's tables, the first word of one or, from 4
letters on, the stem one begins with; the conditions of abnormal findings (codes 790-796) keep
theirs.

A required-context term of one or two letters ("st", "rm") must be written with its blanks (" st ")
so that it stands as a word: bare, it is found inside almost any word of the window.

A word of a keyword or anti-keyword that ends in an accented vowel ("fragilità") must have its root
in ortografia_accenti.json, so that its other spellings ("fragilita'", "fragilita") are read alike.

A listed keyword is guarded when its condition has a required context for it, or an anti-keyword
that contains it (the other sense spelled out), or it is kept with a one-line reason in the
record's "_note" object ({"keyword": "why it is safe"}). A reason for a keyword that
is no longer listed, or no longer in the record, is an error too, so the notes stay true.

usage: lint.py [CONDITIONS_JSON] [--all]   prints the counts by class and the unguarded
                                             keywords (every listed one with --all); exits 1
                                             when any is unguarded
"""
import collections, json, os, re, sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))


def read_list(name):
    """A word list of this folder: one entry a line, lower case, "#" starts a comment."""
    entries = set()
    with open(os.path.join(HERE, name), encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip().lower()
            if line:
                entries.add(line)
    return entries


def load_common():
    return read_list("parole_comuni.txt")


def load_names():
    """Laboratory, formula, scale and regimen names, lower case."""
    return read_list("nomi_esami_scale.txt") | lab_names()


def names_holding(keyword, names):
    """The names in which the keyword stands as a whole word, the keyword itself excluded."""
    t = keyword.strip().lower()
    if not t:
        return []
    word = re.compile(r"(?<![0-9a-zà-ù])" + re.escape(t) + r"(?![0-9a-zà-ù])")
    return sorted(n for n in names if n != t and word.search(n))


def name_guard(record, keyword, name):
    """An anti-keyword of the record that holds the keyword and is part of the name or holds it."""
    t = keyword.strip().lower()
    for a in record.get("anti_keywords", []):
        a = a.strip().lower()
        if a != t and t in a and (a in name or name in a):
            return a
    return None


def load_value_rules():
    """The keywords of keyword_non_seguita_da.json, lower case."""
    try:
        with open(os.path.join(ROOT, "src", "engine", "data", "keyword_non_seguita_da.json"), encoding="utf-8") as f:
            rules = json.load(f).get("regole", {})
    except (OSError, ValueError):
        return set()
    return {k.strip().lower() for k in rules if not k.startswith("_")}


def lab_names():
    """The laboratory names of the engine's tables, lower case."""
    names = set()
    data = os.path.join(ROOT, "src", "engine", "data")
    for doc, key in (("lab_name_aliases.json", "aliases"), ("fse_lab_mapping.json", None), ("lab_ranges.json", None)):
        try:
            with open(os.path.join(data, doc), encoding="utf-8") as f:
                table = json.load(f)
        except (OSError, ValueError):
            continue
        table = table.get(key, {}) if key else table
        names.update(k.strip().lower() for k in table if not k.startswith("_"))
    return names


def names_lab(term, labs):
    """Whether the term is a laboratory name, the first word of one or, from 4 letters on, its stem."""
    t = term.strip().lower()
    if len(t) < 3:
        return False
    return any(n == t or n.split(" ", 1)[0] == t or (len(t) >= 4 and n.startswith(t)) for n in labs)


def lab_context_terms(record, labs):
    """The required-context terms of the record that name a laboratory test ("creatinin")."""
    out = []
    for key, terms in (record.get("require_context") or {}).items():
        for term in terms or []:
            if names_lab(term, labs):
                out.append((key, term))
    return out


def lab_variant_keywords(record, labs):
    """Variant keywords that name a laboratory test, outside the conditions of abnormal findings
    (codes 790-796), whose own world the laboratory is."""
    if str(record.get("icd9", "")).startswith("79"):
        return []
    return [v.get("keyword", "") for v in record.get("icd9_variants", []) if names_lab(v.get("keyword", ""), labs)]


def bare_short_context_terms(record):
    """The required-context terms of one or two letters written without a leading blank."""
    out = []
    for key, terms in (record.get("require_context") or {}).items():
        for term in terms or []:
            t = term.strip()
            if t and len(t) <= 2 and t.isalpha() and not term.startswith(" "):
                out.append((key, term))
    return out


ACCENTED = {"à": "a", "è": "e", "é": "e", "ì": "i", "ò": "o", "ù": "u"}


def load_roots():
    try:
        with open(os.path.join(ROOT, "src", "engine", "data", "ortografia_accenti.json"), encoding="utf-8") as f:
            return {r.strip().lower() for r in json.load(f).get("radici_accentate", [])}
    except (OSError, ValueError):
        return set()


def accented_without_root(record, roots):
    """Words of 4 letters or more ending in an accented vowel whose root has no other spellings."""
    out = set()
    for lst in ("keywords", "anti_keywords"):
        for k in record.get(lst, []):
            for w in re.findall(r"[a-zàèéìòù]+", k.lower()):
                if len(w) >= 4 and w[-1] in ACCENTED and w[:-1] + ACCENTED[w[-1]] not in roots:
                    out.add(w)
    return sorted(out)


def classes(keyword, common):
    t = keyword.strip().lower()
    out = []
    if sum(c.isalpha() for c in t) <= 4:
        out.append("corta")
    if t and not any(c in t for c in " \t-/") and len(t.replace(".", "")) <= 5:
        out.append("sigla")
    if t in common:
        out.append("comune")
    return out


def guard(record, keyword):
    """How the keyword is guarded in its record, or None."""
    k = keyword.lower()
    t = k.strip()
    rc = record.get("require_context") or {}
    if any(key.lower() == k and words for key, words in rc.items()):
        return "contesto"
    for a in record.get("anti_keywords", []):
        a = a.lower()
        if t in a and a.strip() != t:
            return "anti_keyword"
    notes = record.get("_note") or {}
    if str(notes.get(keyword, "")).strip():
        return "nota"
    return None


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    path = args[0] if args else os.path.join(ROOT, "src", "engine", "data", "conditions.json")
    show_all = "--all" in sys.argv
    common = load_common()
    names = load_names()
    labs = lab_names()
    value_rules = load_value_rules()
    roots = load_roots()
    recs = json.load(open(path, encoding="utf-8"))
    listed = collections.Counter()
    unguarded = collections.Counter()
    by_guard = collections.Counter()
    errors = []
    for r in recs:
        name = r.get("nome", "?")
        kws = r.get("keywords", [])
        flagged = set()
        for k in kws:
            cls = classes(k, common)
            if not cls:
                continue
            flagged.add(k)
            g = guard(r, k)
            by_guard[g or "nessuna"] += 1
            for c in cls:
                listed[c] += 1
                if g is None:
                    unguarded[c] += 1
            if g is None:
                errors.append(f"{name}: {k!r} ({', '.join(cls)}): no required context, anti-keyword or note")
            if ("corta" in cls or "sigla" in cls) and k.strip().lower() in names and k.strip().lower() not in value_rules:
                errors.append(f"{name}: {k!r} is itself a test or scale name: no rule in keyword_non_seguita_da.json for its value")
            if "corta" in cls or "sigla" in cls:
                for n in names_holding(k, names):
                    if name_guard(r, k, n) is None:
                        errors.append(f"{name}: {k!r} stands inside the name {n!r}: no anti-keyword for it")
            elif show_all:
                print(f"{name}: {k!r} ({', '.join(cls)}): {g}")
        for key, term in lab_context_terms(r, labs):
            errors.append(f"{name}: context {term!r} of {key!r} names a laboratory test, which a normal value satisfies")
        for k in lab_variant_keywords(r, labs):
            errors.append(f"{name}: variant keyword {k!r} names a laboratory test, which a normal value satisfies")
        for key, term in bare_short_context_terms(r):
            errors.append(f"{name}: context {term!r} of {key!r} is found inside other words: write it with its blanks")
        for w in accented_without_root(r, roots):
            errors.append(f"{name}: {w!r} has no root in ortografia_accenti.json, so its other spellings are not read")
        for k, why in (r.get("_note") or {}).items():
            if k not in kws:
                errors.append(f"{name}: note for {k!r}, which is not a keyword of the condition")
            elif k not in flagged:
                errors.append(f"{name}: note for {k!r}, which the lint does not list")
            elif not isinstance(why, str) or not why.strip() or "\n" in why:
                errors.append(f"{name}: the note for {k!r} must be one line of text")
    for c in ("corta", "sigla", "comune"):
        print(f"{c}: {listed[c]} listed, {unguarded[c]} unguarded")
    print("guards: " + ", ".join(f"{g} {n}" for g, n in sorted(by_guard.items())))
    for e in errors:
        print(e)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
