#!/usr/bin/env python3
"""Builds the two DM 5/2/1992 documents of the invalidity percentage lookup.

    python3 tools/data/gen_dm1992.py DATA_DIR

DATA_DIR holds the prepared public data (dm1992/tabella_a.csv, icd9cm/diagnosi.csv). Writes into
src/engine/data/:

  dm_1992_table.json    Table A of DM 5/2/1992 (rettificata con DM 14/6/1994), one voice per code in
                        the decree's order (by band of ten points, then by code): the rows of the
                        public extract copied unchanged, the others from dm1992_voci.txt beside
                        this script, written from the decree's structure. Every voice carries
                        its provenance: "verificata" with a short citation of the public copy it
                        was read in (only rows of the extract), or "da_verificare"; a voice
                        without one, or a code written twice, is refused.
  icd9_to_dm_1992.json  ICD-9-CM 2007 code -> candidate decree codes graded by stage, the
                        decree's silences (no_dm_entry) and the list of codes the decree does not
                        make invalidating. The rows are curated below, by hand, plus one row of
                        hints for each weighty catalogue code (conditions.json) that no curated row
                        answers; the no-DM list names code families that are expanded from the
                        official ICD-9-CM list.

The script checks what the lookup relies on (every key and no-DM code is an ICD-9-CM code, every
decree code of the mapping is a voice of the table with a percentage it allows) and refuses to
write otherwise. The outputs are committed; run it again only when the rows change.
"""
import collections
import csv
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "src", "engine", "data")


def read_csv(path):
    with open(path, encoding="utf-8", newline="") as f:
        return list(csv.DictReader(f, delimiter=";"))


# ---- Table A -------------------------------------------------------------------------------

def band_index(v):
    """The decree's bands of ten points: 0-10, 11-20, ... 91-100."""
    return 0 if v <= 10 else (v - 1) // 10


# Short citations of the public copies the extract's rows were read in, by the ids of its
# `fonte` column. The first id of a row is where its code and value were read.
EXTRACT_SOURCES = {
    "ARP42": "arpnet.it, trascrizione del DM 5/2/1992, Terza parte, fascia 61-70",
    "ARP50": "arpnet.it, trascrizione del DM 5/2/1992, Terza parte, fascia 31-40",
    "SLB": "studiolegalebuonomo.it, voci cardiologiche del DM 5/2/1992",
    "DP1": "docplayer.it, tabella dell'apparato cardiocircolatorio",
    "MDS": "medisoc.it, L'invalidita' civile e il diabete mellito",
    "FCR": "fibrosicisticaricerca.it, percentuali di invalidita' nella fibrosi cistica",
    "LLPT": "laleggepertutti.it, depressione e invalidita'",
    "ZTU": "zerottounonews.it, depressione e invalidita'",
    "PMI": "pmi.it, depressione tra le patologie invalidanti",
    "N24": "news24web.it, invalidita' per depressione",
    "OCC": "occhio.it, percentuali di invalidita'",
    "NRS24": "app.nurse24.it, invalidita' riconosciute: patologie dell'apparato digerente (testo abbreviato)",
}

# Rows of the extract whose own sources disagree or doubt them: they stay to be checked on the
# decree's text. 1202: the sources give 10 or 15. 6406: the only source calls the code imprecise.
# 6421: printed 40-50 where every other band starts at x1.
EXTRACT_DOUBTS = {"1202", "6406", "6421"}

VERIFIED = "verificata"
UNVERIFIED = "da_verificare"


def extract_provenance(code, ids):
    """The provenance of a row of the public extract, from the ids of its sources."""
    cites = []
    for i in ids.split("+"):
        if i not in EXTRACT_SOURCES:
            raise SystemExit(f"voce {code}: fonte sconosciuta {i!r}")
        cites.append(EXTRACT_SOURCES[i])
    if code in EXTRACT_DOUBTS:
        return {"provenienza": UNVERIFIED, "_fonte": "; ".join(cites)}
    return {"provenienza": VERIFIED, "fonte_verifica": "; ".join(cites)}


def hand_provenance(code, field):
    """The provenance field of a voice of dm1992_voci.txt. Only a row of the public extract that
    gives the code and the value verifies a voice, so a voice written by hand is refused as
    verified, and a voice without a provenance is refused too."""
    field = field.strip()
    if field == UNVERIFIED:
        return {"provenienza": UNVERIFIED}
    head, sep, note = field.partition(":")
    if head.strip() == UNVERIFIED and sep and note.strip():
        return {"provenienza": UNVERIFIED, "_fonte": note.strip()}
    raise SystemExit(f"voce {code}: provenienza mancante o non valida {field!r} "
                     f"(attesa '{UNVERIFIED}' o '{UNVERIFIED}: <nota>'; una voce e' verificata solo "
                     f"da una riga dell'estratto pubblico)")


def table_entries(data_dir):
    voices = []
    for r in read_csv(os.path.join(data_dir, "dm1992", "tabella_a.csv")):
        lo, hi = int(r["percentuale_min"]), int(r["percentuale_max"])
        e = {"cod_dm": r["codice"], "descrizione": r["descrizione"]}
        if r["fissa"] == "1":
            e["pct_fissa"] = lo
        else:
            e["pct_min"], e["pct_max"] = lo, hi
        e.update(extract_provenance(r["codice"], r["fonte"]))
        voices.append(e)
    extract = {e["cod_dm"] for e in voices}
    with open(os.path.join(HERE, "dm1992_voci.txt"), encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            fields = line.split("|")
            if len(fields) != 4:
                raise SystemExit(f"dm1992_voci.txt:{n}: attesi codice|valore|testo|provenienza: {line!r}")
            code, value, text, prov = fields
            if code in extract:
                raise SystemExit(f"dm1992_voci.txt:{n}: il codice {code} e' gia' una voce dell'estratto pubblico")
            e = {"cod_dm": code, "descrizione": text}
            allegata = value.startswith("T")
            value = value.lstrip("T")
            if "-" in value:
                lo, hi = value.split("-")
                e["pct_min"], e["pct_max"] = int(lo), int(hi)
            else:
                e["pct_fissa"] = int(value)
            if allegata:
                e["tabella_allegata"] = True
            e.update(hand_provenance(code, prov))
            voices.append(e)
    # One voice per code: the lookup indexes the voices by code, and the program refuses a
    # table that repeats one.
    seen = collections.Counter(e["cod_dm"] for e in voices)
    repeated = sorted(c for c, n in seen.items() if n > 1)
    if repeated:
        raise SystemExit(f"codici ripetuti: {repeated}")
    for e in voices:
        lo = e.get("pct_fissa", e.get("pct_min"))
        hi = e.get("pct_fissa", e.get("pct_max"))
        assert 0 <= lo <= hi <= 100, e
    key = lambda e: (band_index(e.get("pct_fissa", e.get("pct_min"))), e["cod_dm"])
    voices.sort(key=key)  # stable: a repeated code keeps its place
    for e in voices:
        assert e.get("provenienza") in (VERIFIED, UNVERIFIED), e
        assert e["provenienza"] == UNVERIFIED or e.get("fonte_verifica"), e
    return voices, extract


# ---- the mapping ----------------------------------------------------------------------------

def dm(cod, pct, stadio, short):
    return {"cod_dm": cod, "pct_fissa": pct, "stadio_match": stadio, "descrizione_short": short}


NYHA = ["NYHA_I", "NYHA_II", "NYHA_III", "NYHA_IV"]

OBESITA = [("7101", 0, "scale_required", "obesita' da graduare per indice di massa corporea"),
           ("7101", 11, "bmi_30_35", "obesita' con BMI tra 30 e 35"),
           ("7102", 21, "bmi_35_40", "obesita' con BMI tra 35 e 40"),
           ("7103", 41, "bmi_oltre_40", "obesita' con BMI superiore a 40")]

# Rows with decree codes: key -> (condition hint, [(code, pct, stage label, short)]).
BIPOLARE = [("2201", 15, "lieve", "ciclotimia compatibile con l'attivita'"),
            ("2202", 36, "moderato", "ciclotimia con attivita' limitata"),
            ("2203", 71, "grave", "ciclotimia senza attivita' possibile")]

DM_ROWS = {
    # The rows whose content the lookup's behaviour is defined on.
    "428": ("scompenso_cardiaco", [("6441", 21, "NYHA_I", "insufficienza cardiaca lieve"),
                                   ("6442", 41, "NYHA_II", "insufficienza cardiaca moderata"),
                                   ("6443", 71, "NYHA_III", "insufficienza cardiaca grave"),
                                   ("6444", 100, "NYHA_IV", "insufficienza cardiaca gravissima")]),
    "414": ("cardiopatia_ischemica", [("6445", 11, "NYHA_I", "coronaropatia lieve"),
                                      ("6446", 41, "NYHA_II", "coronaropatia moderata"),
                                      ("6447", 71, "NYHA_III", "coronaropatia grave"),
                                      ("6448", 100, "NYHA_IV", "coronaropatia gravissima")]),
    # Chronic kidney disease by its own voices, never by those of glomerulonephritis or of the
    # nephrotic syndrome: G1-G3a initial insufficiency, G4-G5 severe, dialysis. G3b has no voice
    # of its own in the table: its candidate has no code, and the lookup leaves it to the gravity
    # table rather than call it initial or severe.
    "585": ("irc", [("6462", 21, "lieve", "nefropatia cronica con insufficienza renale iniziale"),
                    ("", 0, "moderato", "stadio G3b: nessuna voce propria"),
                    ("9207", 71, "grave", "insufficienza renale cronica grave in trattamento conservativo"),
                    ("9203", 91, "dialitica", "trattamento dialitico")]),
    # Hypertensive chronic kidney disease is graded as any other by its stage.
    "403": ("irc", [("6462", 21, "lieve", "nefropatia cronica con insufficienza renale iniziale"),
                    ("", 0, "moderato", "stadio G3b: nessuna voce propria"),
                    ("9207", 71, "grave", "insufficienza renale cronica grave in trattamento conservativo"),
                    ("9203", 91, "dialitica", "trattamento dialitico")]),
    "290": ("demenza", [("1002", 61, "iniziale", "demenza iniziale"), ("1003", 100, "grave", "demenza grave")]),
    "332": ("parkinson", [("7348", 41, "moderato", "sindrome extrapiramidale modesta"),
                          ("7346", 91, "grave", "sindrome extrapiramidale grave")]),
    "199.1": ("neoplasia_attiva", [("9322", 11, "favorevole_modesta", "prognosi favorevole, modesta compromissione"),
                                   ("9323", 70, "favorevole_grave", "prognosi favorevole, grave compromissione"),
                                   ("9325", 100, "infausta", "prognosi infausta")]),
    "250": ("diabete_tipo1, diabete_tipo2", [("9309", 41, "complicato_microangiopatia", "diabete classe III micro-macroangiopatico"),
                                             ("9310", 51, "insulino_dipendente_mediocre", "diabete insulino-dipendente, mediocre controllo"),
                                             ("9311", 91, "complicato_grave", "diabete classe IV"),
                                             ("9308", 21, "insulino_trattato", "diabete in terapia insulinica, classe II"),
                                             ("9307", 10, "senza_complicanze", "diabete classe I senza complicanze")]),
    # Obesity is graded by its body-mass class; without a BMI it needs the scale.
    "278.00": ("obesita", OBESITA),
    "278.01": ("obesita", OBESITA),
    "335.20": ("sla", [("7301", 0, "stadio_funzionale_required", "deficit motorio da graduare")]),
    "340": ("sclerosi_multipla", [("7344", 51, "default", "paresi grave arto non dominante")]),
    "V43.65": ("protesi_articolare", [("7221", None, "", "artroprotesi di ginocchio")]),
    # Nervous system and mind.
    "199.0": ("neoplasia_metastatica", [("9323", 70, "favorevole_grave", "prognosi favorevole, grave compromissione"),
                                        ("9325", 100, "infausta", "prognosi infausta")]),
    "294.8": ("demenza", [("1002", 61, "iniziale", "demenza iniziale"), ("1003", 100, "grave", "demenza grave")]),
    # One vertebral fragility fracture is the voice of one vertebral body, at its lowest figure or,
    # written deformed and painful, at its upper one; several written take the voice of multiple
    # fractures.
    "733.13": ("crollo_vertebrale", [("7011", 11, "frattura_singola", "frattura di un corpo vertebrale con cuneizzazione"),
                                     ("7011", 20, "frattura_singola_deforme_dolorante",
                                      "frattura di un corpo vertebrale con cuneizzazione e dolore"),
                                     ("7111", 30, "fratture_multiple", "fratture vertebrali multiple")]),
    "331.0": ("alzheimer", [("1002", 61, "iniziale", "demenza iniziale"), ("1003", 100, "grave", "demenza grave")]),
    # The dementia of a disease filed elsewhere (Alzheimer's with behavioural disturbances,
    # 294.11), the frontotemporal and the Lewy body dementias are dementias the decree grades by
    # their stage, not by the gravity table.
    "294.1": ("demenza, alzheimer", [("1002", 61, "iniziale", "demenza iniziale"), ("1003", 100, "grave", "demenza grave")]),
    "331.1": ("demenza", [("1002", 61, "iniziale", "demenza iniziale"), ("1003", 100, "grave", "demenza grave")]),
    "331.82": ("demenza", [("1002", 61, "iniziale", "demenza iniziale"), ("1003", 100, "grave", "demenza grave")]),
    # Epilepsy by the form and the seizure frequency the reports give; the first code stands
    # when they give neither.
    "345": ("epilessia", [("2002", 10, "localizzata_annuali", "crisi localizzate annuali"),
                          ("2001", 20, "generalizzata_annuali", "crisi generalizzate annuali"),
                          ("2004", 41, "localizzata_mensili", "crisi localizzate mensili"),
                          ("2003", 40, "generalizzata_mensili", "crisi generalizzate mensili"),
                          ("2007", 91, "localizzata_plurisettimanali", "crisi localizzate plurisettimanali o quotidiane"),
                          ("2005", 100, "generalizzata_plurisettimanali", "crisi generalizzate plurisettimanali"),
                          ("2006", 100, "generalizzata_quotidiane", "crisi generalizzate quotidiane"),
                          ("2008", 5, "libera_da_crisi", "senza crisi da almeno due anni")]),
    "434": ("ictus", [("7304", 11, "lieve", "emiparesi lieve"), ("7302", 41, "moderato", "emiparesi media"),
                      ("7303", 61, "grave", "emiparesi grave o emiplegia")]),
    "438": ("postumi_ictus", [("7304", 11, "lieve", "emiparesi lieve"), ("7302", 41, "moderato", "emiparesi media"),
                              ("7303", 61, "grave", "emiparesi grave o emiplegia")]),
    "342": ("emiplegia", [("7306", 51, "non_dominante", "emisoma non dominante"),
                          ("7303", 61, "dominante", "emisoma dominante")]),
    "344.1": ("paraplegia_tetraplegia", [("7308", 100, "paraplegia", "paraplegia"),
                                         ("7307", 100, "tetraplegia", "tetraplegia")]),
    "344.5": ("paralisi_arto", [("7345", 21, "arto_inferiore", "paresi arto inferiore"),
                                ("7340", 21, "arto_superiore", "paresi arto superiore dominante")]),
    "295": ("schizofrenia", [("1208", 31, "moderato", "schizofrenia cronica con riduzione affettiva"),
                             ("1209", 71, "grave", "schizofrenia cronica con disturbi del comportamento"),
                             ("1207", 100, "gravissima", "schizofrenia cronica grave")]),
    # The severe endogenous form has no code a source gives (2208 is the severe endoreactive
    # syndrome): it is left out rather than pointed at another voice.
    "296.30": ("depressione_maggiore", [("2206", 30, "lieve", "depressione endogena lieve"),
                                       ("2207", 41, "moderato", "depressione endogena media")]),
    "300.4": ("distimia, sindrome_ansioso_depressiva, disturbo_misto_ansioso_depressivo",
              [("2204", 10, "lieve", "depressione endoreattiva lieve"),
               ("2205", 25, "moderato", "depressione endoreattiva media")]),
    "300.3": ("disturbo_ossessivo_compulsivo", [("1202", 10, "lieve", "nevrosi ossessiva lieve"),
                                                ("1201", 21, "moderato", "nevrosi ossessiva media"),
                                                ("1203", 41, "grave", "nevrosi ossessiva grave"),
                                                ("1204", 71, "psicosi_ossessiva", "psicosi ossessiva")]),
    "296.80": ("disturbo_bipolare", BIPOLARE),
    # The bipolar disorder under the codes of its episodes (manic, depressive, mixed, other): the
    # same voices, graded by what the patient can still do.
    "296.4": ("disturbo_bipolare", BIPOLARE),
    "296.5": ("disturbo_bipolare", BIPOLARE),
    "296.6": ("disturbo_bipolare", BIPOLARE),
    "296.7": ("disturbo_bipolare", BIPOLARE),
    "296.8": ("disturbo_bipolare", BIPOLARE),
    "319": ("ritardo_mentale", [("1007", 41, "lieve", "insufficienza mentale lieve"),
                                ("1006", 61, "moderato", "insufficienza mentale media"),
                                ("1004", 91, "grave", "insufficienza mentale grave"),
                                ("1005", 100, "gravissima", "insufficienza mentale gravissima")]),
    # Senses.
    "369.00": ("cecita", [("5007", 30, "monoculare", "cecita' monoculare"), ("5003", 100, "binoculare", "cecita' binoculare")]),
    "369.20": ("ipovisione", [("5031", 0, "grave_scale_required", "visus da valutare con la tabella allegata"),
                             ("5004", 91, "grave", "visus controlaterale inferiore a 1/20")]),
    "389.9": ("sordita, ipoacusia", [("4005", 0, "scale_required", "ipoacusia da valutare con la tabella allegata"),
                                     ("4002", 80, "anacusia_bilaterale", "anacusia bilaterale")]),
    # Heart, vessels, lungs.
    "493": ("asma", [("6001", 10, "lieve", "asma con crisi sporadiche"), ("6002", 21, "moderato", "asma con crisi frequenti"),
                     ("6003", 41, "grave", "asma con insufficienza respiratoria")]),
    "518.83": ("insufficienza_respiratoria_cronica, insufficienza_respiratoria",
               [("6006", 11, "lieve", "insufficienza respiratoria lieve"),
                ("6007", 41, "moderato", "insufficienza respiratoria media"),
                ("6008", 71, "grave", "insufficienza respiratoria grave"),
                ("6009", 91, "ossigenoterapia", "in ossigenoterapia continua")]),
    "440.20": ("arteriopatia, arteriopatia_periferica_aop", [("6108", 21, "II_stadio", "claudicatio (II stadio)"),
                                                             ("6109", 51, "III_stadio", "dolore a riposo (III stadio)"),
                                                             ("6110", 71, "IV_stadio", "lesioni trofiche (IV stadio)")]),
    "443.9": ("arteriopatia_periferica", [("6108", 21, "II_stadio", "claudicatio (II stadio)"),
                                          ("6109", 51, "III_stadio", "dolore a riposo (III stadio)"),
                                          ("6110", 71, "IV_stadio", "lesioni trofiche (IV stadio)")]),
    # Digestive system and kidneys.
    "571.5": ("cirrosi_epatica", [("6411", 41, "lieve", "cirrosi con modesta insufficienza"),
                                  ("6412", 71, "ipertensione_portale", "cirrosi con ipertensione portale")]),
    "571.40": ("epatite_cronica", [("6423", 41, "attiva", "epatite cronica attiva"),
                                  ("6424", 51, "evoluzione_cirrogena", "con evoluzione cirrogena"),
                                  ("6425", 70, "autoimmune", "epatite cronica attiva autoimmune")]),
    "555": ("morbo_crohn", [("6458", 15, "lieve", "Crohn I classe"), ("6459", 21, "classe_II", "Crohn II classe"),
                            ("6460", 41, "moderato", "Crohn III classe"), ("6461", 61, "grave", "Crohn IV classe")]),
    "556": ("colite_ulcerosa", [("6473", 10, "remissione", "I classe"), ("6417", 11, "lieve", "II classe"),
                                ("6418", 41, "moderato", "III classe"), ("6419", 61, "grave", "IV classe")]),
    "577.1": ("pancreatite", [("6465", 11, "lieve", "II classe"), ("6466", 41, "moderato", "III classe"),
                              ("6467", 61, "grave", "IV classe"),
                              ("6489", 91, "diabete_malassorbimento", "con diabete e malassorbimento")]),
    "582": ("glomerulonefrite", [("6440", 15, "funzione_conservata", "funzione renale conservata"),
                                 ("6438", 61, "lieve", "insufficienza renale lieve"),
                                 ("6439", 71, "moderato", "insufficienza renale media")]),
    "581": ("sindrome_nefrosica", [("6482", 31, "lieve", "insufficienza renale lieve"),
                                   ("6483", 51, "moderato", "insufficienza renale media"),
                                   ("6481", 81, "grave", "insufficienza renale grave")]),
}

# Rows with one decree code.
DM_SINGLE = [
    ("492", "enfisema_polmonare", "6457", 65, "enfisematosa", "BPCO prevalente enfisema"),
    ("335.10", "sma", "7312", 0, "stadio_funzionale_required", "tetraparesi da graduare"),
    ("359.1", "distrofia_muscolare", "7327", 45, "default", "miopatia con deficit prossimale"),
    ("358.00", "miastenia_gravis", "7326", 30, "default", "sindrome miastenica"),
    ("343", "paralisi_cerebrale", "7312", 0, "grave_scale_required", "tetraparesi da graduare"),
    ("758.0", "sindrome_down", "1006", 61, "default", "insufficienza mentale media"),
    ("299.00", "autismo, autismo_adulto", "1004", 0, "grave_scale_required", "insufficienza mentale da graduare"),
    ("277.00", "fibrosi_cistica", "6430", 100, "pneumopatia", "fibrosi cistica con pneumopatia"),
    ("282.49", "talassemia_major", "9316", 100, "major", "talassemia major"),
    ("286.0", "emofilia", "9317", 21, "lieve", "emofilia lieve"),
    ("042", "hiv_aids", "9332", 30, "default", "HIV con lieve immunodepressione"),
    ("710.0", "les", "9333", 41, "default", "LES con interessamento viscerale"),
    ("710.1", "sclerosi_sistemica", "9335", 71, "interessamento_viscerale", "sclerosi sistemica viscerale"),
    ("714.0", "artrite_reumatoide", "7108", 41, "attiva", "artrite reumatoide attiva"),
    ("720.0", "spondilite_anchilosante", "7113", 45, "default", "rigidita' diffusa del rachide"),
    ("696.0", "artropatia_psoriasica", "8109", 41, "default", "psoriasi artropatica"),
    ("696.1", "psoriasi", "8108", 11, "estesa", "psoriasi estesa"),
    ("733.00", "osteoporosi", "7112", 10, "default", "osteoporosi senza fratture"),
    ("715.09", "poliartrosi", "7110", 25, "media", "artrosi polidistrettuale"),
    ("V44.2", "ileostomia_portatore", "8203", 41, "default", "ileostomia definitiva"),
    ("V44.0", "tracheostomia_portatore", "3108", 41, "default", "tracheostomia con cannula"),
    ("V44.1", "peg_portatore", "8205", 41, "default", "gastrostomia per nutrizione enterale"),
    ("V45.1", "dialisi", "9203", 91, "dialitica", "trattamento dialitico"),
    ("V42.9", "trapianto_organo", "9201", 0, "scale_required", "organo e funzione da precisare"),
    ("V45.01", "portatore_pacemaker", "6103", 30, "default", "portatore di pace-maker"),
    ("V43.3", "sostituzione_valvolare", "6409", 25, "aortica", "protesi valvolare aortica"),
    ("V43.64", "protesi_articolare", "7222", None, "", "artroprotesi d'anca"),
    ("V49.70", "amputazione", "7409", 60, "", "amputazione di gamba"),
    ("V46.2", "ossigenoterapia_domiciliare", "6009", 91, "ossigenoterapia", "ossigenoterapia continua"),
    ("753.12", "rene_policistico", "6480", 70, "bilaterale", "rene policistico bilaterale"),
    ("596.54", "vescica_neurogena", "6203", 41, "default", "incontinenza urinaria totale"),
    ("788.30", "incontinenza_urinaria", "6203", 41, "totale", "incontinenza urinaria totale"),
    ("788.37", "incontinenza_urinaria", "6203", 41, "totale", "incontinenza urinaria totale"),
    ("255.4", "insufficienza_corticosurrenale, addison", "9305", 41, "default", "morbo di Addison"),
    ("253.5", "diabete_insipido", "9303", 25, "default", "diabete insipido"),
    ("255.0", "cushing", "9313", 61, "conclamato", "ipercortisolismo conclamato"),
    ("244", "ipotiroidismo, ipotiroidismo_post_chirurgico", "9301", 10, "compensato", "ipotiroidismo compensato"),
    ("242.90", "ipertiroidismo", "9302", 21, "non_compensato", "ipertiroidismo non compensato"),
    ("284.9", "anemia_aplastica", "9315", 25, "trasfusioni", "anemia con trasfusioni periodiche"),
    ("238.75", "sindrome_mielodisplastica", "9329", 51, "default", "mielodisplasia trasfusione-dipendente"),
    ("238.4", "policitemia_vera", "9330", 20, "default", "policitemia controllata"),
    ("203.00", "mieloma", "9328", 71, "default", "mieloma in trattamento"),
    ("202.80", "linfoma", "9327", 100, "avanzato", "linfoma avanzato in trattamento"),
    ("204.10", "leucemia_linfatica", "9320", 100, "default", "leucemia cronica in trattamento"),
    ("205.10", "leucemia_mieloide", "9320", 100, "default", "leucemia cronica in trattamento"),
    ("277.30", "amiloidosi", "9337", 25, "default", "amiloidosi senza insufficienza d'organo"),
    ("275.0", "emocromatosi", "9339", 15, "default", "emocromatosi in salassoterapia"),
    ("287.31", "pti", "9319", 41, "default", "piastrinopenia con emorragie"),
    ("331.4", "idrocefalo", "7338", 35, "", "idrocefalo derivato"),
    ("356.9", "polineuropatia, polineuropatia_severa", "7330", 45, "default", "polineuropatia media"),
    ("357.2", "polineuropatia_diabetica", "7329", 20, "lieve", "polineuropatia lieve"),
    ("357.0", "guillain_barre", "7331", 75, "grave", "polineuropatia grave"),
    ("334.3", "atassia", "7321", 51, "default", "sindrome cerebellare media"),
    ("784.3", "afasia", "3002", 61, "", "afasia media"),
    ("416.8", "ipertensione_polmonare", "6115", 91, "grave", "ipertensione polmonare III-IV NYHA"),
    ("250_brittle", "diabete_tipo1", "9310", 51, "insulino_dipendente_mediocre", "diabete instabile con ipoglicemie"),
    ("457.1", "linfedema", "6113", 25, "default", "linfedema cronico di un arto"),
]

# The decree's silences: key -> (condition hint, reason).
NO_DM = {
    "401": ("ipertensione", "ipertensione essenziale isolata non e' invalidante in DM 1992 (richiede danno d'organo: "
            "cardiopatia ipertensiva, IRC, retinopatia, ictus). Filtrare se isolata."),
    "272": ("dislipidemia", "dislipidemia: nessuna voce del DM 1992; rileva solo per le complicanze vascolari"),
    "724.2": ("lombalgia_cronica", "lombalgia senza deficit neurologico: nessuna voce del DM 1992"),
    "724.3": ("lombosciatalgia", "sciatalgia senza deficit motorio: valutare solo i deficit radicolari documentati"),
    "723.1": ("cervicalgia", "cervicalgia: nessuna voce del DM 1992"),
    "723.3": ("cervicobrachialgia", "cervicobrachialgia: nessuna voce del DM 1992"),
    "729.1": ("fibromialgia", "fibromialgia: nessuna voce del DM 1992; valutazione per analogia solo se documentata"),
    "726": ("tendinopatia, tendinopatia_spalla, lesione_cuffia_rotatori", "entesopatia: valutare la limitazione articolare, non la diagnosi"),
    "715.96": ("gonartrosi_coxartrosi", "artrosi localizzata: valutare la rigidita' articolare residua"),
    "722.2": ("ernia_discale", "ernia discale senza deficit: nessuna voce del DM 1992"),
    "722.6": ("degenerazione_discale", "discopatia degenerativa: nessuna voce del DM 1992"),
    "721.9": ("spondiloartrosi", "spondiloartrosi: valutare la rigidita' del rachide"),
    "530.81": ("reflusso_gastroesofageo", "malattia da reflusso senza esofagite: nessuna voce del DM 1992 (l'esofagite con ernia iatale e' la voce 6426)"),
    "535.10": ("gastrite_atrofica", "gastrite cronica: nessuna voce del DM 1992"),
    "564.1": ("colon_irritabile", "colon irritabile: non invalidante"),
    "564.0": ("stipsi_cronica", "stipsi: non invalidante"),
    "562.10": ("diverticolosi", "diverticolosi non complicata: non invalidante"),
    "455.6": ("emorroidi", "emorroidi: non invalidante"),
    "565.1": ("fistola_anale", "fistola anale: non invalidante salvo incontinenza"),
    "566": ("ascesso_perianale", "ascesso perianale: evento acuto"),
    "550.90": ("ernia_inguinale", "ernia inguinale: correggibile chirurgicamente"),
    "211.3": ("polipo_colon", "polipo del colon: lesione benigna"),
    "218.9": ("fibroma_uterino", "leiomioma uterino: lesione benigna"),
    "217": ("tumore_benigno_mammella", "neoplasia benigna della mammella: non invalidante"),
    "621.0": ("polipo_endometriale", "polipo endometriale: lesione benigna"),
    "600.00": ("ipertrofia_prostatica", "ipertrofia prostatica: la voce 6212 vale solo con disturbi minzionali documentati; valutare la ritenzione cronica"),
    "601.1": ("prostatite_cronica", "prostatite cronica: non invalidante"),
    "595.2": ("cistite_cronica", "cistite cronica: non invalidante"),
    "597.80": ("uretrite_cronica", "uretrite: non invalidante"),
    "599.0": ("infezione_urinaria", "infezione urinaria: evento acuto"),
    "592.0": ("calcolosi_renale", "calcolosi renale senza danno funzionale: non invalidante"),
    "593.2": ("cisti_renale", "cisti renale semplice: non invalidante"),
    "477.9": ("rinite_allergica", "rinite allergica: non invalidante"),
    "472.0": ("rinite_cronica", "rinite cronica: non invalidante"),
    "472.1": ("faringite_cronica", "faringite cronica: non invalidante"),
    "473.9": ("sinusite_cronica", "sinusite cronica: non invalidante"),
    "388.30": ("acufene", "acufeni: voce del DM 1992 solo se permanenti e documentati"),
    "386.11": ("vertigine_parossistica", "vertigine parossistica posizionale benigna: non invalidante"),
    "780.4": ("vertigine", "vertigine non specificata: sintomo, non menomazione"),
    "780.2": ("sincope", "sincope: sintomo; valutare la causa"),
    "780.50": ("disturbi_sonno, apnea_sonno", "disturbo del sonno: non invalidante salvo apnee gravi documentate"),
    "307.42": ("insonnia_cronica", "insonnia: non invalidante"),
    "780.8": ("iperidrosi", "iperidrosi: non invalidante"),
    "782.3": ("edema_periferico", "edema: segno clinico, non menomazione"),
    "790.6": ("anomalie_esami_lab, iperuricemia", "alterazione di laboratorio: non e' una menomazione"),
    "276": ("squilibrio_elettrolitico, ipokaliemia, iponatriemia", "squilibrio elettrolitico: evento transitorio"),
    "268.9": ("carenza_vit_d", "carenza vitaminica: non invalidante"),
    "280.9": ("anemia_sideropenica", "anemia sideropenica: correggibile con la terapia"),
    "285.9": ("anemia", "anemia non specificata: valutare solo se cronica e trasfusione-dipendente"),
    "289.81": ("trombofilia_ereditaria", "trombofilia senza eventi: non invalidante"),
    "273.1": ("gammopatia_monoclonale", "gammopatia monoclonale di significato incerto: non invalidante"),
    "733.90": ("osteopenia", "osteopenia: non invalidante"),
    "733.6": ("costocondrite", "costocondrite: non invalidante"),
    "702.19": ("cheratosi_seborroica", "cheratosi seborroica: non invalidante"),
    "691.8": ("dermatite_atopica", "dermatite atopica: voce del DM 1992 solo se grave e cronica"),
    "054.10": ("herpes_genitale_cronico", "herpes genitale: non invalidante"),
    "075": ("mononucleosi_cronica", "mononucleosi: evento infettivo"),
    "035": ("erisipela", "erisipela: evento infettivo acuto"),
    "053.9": ("herpes_zoster", "herpes zoster: evento acuto; valutare solo la nevralgia posterpetica"),
    "995.27": ("allergia_farmaci", "allergia a farmaci: non invalidante"),
    "847.0": ("distorsione_cervicale", "distorsione del rachide cervicale: esiti da valutare a guarigione"),
    "881.00": ("ferita_avambraccio", "ferita: evento acuto"),
    "807.00": ("frattura_costale", "frattura costale: consolida senza esiti"),
    "850.9": ("commozione_cerebrale", "commozione cerebrale: evento acuto"),
    "959.01": ("trauma_cranico", "trauma cranico: valutare gli esiti documentati"),
    "380.81": ("esostosi_condotto_uditivo", "esostosi del condotto uditivo: non invalidante"),
    "524.60": ("sindrome_costen", "disfunzione temporo-mandibolare: non invalidante"),
    "523.40": ("parodontite", "parodontite: non invalidante"),
    "366.9": ("cataratta", "cataratta: correggibile chirurgicamente; valutare il visus"),
    "245.2": ("tiroidite_hashimoto", "tiroidite cronica: valutare l'eventuale ipotiroidismo"),
}

# Hints for catalogue codes whose decree voice depends on a complication: key -> codes to assess.
FALLBACK_VIA = {
    "250.40": ["585", "581"],
    "362.01": ["369.20"],
    "357.2": ["356.9"],
    "402.90": ["428", "414"],
    "437.1": ["290"],
    "571.3": ["571.5"],
    "572.2": ["571.5"],
    "572.3": ["571.5"],
    "456.1": ["571.5"],
    "453.40": ["443.9"],
    "707.00": ["440.20"],
    "996.02": ["428"],
    "V42.9": ["585", "428"],
}

# Further rows kept for the hint and cross-references only (codes around catalogue ones).
EXTRA_HINTS = {
    "496_brittle": ("bpco", ["492", "518.83"]),
    "V43.60": ("protesi_articolare", ["V43.65", "V43.64"]),
    "412": ("pregresso_ima", ["414"]),
    "413.9": ("angina_pectoris", ["414"]),
    "410.91": ("infarto_miocardico", ["414", "428"]),
    "429.3": ("cardiomegalia", ["428"]),
    "425.4": ("cardiomiopatia", ["428"]),
    "424.1": ("valvulopatia", ["428", "V43.3"]),
    "V45.82": ("cardiopatia_ischemica", ["414"]),
    "348.1": ("encefalopatia", ["290"]),
    "333.0": ("parkinson", ["332"]),
    "433.11": ("stenosi_carotidea", ["434"]),
    "436": ("ictus", ["434", "438"]),
}


# Rows that answer a code before the row of its family does, with a hint only, so that the code
# does not take a voice of another impairment: key -> (condition hint, related rows).
SHADOW_HINTS = {
    # Cognitive sequelae of cerebrovascular disease are graded by the cognitive deficit, never by
    # the hemiparesis voices of the 438 row.
    "438.0": ("deterioramento_cognitivo", ["290"]),
}


def no_dm_list(dx):
    """The codes the decree does not make invalidating, by group. A group names families (every
    official code that begins with the family's code) and single codes; "_" items head groups."""
    groups = [
        ("_ipertensione_essenziale: senza danno d'organo non invalidante (art. 2 DM 1992)", ["401*"], []),
        ("_aritmie_sopraventricolari_senza_compromissione", [], ["427.31", "427.32", "427.60", "427.61", "427.69", "785.0", "785.1"]),
        ("_dislipidemie_e_dismetabolismi_lievi", ["272*"], ["790.6", "790.21", "790.22", "790.29", "277.7", "268.9"]),
        ("_dermatiti_da_contatto_ed_eczemi", ["692*"], []),
        ("_dermatosi_minori", ["702*", "706*", "709*"], ["691.8", "698.9"]),
        ("_anamnesi_personale_di_neoplasia_senza_malattia_attiva", ["V10*"], []),
        ("_anamnesi_personale_di_altre_malattie", ["V12*"], []),
        ("_fattori_di_rischio_e_anamnesi_di_esposizione", ["V15*"], []),
        ("_infezioni_respiratorie_acute", ["460*", "461*", "462*", "463*", "465*", "466*", "487*"], ["485", "486"]),
        ("_affezioni_croniche_delle_prime_vie_aeree", ["472*", "473*", "477*"], []),
        ("_infezioni_e_disturbi_acuti_apparato_digerente", ["558*"], ["008.8", "009.0"]),
        ("_disturbi_funzionali_apparato_digerente", ["564*"], ["530.81", "530.10", "530.11", "530.19"]),
        ("_gastriti_e_duodeniti", ["535*"], []),
        ("_emorroidi_e_varici_non_complicate", ["455*"], ["454.9"]),
        ("_cistiti_e_uretriti", ["595*"], ["599.0", "597.80", "597.81", "597.89"]),
        ("_prostata_senza_ritenzione_cronica", ["600*", "601*"], []),
        ("_ginecologiche_benigne", ["218*", "625*", "626*", "627*"], ["621.0", "610.1"]),
        ("_congiuntiviti", ["372.0*", "372.1*", "372.2*", "372.3*"], []),
        ("_cataratta_correggibile", ["366*"], []),
        ("_rachide_degenerativo_senza_deficit", ["721*", "722*", "723*"], []),
        ("_distorsioni_e_contusioni", ["847*", "848*"], []),
        ("_esiti_traumatici_consolidati_senza_limitazione", [], ["733.14", "733.19", "905.2", "905.3", "905.4"]),
        ("_sintomi_generali", [], ["780.2", "780.4", "780.50", "780.51", "780.52", "780.53", "780.54", "780.55",
                                    "780.56", "780.57", "780.58", "780.59", "780.6", "780.79", "780.8", "780.93", "780.96",
                                    "782.0", "782.1", "782.3", "784.0", "784.1", "784.7", "786.2", "786.50", "786.59"]),
        ("_sintomi_urinari", [], ["788.1", "788.41", "788.42", "788.43"]),
        ("_cute_e_annessi_minori", [], ["700", "701.4", "703.0", "704.00", "704.01", "705.1"]),
        ("_allergie_e_reazioni_avverse", [], ["995.27", "995.29", "995.3", "V14.0", "V14.1", "V14.8"]),
        ("_infezioni_virali_minori", [], ["053.9", "054.10", "054.9", "075", "078.10", "078.19"]),
        ("_stomatologiche", [], ["523.40", "523.41", "523.42", "524.60", "521.00"]),
        ("_orecchio_minori", [], ["380.4", "380.81", "388.30", "388.31", "388.32", "386.11"]),
    ]
    # The problems of a GP's record that recur most often, listed again so that the ranking
    # passes that demote them read one group.
    recurring = ["401.9", "272.4", "272.0", "530.81", "564.1", "427.31", "599.0", "486", "780.4", "723.1",
                 "722.2", "477.9", "473.9", "600.00", "V10.46", "V10.3", "V12.04", "692.9", "366.9", "784.0",
                 "786.2", "462", "465.9", "558.9", "455.6"]
    notes = [
        "_nota: i codici elencati non hanno voce nel DM 5/2/1992 o la loro voce richiede una menomazione che il solo codice non documenta",
        "_nota: un codice copre anche le sue suddivisioni (401 copre 401.1 e 401.9)",
        "_nota: la lista precede il mapping; un certificato di malattia rara la scavalca",
        "_nota: i gruppi seguono gli apparati; le famiglie sono espanse dall'elenco ufficiale ICD-9-CM 2007",
        "_nota: le infezioni acute sono escluse perche' guariscono senza esiti permanenti",
        "_nota: gli esiti di neoplasia senza malattia attiva si valutano sulle menomazioni residue",
        "_nota: le voci V indicano condizioni anamnestiche o di controllo, non menomazioni",
        "_nota: i disturbi funzionali non hanno substrato anatomico valutabile",
        "_nota: le affezioni correggibili chirurgicamente si valutano dopo la correzione",
        "_nota: i sintomi non sono menomazioni; si valuta la malattia che li causa",
        "_nota: l'ipertensione con danno d'organo e' ammessa come concorrente (art. 2)",
        "_nota: la fibrillazione atriale permanente ha una percentuale curata a parte",
        "_nota: lista rivista sui problemi ricorrenti delle cartelle del medico di medicina generale",
        "_nota: nessun codice della lista e' una neoplasia maligna attiva",
        "_nota: i codici 724.x restano fuori: il mapping ne spiega l'assenza di voce",
        "_nota: i codici 480.x restano fuori: le polmoniti virali seguono la gravita'",
        "_nota: le visite di controllo e gli screening (V70-V76) non sono diagnosi e restano fuori dalla lista",
        "_nota: i vizi di refrazione si valutano sul visus corretto, con la voce 5031",
        "_nota: i traumatismi superficiali e le contusioni guariscono senza esiti",
        "_nota: l'anamnesi familiare non descrive il paziente",
        "_nota: i controlli e le cure successive si valutano sulla malattia di base",
        "_nota: fine delle note",
    ]
    out = list(notes)
    listed = []
    official = sorted(dx)
    for header, families, singles in groups:
        out.append(header)
        for fam in families:
            stem = fam.rstrip("*")
            codes = [c for c in official if c == stem or c.startswith(stem)]
            assert codes, fam
            out.extend(codes)
            listed.extend(codes)
        for c in singles:
            assert c in dx, c
            out.append(c)
            listed.append(c)
    out.append("_problemi_ricorrenti_della_cartella_mmg")
    for c in recurring:
        assert c in listed, c
        out.append(c)
    return out


def mapping_rows(dx, catalogue, no_dm_codes):
    def on_no_dm(code):
        return code in no_dm_codes or any(code.startswith(p + ".") for p in no_dm_codes)

    rows = {}
    for key, (hint, codes) in DM_ROWS.items():
        rows[key] = {"cond_nome_hint": hint, "dm_codes": [dm(*c) for c in codes]}
    for key, hint, cod, pct, stadio, short in DM_SINGLE:
        assert key not in rows, key
        rows[key] = {"cond_nome_hint": hint, "dm_codes": [dm(cod, pct, stadio, short)]}
    for key, (hint, why) in NO_DM.items():
        assert key not in rows, key
        rows[key] = {"cond_nome_hint": hint, "no_dm_entry": why}
    steering = dict(rows)

    def resolved(code):
        k = code
        while k:
            if k in steering:
                return k
            if "." not in k:
                return None
            k = k.rsplit(".", 1)[0]
        return None

    # Every catalogue code of some weight that no steering row answers gets a row of its own with
    # its hint, so that the catalogue is covered; minor conditions (gravity 2 or less) fall to the
    # gravity table without one. A row under a steering row's key would shadow it.
    for code, (names, gravity) in sorted(catalogue.items()):
        if resolved(code) or on_no_dm(code) or (gravity <= 2 and code not in FALLBACK_VIA):
            continue
        row = {"cond_nome_hint": ", ".join(names)}
        if code in FALLBACK_VIA:
            row["fallback_via_complicanze"] = FALLBACK_VIA[code]
        rows[code] = row
    for key, (hint, see) in SHADOW_HINTS.items():
        assert key not in rows and resolved(key), key
        rows[key] = {"cond_nome_hint": hint, "see_also": see}
    for key, (hint, see) in EXTRA_HINTS.items():
        assert key not in steering, key
        assert resolved(key) is None, key
        rows.setdefault(key, {"cond_nome_hint": hint})["see_also"] = see
    for key, row in rows.items():
        assert key.split("_")[0] in dx, key
        for ref in row.get("see_also", []) + row.get("fallback_via_complicanze", []):
            assert resolved(ref), (key, ref)
    return rows


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    data_dir = sys.argv[1]
    dx = {r["codice"] for r in read_csv(os.path.join(data_dir, "icd9cm", "diagnosi.csv"))}
    voices, extract = table_entries(data_dir)
    by_code = collections.defaultdict(list)
    for e in voices:
        by_code[e["cod_dm"]].append(e)

    with open(os.path.join(OUT, "conditions.json"), encoding="utf-8") as f:
        cat = json.load(f)
    catalogue = collections.OrderedDict()
    for c in cat:
        if c.get("icd9"):
            names, gravity = catalogue.get(c["icd9"], ([], 0))
            catalogue[c["icd9"]] = (names + [c["nome"]], max(gravity, c.get("gravity", 0)))

    no_dm = no_dm_list(dx)
    codes = [c for c in no_dm if not c.startswith("_")]
    rows = mapping_rows(dx, catalogue, set(codes))
    for key, row in rows.items():
        for m in row.get("dm_codes", []):
            pct = m["pct_fissa"] or 0
            ok = any(pct == e.get("pct_fissa", -1) or e.get("pct_min", 101) <= pct <= e.get("pct_max", -1)
                     for e in by_code[m["cod_dm"]])
            required = m["stadio_match"] == "" or m["stadio_match"].endswith("required")
            no_voice = m["cod_dm"] == "" and m["stadio_match"] != ""  # a stage the table has no voice for
            assert ok or (pct == 0 and (required or no_voice)), (key, m)
    table = collections.OrderedDict([
        ("version", "DM 5/2/1992, Tabella A rettificata con DM 14/6/1994"),
        ("fonte", "Decreto del Ministro della Sanita' 5 febbraio 1992, G.U. n. 47 S.O. del 26/2/1992, Terza parte"),
        ("_review_status", {
            "estratto_pubblico": sorted(extract),
            "verificate": sum(1 for e in voices if e["provenienza"] == VERIFIED),
            "da_verificare": sum(1 for e in voices if e["provenienza"] == UNVERIFIED),
            "nota": "Ogni voce dichiara la sua provenienza: 'verificata' quando e' stata letta in una copia pubblica "
                    "del decreto o in una fonte che ne cita la voce (fonte_verifica), 'da_verificare' quando e' "
                    "ricostruita dalla struttura del decreto o le fonti non concordano. La percentuale di una voce "
                    "da verificare va controllata sulla tabella del DM 5/2/1992 prima dell'uso."}),
        ("_semantica", "pct_fissa: percentuale fissa; pct_min..pct_max: fascia di dieci punti; tabella_allegata: valore "
                       "dalla tabella allegata al decreto (udito 4005, vista 5031); provenienza: verificata (con "
                       "fonte_verifica) o da_verificare"),
        ("_note_duplicati", "Una voce per codice: il programma rifiuta una tabella che ripete un codice. Sotto 2208 "
                            "resta la voce dell'estratto (sindrome depressiva endoreattiva grave), sotto 8203 "
                            "l'ileostomia definitiva."),
        ("metodo_scalare", "Il decreto ordina le voci per fascia di dieci punti e, nella fascia, per codice."),
        ("total_entries", len(voices)),
        ("entries", voices),
    ])
    mapping = collections.OrderedDict([
        ("_doc", "Da codice ICD-9-CM 2007 alle voci del DM 5/2/1992: codici candidati graduati per stadio, assenza di "
                 "voce (no_dm_entry) e lista dei codici che il decreto non rende invalidanti."),
        ("_review_status", "Righe curate a mano; le percentuali rispettano la fascia o il valore fisso della voce."),
        ("_data_bozza", "2026-12-14"),
        ("_fonte", "DM 5/2/1992 Tabella A; ICD-9-CM 2007 versione italiana (Ministero della Salute)"),
        ("_versione", "1"),
        ("_metodo", "Un codice senza riga cerca la riga del codice privo delle ultime suddivisioni (428.0 -> 428)."),
        ("mappings", collections.OrderedDict([("_default_no_dm_entry", {"icd9_prefixes": no_dm})] + list(rows.items()))),
    ])

    stats = collections.Counter()
    for row in rows.values():
        n = len(row.get("dm_codes", []))
        stats["dm" if n else "no_dm" if row.get("no_dm_entry") else "hint"] += 1
        stats["single" if n == 1 else "multi" if n > 1 else "none"] += 1
        stats["empty_label"] += sum(1 for m in row.get("dm_codes", []) if m["stadio_match"] == "")
    stats["rows"] = len(rows)
    stats["suffixed"] = sum(1 for k in rows if "_" in k)
    stats["no_dm_items"] = len(no_dm)
    stats["no_dm_codes"] = len(codes)
    stats["no_dm_distinct"] = len(set(codes))
    stats["voices"] = len(voices)
    stats["fixed"] = sum(1 for e in voices if "pct_fissa" in e)
    stats["bands"] = sum(1 for e in voices if "pct_min" in e)
    stats["codes_indexed"] = len(by_code)
    stats["verified"] = sum(1 for e in voices if e["provenienza"] == VERIFIED)
    print(dict(sorted(stats.items())))

    for name, doc in (("dm_1992_table.json", table), ("icd9_to_dm_1992.json", mapping)):
        with open(os.path.join(OUT, name), "w", encoding="utf-8") as f:
            json.dump(doc, f, ensure_ascii=False, indent=1)
            f.write("\n")


if __name__ == "__main__":
    main()
