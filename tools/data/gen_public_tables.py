#!/usr/bin/env python3
"""Builds the engine's embedded tables that come from public reference data.

    python3 tools/data/gen_public_tables.py DATA_DIR

DATA_DIR holds the prepared public data (icd9cm/, nomi/, comuni/). Writes into src/engine/data/:

  icd9cm_descrizioni.csv  official Italian ICD-9-CM 2007 diagnosis descriptions (Ministero della
                          Salute), one line per code: "code;description";; with CR LF line ends,
                          after the header "icd9cm;descrizione";;. UTF-8; the official upper-case
                          text is kept, since lower-casing it would also lower-case eponyms
                          (Parkinson, Hodgkin) that no list tells apart reliably.
  nomi_italiani.json      first names and surnames, lower case, sorted and without repeats
                          (@italia-tools/faker and @faker-js/faker, MIT).
  comuni_italiani.json    names of the active municipalities (no end date), lower case, sorted
                          and without repeats (ANPR archivio comuni, Ministero dell'Interno,
                          CC BY 4.0).

The outputs are committed; run the script again only when the public data changes.
"""
import csv
import json
import os
import sys

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "engine", "data")


def read_csv(path):
    with open(path, encoding="utf-8", newline="") as f:
        return list(csv.DictReader(f, delimiter=";"))


def write_json(name, doc):
    with open(os.path.join(OUT, name), "w", encoding="utf-8") as f:
        f.write(json.dumps(doc, ensure_ascii=False, indent=1))
        f.write("\n")


def icd9_labels(data):
    rows = read_csv(os.path.join(data, "icd9cm", "diagnosi.csv"))
    lines = ['"icd9cm;descrizione";;']
    for r in rows:
        code, desc = r["codice"].strip(), r["descrizione"].strip()
        # The loader trims double quotes around each field and splits at the first semicolon;
        # the table has neither inside a code, and a quote closing a description would be lost.
        if not code or not desc or ";" in code or '"' in code or desc.endswith('"'):
            sys.exit("icd9: unexpected row %r" % r)
        lines.append('"%s;%s";;' % (code, desc))
    with open(os.path.join(OUT, "icd9cm_descrizioni.csv"), "w", encoding="utf-8", newline="") as f:
        f.write("\r\n".join(lines) + "\r\n")
    return len(rows)


def names(data):
    def read(name, field0):
        out = set()
        with open(os.path.join(data, "nomi", name), encoding="utf-8") as f:
            for line in f:
                line = line.strip()
                if line:
                    v = " ".join((line.split(";")[0] if field0 else line).split()).lower()
                    if v:
                        out.add(v)
        return sorted(out)

    nomi, cognomi = read("nomi.txt", True), read("cognomi.txt", False)
    write_json("nomi_italiani.json", {
        "_doc": "Nomi propri e cognomi italiani in minuscolo, per riconoscere la firma di un medico "
                "in coda a un estratto. Generato da tools/data/gen_public_tables.py.",
        "_source": "Nomi: @italia-tools/faker (dati ISTAT, peso >= 5) e @faker-js/faker locale it; "
                   "cognomi: @italia-tools/faker e @faker-js/faker locale it. Licenza MIT.",
        "nomi": nomi,
        "cognomi": cognomi,
    })
    return len(nomi), len(cognomi)


def comuni(data):
    rows = read_csv(os.path.join(data, "comuni", "comuni.csv"))
    active = sorted({" ".join(r["denominazione"].split()).lower() for r in rows if not r["data_fine"].strip()})
    write_json("comuni_italiani.json", {
        "_doc": "Denominazioni dei comuni italiani attivi, in minuscolo. Generato da "
                "tools/data/gen_public_tables.py.",
        "_source": "ANPR, archivio dei comuni (Ministero dell'Interno), aggiornato al 2024; licenza CC BY 4.0.",
        "comuni": active,
    })
    return len(active)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    data = sys.argv[1]
    print("icd9cm_descrizioni.csv: %d codici" % icd9_labels(data))
    print("nomi_italiani.json: %d nomi, %d cognomi" % names(data))
    print("comuni_italiani.json: %d comuni" % comuni(data))


if __name__ == "__main__":
    main()
