#!/usr/bin/env python3
"""Builds src/engine/data/farmaci_atc.json, the drug table, from the public AIFA lists.

    python3 tools/data/gen_farmaci_atc.py DATA_DIR

DATA_DIR/farmaci/farmaci.csv holds one row per (brand, active ingredient) of the medicines
reimbursed in classes A and H (AIFA, CC BY 4.0): "denominazione;principio_attivo;atc;classe;fonte".

One entry per (active ingredient, ATC code): the ingredient in key form ("levodopa/carbidopa"
becomes "levodopa_carbidopa"), its ATC code, the engine's therapy class and the brands written
in lower case. An ingredient sold under several ATC codes (eye drops and tablets) gets one entry
per code; its most common code comes last, so that the ingredient's own name resolves to it.
Besides the brands an entry carries the plainer ways a report writes its ingredient: without the
salt or the parenthesised note ("enoxaparina sodica" is also "enoxaparina") and, for a pair,
both orders ("carbidopa/levodopa").

The class comes from the ATC code through atc_mapping.json, the longest known prefix first, as
the engine's GetATCClass reads it; codes it does not know go through the hand-made prefix table
HAND_CLASSES below, and "altro" is left when nothing fits. The four curated rows of CURATED are
written as given (their AIFA brands are appended); CLASS_C adds by hand a few common medicines
that are not reimbursed and so are missing from the lists. A single generic word ("calcio", "acido") is
never a brand: the resolver's first-word fallback would turn every «Calcio …» into that drug.

The output is committed; run the script again only when the public data changes.
"""
import collections
import csv
import json
import os
import re
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
OUT = os.path.join(ROOT, "src", "engine", "data", "farmaci_atc.json")
ATC_MAPPING = os.path.join(ROOT, "src", "engine", "data", "atc_mapping.json")

# Brands spelled as an ordinary word of a report: the loader does not read them as drug names.
MARCHI_PAROLE_COMUNI = ["frontal", "laser", "luminale", "target"]

FORMULAZIONI = [
    " coll", " collirio", " collyrium", " col", " cp", " cpr", " compresse", " compressa", " fl",
    " fiale", " fiala", " gtt", " gocce", " sciroppo", " crema", " pomata", " gel", " unguento",
    " bustine", " bustina", " bust", " cerotto", " cerotti", " patch", " spray", " aerosol",
    " inal", " inalatore", " os", " ev", " im", " sc", " sublinguale", " iniettabile", " retard",
    " lp", " ra",
]

# ATC prefixes the engine's mapping does not know (or, for the lipid-lowering drugs that are not
# statins, knows too coarsely), with the class a report's reader expects. Longest prefix wins.
HAND_CLASSES = {
    "A02A": "gastroprotettore", "A02B": "gastroprotettore", "A03": "antispastico",
    "A04": "antiemetico", "A06": "lassativo", "A07E": "antinfiammatorio_intestinale",
    "A10": "antidiabetico", "A11CC": "vitamina_d", "A11": "vitamina", "A12": "integratore_minerale",
    "B02": "antiemorragico", "B03XA": "eritropoietina", "B03": "supplemento_ematologico",
    "C01A": "digitalico", "C01E": "antianginoso", "C04": "vasodilatatore", "C09X": "antipertensivo",
    "C10AB": "ipolipemizzante", "C10AC": "ipolipemizzante", "C10AD": "ipolipemizzante",
    "C10AX": "ipolipemizzante", "C10B": "statina", "D": "dermatologico", "G03": "ormone_sessuale",
    "G04BD": "antispastico", "H03B": "antitiroideo", "J01": "antibiotico", "J04": "antibiotico",
    "J02": "antimicotico", "J05": "antivirale", "J07": "vaccino", "M02": "antinfiammatorio",
    "M03": "miorilassante", "M04": "antigottoso", "N04A": "antiparkinson", "N05A": "antipsicotico",
    "N05B": "ansiolitico", "N05C": "ipnotico", "N06D": "anticolinesterasico", "N06DX": "antagonista_nmda", "P": "antiparassitario",
    "R05": "mucolitico", "R06": "antistaminico", "S01E": "antiglaucoma",
    # Lithium steadies the mood: the ATC files it among the antipsychotics, a reader does not.
    "N05AN": "stabilizzante_umore",
    # The kinase inhibitors and the monoclonal antibodies of L01 (their current codes and those the
    # older lists still print) are targeted or immune therapy, not chemotherapy.
    "L01E": "target_therapy", "L01F": "target_therapy", "L01FF": "immunoterapia", "L01FX04": "immunoterapia",
    "L01XC": "target_therapy", "L01XC33": "immunoterapia", "L01XE": "target_therapy", "L01XG": "target_therapy",
    "L01XJ": "target_therapy", "L01XK": "target_therapy", "L01XL": "immunoterapia",
    "L01XX43": "target_therapy", "L01XX47": "target_therapy", "L01XX52": "target_therapy",
}
# Prefixes whose hand class replaces the mapping's.
HAND_OVERRIDES = ("C10AB", "C10AC", "C10AD", "C10AX", "L01E", "L01F", "L01XC", "L01XE", "L01XG", "L01XJ",
                  "L01XK", "L01XL", "L01XX43", "L01XX47", "L01XX52")

CLASSES_EXTRA = [
    "altro", "antagonista_nmda", "antidiabetico", "arni", "antiparkinson", "gastroprotettore", "antispastico",
    "antiemetico", "lassativo", "antinfiammatorio_intestinale", "vitamina_d", "vitamina",
    "integratore_minerale", "antiemorragico", "supplemento_ematologico", "eritropoietina",
    "digitalico", "antianginoso", "vasodilatatore", "ipolipemizzante", "dermatologico",
    "ormone_sessuale", "antitiroideo", "antibiotico", "antimicotico", "antivirale", "vaccino",
    "antinfiammatorio", "miorilassante", "antigottoso", "antipsicotico", "ansiolitico", "ipnotico",
    "anticolinesterasico", "antiparassitario", "mucolitico", "antistaminico", "antiglaucoma",
    "stabilizzante_umore", "target_therapy", "immunoterapia",
]

CURATED = [
    {"principio": "metformina", "atc": "A10BA02", "classe": "antidiabetico",
     "brands": ["glucophage", "metforal", "metfonorm", "metformina", "zuglimet", "metforalmille", "keymet", "slowmet"]},
    {"principio": "sacubitril_valsartan", "atc": "C09DX04", "classe": "arni", "brands": ["entresto"]},
    {"principio": "levodopa_carbidopa", "atc": "N04BA02", "classe": "antiparkinson",
     "brands": ["sinemet", "duodopa", "levodopa", "oridopa"]},
    {"principio": "abacavir", "atc": "", "classe": "altro", "brands": ["ziagen", "abacavir"]},
    # Rapid-acting lispro is A10AB04 (the AIFA rows mix in the premixed A10AC04 presentations).
    {"principio": "insulina_lispro_da_dna_ricombinante", "atc": "A10AB04", "classe": "insulina",
     "brands": ["insulina lispro", "lispro", "lyumjev"]},
    # Combinations as reports write them: one drug with the combination's code.
    {"principio": "olmesartan_medoxomil_amlodipina", "atc": "C09DB02", "classe": "sartano",
     "brands": ["olmesartan/amlodipina", "amlodipina/olmesartan", "sevikar"]},
    {"principio": "amoxicillina_acido_clavulanico", "atc": "J01CR02", "classe": "antibiotico",
     "brands": ["amoxicillina/clavulanato", "amoxicillina/acido clavulanico", "amoxicillina-clavulanato",
                "amoxicillina + acido clavulanico", "augmentin"]},
    {"principio": "piperacillina_tazobactam", "atc": "J01CR05", "classe": "antibiotico",
     "brands": ["piperacillina/tazobactam", "piperacillina-tazobactam", "tazocin"]},
    {"principio": "vilanterolo_umeclidinio_fluticasone", "atc": "R03AL08", "classe": "broncodilatatore",
     "brands": ["trelegy", "fluticasone furoato/umeclidinio/vilanterolo", "fluticasone/umeclidinio/vilanterolo"]},
    # Thrombolytic, vitamin D analogue and parenteral iron under the names reports use.
    {"principio": "alteplasi", "atc": "B01AD02", "classe": "anticoagulante", "brands": ["alteplase", "actilyse"]},
    {"principio": "paracalcitolo", "atc": "H05BX02", "classe": "vitamina_d", "brands": ["paricalcitolo", "paricalcitol", "zemplar"]},
    {"principio": "carbossimaltosio_ferrico", "atc": "B03AC", "classe": "supplemento_ematologico",
     "brands": ["ferro carbossimaltosio", "ferinject"]},
    {"principio": "ossigeno", "atc": "V03AN01", "classe": "altro",
     "brands": ["ossigeno terapeutico", "ossigeno medicinale", "ossigeno liquido"]},
]

# Medicines of class C (not reimbursed, so absent from the AIFA lists) that reports name often;
# codes from the WHO ATC index, written by hand.
CLASS_C = [
    {"principio": "paracetamolo", "atc": "N02BE01", "brands": ["tachipirina", "efferalgan"]},
    {"principio": "metamizolo", "atc": "N02BB02", "brands": ["novalgina"]},
    {"principio": "alprazolam", "atc": "N05BA12", "brands": ["xanax", "frontal"]},
    {"principio": "diazepam", "atc": "N05BA01", "brands": ["valium"]},
    {"principio": "bromazepam", "atc": "N05BA08", "brands": ["lexotan"]},
    {"principio": "lormetazepam", "atc": "N05CD06", "brands": ["minias"]},
    {"principio": "triazolam", "atc": "N05CD05", "brands": ["halcion"]},
    {"principio": "zolpidem", "atc": "N05CF02", "brands": ["stilnox"]},
    # Potassium binders, alkalinising salts, a triple inhaler, thrombolytics, a urate-lowering
    # enzyme and MS disease-modifying drugs missing from the lists.
    # An antiepileptic and an anti-hypotensive agent reimbursed after the lists were drawn.
    {"principio": "cenobamato", "atc": "N03AX25", "brands": ["ontozry"]},
    {"principio": "midodrina", "atc": "C01CA17", "brands": ["gutron"]},
    {"principio": "patiromer", "atc": "V03AE09", "brands": ["veltassa"]},
    {"principio": "sodio_zirconio_ciclosilicato", "atc": "V03AE10", "brands": ["lokelma", "sodio zirconio ciclosilicato"]},
    {"principio": "sodio_polistirene_sulfonato", "atc": "V03AE01",
     "brands": ["resonium", "kayexalate", "sodio polistirene sulfonato", "polistirene sulfonato di sodio"]},
    {"principio": "calcio_polistirene_sulfonato", "atc": "V03AE01",
     "brands": ["sorbisterit", "calcio polistirene sulfonato", "polistirene sulfonato di calcio"]},
    {"principio": "sodio_bicarbonato", "atc": "B05XA02", "brands": ["bicarbonato di sodio", "sodio bicarbonato"]},
    {"principio": "potassio_citrato", "atc": "A12BA02", "brands": ["citrato di potassio", "potassio citrato", "acalka"]},
    {"principio": "budesonide_glicopirronio_formoterolo", "atc": "R03AL11",
     "brands": ["trixeo", "riltrego", "budesonide/glicopirronio/formoterolo"]},
    {"principio": "reteplase", "atc": "B01AD07", "brands": ["rapilysin"]},
    {"principio": "rasburicase", "atc": "V03AF07", "brands": ["fasturtec"]},
    {"principio": "ofatumumab", "atc": "L04AG12", "brands": ["kesimpta"]},
    {"principio": "ozanimod", "atc": "L04AE02", "brands": ["zeposia"]},
    {"principio": "ponesimod", "atc": "L04AE04", "brands": ["ponvory"]},
    # Psychiatric drugs a therapy list names often: a benzodiazepine in drops, an antidepressant
    # and the older antipsychotics (depot ones included).
    {"principio": "delorazepam", "atc": "N05BA23", "brands": ["en", "delorazepam"]},
    # The benzodiazepine an epileptologist adds to two antiepileptics.
    {"principio": "clobazam", "atc": "N05BA09", "brands": ["frisium"]},
    {"principio": "agomelatina", "atc": "N06AX22", "brands": ["valdoxan", "thymanax"]},
    {"principio": "sulpiride", "atc": "N05AL01", "brands": ["dobren", "meresa"]},
    {"principio": "promazina", "atc": "N05AA03", "brands": ["talofen"]},
    {"principio": "flufenazina", "atc": "N05AB02", "brands": ["moditen", "flufenazina decanoato"]},
    {"principio": "perfenazina", "atc": "N05AB03", "brands": ["trilafon"]},
    # The intravenous iron of the dialysis sessions.
    {"principio": "ferro_saccarato", "atc": "B03AC", "brands": ["venofer", "ferro saccarosio", "ferro sucrosio",
                                                                 "saccarato ferrico", "ferro saccarato ev"]},
]

# Ways a report writes an ingredient of the lists that none of its brands spells: the word order
# of speech («carbonato di calcio»), the name without its final vowel, the shop name of a
# low-dose aspirin, and a three-letter abbreviation (the engine reads names that short only
# before a strength).
WRITTEN_AS = {
    "acido_acetilsalicilico": ["aspirinetta", "asa", "cardioaspirina"],
    "calcio_carbonato": ["carbonato di calcio"],
    # Diabetologists write an insulin analogue by its own name, without «insulina».
    "insulina_aspart": ["aspart"],
    "insulina_degludec": ["degludec"],
    "insulina_detemir": ["detemir"],
    "insulina_glargine": ["glargine"],
    "insulina_glulisina": ["glulisina", "glulisine"],
    "lantanio": ["carbonato di lantanio", "lantanio carbonato", "fosrenol"],
    "litio_carbonato": ["carbonato di litio"],
}

# Words that name a substance class, never one medicine.
GENERIC = {
    "acido", "calcio", "sodio", "potassio", "magnesio", "ferro", "ferroso", "zinco", "vitamina",
    "insulina", "sale", "sali", "soluzione", "acqua", "glucosio", "cloruro", "fosfato", "carbonato",
    "bicarbonato", "ossido", "idrossido", "olio", "estratto", "complesso", "fattore", "vaccino",
    "immunoglobulina", "albumina", "omega", "associazioni", "ossigeno",
}
# Salt and production words a report leaves out when it names the ingredient.
SALT_TAIL = re.compile(
    r"\s+(?:sodica|sodico|sodio|potassica|potassico|potassio|calcica|calcico|magnesica|magnesico|"
    r"cloridrato|dicloridrato|bromidrato|maleato|mesilato|besilato|tartrato|succinato|fumarato|"
    r"monoidrato|diidrato|triidrato|mofetile|da dna ricombinante|da dna ricomb)$")
# The variant letter of a biological medicine, which reports often leave out ("epoetina alfa").
VARIANT_TAIL = re.compile(r"\s+(?:alfa|beta|teta|zeta)$")
ATC_RE = re.compile(r"^[A-Z]\d{2}[A-Z]{2}\d{2}$|^[A-Z]\d{2}[A-Z]{2}$")


def farmaco_key(name):
    """The drug table's key, as the engine's normalizeFarmacoKey computes it."""
    s = name.strip().lower()
    if not s:
        return ""
    s = s.rstrip(".,:;/\\ \t\r\n")
    s = "".join(c if (c in "-_" or "0" <= c <= "9" or "a" <= c <= "z") else " " for c in s).strip()
    changed = True
    while changed:
        changed = False
        for f in FORMULAZIONI:
            if s.endswith(f):
                s = s[: -len(f)].strip()
                changed = True
    return "_".join(s.split())


def atc_class(atc, mapping):
    if len(atc) <= 2:
        return ""
    code = atc.upper()
    for n in range(len(code), 2, -1):
        if code[:n] in mapping:
            return mapping[code[:n]]
    return ""


def hand_class(atc):
    for n in range(len(atc), 0, -1):
        if atc[:n] in HAND_CLASSES:
            return HAND_CLASSES[atc[:n]]
    return ""


def class_of(atc, mapping):
    if not atc:
        return "altro"
    if atc.startswith(HAND_OVERRIDES):
        return hand_class(atc)
    return atc_class(atc, mapping) or hand_class(atc) or "altro"


def plain_forms(principio):
    """Other ways a report writes the ingredient: no parenthesised note, no salt, pairs reversed."""
    parts = [re.sub(r"\s*\([^)]*\)", "", p).strip() for p in principio.split("/")]
    parts = [SALT_TAIL.sub("", p).strip() for p in parts]
    forms = ["/".join(parts)]
    if len(parts) == 2:
        forms.append(parts[1] + "/" + parts[0])
    return forms


def variant_form(principio):
    """The ingredient without its variant letter ("epoetina alfa" -> "epoetina"), or None."""
    plain = plain_forms(principio)[0]
    if "/" in plain or not VARIANT_TAIL.search(plain):
        return None
    return VARIANT_TAIL.sub("", plain)


def main(data):
    with open(ATC_MAPPING, encoding="utf-8") as f:
        mapping = {k: v for k, v in json.load(f).items() if not k.startswith("_") and isinstance(v, str)}
    classes = sorted(set(mapping.values()) | set(CLASSES_EXTRA))
    if len(classes) != 69:
        sys.exit("expected 69 classes, got %d" % len(classes))
    with open(os.path.join(data, "farmaci", "farmaci.csv"), encoding="utf-8", newline="") as f:
        rows = list(csv.DictReader(f, delimiter=";"))

    # (ingredient key) -> ATC code -> brands; the row count of each code picks the main one.
    groups = collections.OrderedDict()
    counts = collections.defaultdict(collections.Counter)
    sources = collections.defaultdict(set)
    written = {}
    for r in rows:
        pa = r["principio_attivo"].strip()
        pkey = farmaco_key(re.sub(r"\s*\([^)]*\)", "", pa))
        if not pkey:
            continue
        atc = r["atc"].split("|")[0].strip()
        if atc and not ATC_RE.match(atc):
            sys.exit("malformed ATC %r in %r" % (atc, r))
        groups.setdefault(pkey, collections.OrderedDict()).setdefault(atc, [])
        groups[pkey][atc].append(r["denominazione"].strip().lower())
        counts[pkey][atc] += 1
        sources[(pkey, atc)].update(r["classe"].split("|"))
        written.setdefault(pkey, pa)

    # A variant-less name is kept only where every variant has the same ATC code: "epoetina"
    # (alfa, beta, teta and zeta are all B03XA01), not "agalsidasi" (A16AB03 and A16AB04).
    variant_codes = collections.defaultdict(set)
    for pkey in groups:
        v = variant_form(written[pkey])
        if v:
            variant_codes[v].add(max(counts[pkey], key=lambda a: (counts[pkey][a], a)))

    curated = {c["principio"]: c for c in CURATED}
    entries = []
    for pkey in sorted(groups):
        by_atc = groups[pkey]
        # Rows without a code join the ingredient's main code.
        main_atc = max((a for a in by_atc if a), key=lambda a: (counts[pkey][a], a), default="")
        if "" in by_atc and main_atc:
            by_atc[main_atc].extend(by_atc.pop(""))
        extra = plain_forms(written[pkey])
        v = variant_form(written[pkey])
        if v and len(variant_codes[v]) == 1:
            extra.append(v)
        if pkey in curated:
            c = curated[pkey]
            brands = list(c["brands"])
            for atc in by_atc:
                brands += by_atc[atc]
            entries.append(({"principio": pkey, "atc": c["atc"], "classe": c["classe"]}, brands + extra,
                            {"_manual_curation": True, "_source": "manuale+aifa"}))
            continue
        order = sorted((a for a in by_atc if a != main_atc), key=lambda a: (-counts[pkey][a], a)) + [main_atc]
        extra += WRITTEN_AS.get(pkey, [])
        for atc in order:
            brands = by_atc[atc] + (extra if atc == main_atc else [])
            src = "aifa_2020_2021_" + "_".join(sorted(sources[(pkey, atc)] or {"A"}))
            entries.append(({"principio": pkey, "atc": atc, "classe": class_of(atc, mapping)}, brands,
                            {"_source": src}))

    known = {e[0]["principio"] for e in entries}
    for c in CLASS_C:
        if c["principio"] in known:
            sys.exit("class C entry %r is in the AIFA lists now: drop it" % c["principio"])
        entries.append(({"principio": c["principio"], "atc": c["atc"], "classe": class_of(c["atc"], mapping)},
                        c["brands"] + [c["principio"]], {"_manual_curation": True, "_source": "manuale_classe_C"}))
    entries.sort(key=lambda e: e[0]["principio"])

    out = []
    for head, brands, meta in entries:
        seen, kept = set(), []
        for b in brands:
            k = farmaco_key(b)
            if not k or k in seen or k in GENERIC:
                continue
            seen.add(k)
            kept.append(b)
        e = dict(head)
        if e["classe"] not in classes:
            sys.exit("class %r outside the 69" % e["classe"])
        if kept:
            e["brands"] = kept
        e.update(meta)
        out.append(e)

    doc = {
        "_doc": "Tabella dei farmaci: principio attivo (in forma di chiave), codice ATC, classe terapeutica "
                "interna e nomi commerciali. Generata da tools/data/gen_farmaci_atc.py.",
        "_source": "Contiene dati AIFA - Agenzia Italiana del Farmaco (liste dei farmaci di classe A e H, "
                   "liste di trasparenza, anagrafica ATC), licenza CC BY 4.0, elaborati; "
                   "https://www.aifa.gov.it/liste-farmaci-a-h",
        "_classi": classes,
        "formulazioni_strippate": FORMULAZIONI,
        "marchi_parole_comuni": MARCHI_PAROLE_COMUNI,
        "farmaci": out,
    }
    with open(OUT, "w", encoding="utf-8") as f:
        f.write("{\n")
        keys = list(doc)
        for i, k in enumerate(keys):
            sep = "," if i + 1 < len(keys) else ""
            if k == "farmaci":
                f.write(' "farmaci": [\n')
                f.write(",\n".join("  " + json.dumps(e, ensure_ascii=False) for e in out))
                f.write("\n ]%s\n" % sep)
            else:
                f.write(" %s: %s%s\n" % (json.dumps(k), json.dumps(doc[k], ensure_ascii=False), sep))
        f.write("}\n")
    nbrands = sum(len(e.get("brands", [])) for e in out)
    print("entries %d, with ATC %d, brands %d, classes %d" % (
        len(out), sum(1 for e in out if e["atc"]), nbrands, len({e["classe"] for e in out})))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
