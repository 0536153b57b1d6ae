#!/usr/bin/env python3
"""Fails when a step after tagging reads a report's text instead of the annotated record.

The tagger reads each report once and records every mention with its sentence, section, date and
what the report asserts of it (present, denied, a relative's, over, planned, advised against, an
allergy); the profile carries that record (ClinicalProfile::Referti) from its first pass. A step
that goes back to the report text with expressions of its own sees none of those assertions, so
a fix in the tagger never reaches it: a relative's cancer or a drug to avoid comes back as the
patient's. Under src/engine these count as such a read, outside comments and string literals:

  in the floors above tagging (profile, scores, inps, refine, sections, finish, pipeline):
    DocParsed, TestoReferto     a report with its text handed to a step
    <profile>.Documenti         the profile's reports read (an assignment is no read)
    in.docs                     the analysis's reports read by a pass row
    ParseMillewinExport(        a GP printout parsed again from its text
    Preparato                   the record's own prepared text, which only the tagger's look-ups read
  in the tagging floor:
    <profile>.Documenti         a tagging function that reads the profile's reports after tagging

Each occurrence must be listed in the lists file: under [eccezioni] (at most three, each a block
opened by its reason) or under [da convertire] (the readers not yet converted to the record). A
listed line that no longer occurs fails the check too, so the lists only shrink.

Usage: check_raw_text.py [SRC_DIR [LISTS_FILE]]
"""
import os
import re
import sys

ABOVE = ("profile", "scores", "inps", "refine", "sections", "finish", "pipeline")
PROFILE = r"\b(?:profile|p|prof|profilo|ctx\s*\.\s*profile\s*\(\s*\))\s*(?:\.|->)\s*Documenti\b(?!\s*=[^=])"
ABOVE_READS = re.compile(
    r"\bDocParsed\b|\bTestoReferto\b|" + PROFILE +
    r"|\bin\s*\.\s*docs\b|\bParseMillewinExport\s*\(|\bPreparato\b")
TAGGING_READS = re.compile(PROFILE)
NOISE = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
MAX_EXCEPTIONS = 3


def blank(m):
    return re.sub(r"[^\n]", " ", m.group(0))


def norm(line):
    return re.sub(r"\s+", " ", line.strip())


def read_lists(path):
    """{'eccezioni': [(block_reason, [entries])], 'da convertire': [...]}; entries are 'path | code'."""
    lists = {"eccezioni": [], "da convertire": []}
    section, reason, block = None, [], None
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.rstrip("\n")
            s = line.strip()
            m = re.fullmatch(r"\[(.+)\]", s)
            if m:
                section, reason, block = m.group(1), [], None
                if section not in lists:
                    raise SystemExit(f"{path}: sezione sconosciuta [{section}]")
                continue
            if not s:
                block = None
                continue
            if s.startswith("#"):
                if block is not None:
                    block = None
                    reason = []
                reason.append(s.lstrip("# "))
                continue
            if section is None or "|" not in s:
                raise SystemExit(f"{path}: riga fuori formato: {s}")
            if block is None:
                block = (" ".join(reason), [])
                lists[section].append(block)
                reason = []
            p, code = s.split("|", 1)
            block[1].append(f"{p.strip()} | {norm(code)}")
    return lists


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    src_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "src")
    lists_path = sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, "readers.txt")
    lists = read_lists(lists_path)
    errors = []
    found = {}
    engine = os.path.join(src_dir, "engine")
    for root, dirs, files in os.walk(engine):
        dirs.sort()
        floor = os.path.relpath(root, engine).split(os.sep)[0]
        if floor in ABOVE:
            pattern = ABOVE_READS
        elif floor == "tagging":
            pattern = TAGGING_READS
        else:
            continue
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(root, name)
            rel = "src/" + os.path.relpath(path, src_dir).replace(os.sep, "/")
            with open(path, encoding="utf-8", errors="replace") as f:
                original = f.read()
            code = NOISE.sub(blank, original)
            src_lines = original.split("\n")
            for n, line in enumerate(code.split("\n"), 1):
                m = pattern.search(line)
                if m:
                    key = f"{rel} | {norm(src_lines[n - 1])}"
                    found.setdefault(key, []).append((n, re.sub(r"\s+", "", m.group(0))))
    listed = {}
    for section, blocks in lists.items():
        for reason, entries in blocks:
            if section == "eccezioni" and not reason:
                errors.append(f"{lists_path}: un'eccezione senza il suo motivo: {entries[0]}")
            for e in entries:
                listed[e] = section
    if len(lists["eccezioni"]) > MAX_EXCEPTIONS:
        errors.append(f"{lists_path}: {len(lists['eccezioni'])} eccezioni, al massimo {MAX_EXCEPTIONS}")
    for key, where in sorted(found.items()):
        if key in listed:
            continue
        path = key.split(" | ", 1)[0]
        for n, what in where:
            errors.append(f"{path}:{n}: reads the report text after tagging ({what}): read the annotated record")
    for key, section in sorted(listed.items()):
        if key not in found:
            errors.append(f"{lists_path}: [{section}] '{key}' no longer occurs: remove it")
    for e in errors:
        print(e)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
