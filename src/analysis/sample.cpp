#include "analysis/sample.h"

#include <set>

namespace breluna::analysis {
namespace {

// Report files of the demonstration, with type and date as the page lists them.
const char* const kDimCardio = "2025-11_dimissione_cardiologia.pdf";
const char* const kEcocardio = "2025-09_ecocardiogramma.pdf";
const char* const kLab2510 = "2025-10_esami_ematochimici.pdf";
const char* const kDiabeto = "2025-06_visita_diabetologica.pdf";
const char* const kNefro = "2025-03_visita_nefrologica.pdf";
const char* const kLab2412 = "2024-12_esami_ematochimici.pdf";
const char* const kSpiro = "2024-10_spirometria.pdf";
const char* const kNeuro = "2024-05_visita_neurologica.pdf";
const char* const kBiopsia = "2024-02_biopsia_prostatica.pdf";
const char* const kUro = "2024-04_visita_urologica.pdf";
const char* const kHolter = "2023-11_holter_ecg.pdf";
const char* const kDimOrto = "2023-09_dimissione_ortopedia.pdf";
const char* const kRxGinocchia = "2023-06_rx_ginocchia.pdf";
const char* const kEgds = "2023-03_gastroscopia.pdf";
const char* const kOculistica = "2022-10_visita_oculistica.pdf";
const char* const kEcoAddome = "2022-07_ecografia_addome.pdf";
const char* const kCtrlCardio = "2022-01_controllo_cardiologico.pdf";
const char* const kLab2021 = "2021-05_esami_ematochimici.pdf";
const char* const kEcoTsa = "2021-09_ecocolordoppler_tsa.pdf";
const char* const kDimCch = "2020-11_dimissione_cardiochirurgia.pdf";
const char* const kCtrlDiabeto = "2025-01_controllo_diabetologico.pdf";
const char* const kMoc = "2024-08_densitometria.pdf";
const char* const kColonscopia = "2025-07_colonscopia.pdf";
const char* const kCtrlMmg = "2025-12_controllo_mmg.pdf";

const char* const kDimissione = "Lettera di dimissione";
const char* const kVisita = "Visita specialistica";
const char* const kStrumentale = "Esame strumentale";
const char* const kLaboratorio = "Esame di laboratorio";
const char* const kIstologico = "Esame istologico/biopsia";
const char* const kControllo = "Controllo";

// The conditions that count for civil invalidity in the demonstration.
const std::set<std::string> kInvalidanti = {
    "scompenso_cardiaco", "cardiopatia_ischemica", "fibrillazione_atriale", "diabete_tipo2",   "gonartrosi",
    "irc",                "bpco",                  "esiti_ictus",           "ca_prostata",     "osteoporosi",
};

// One source; its keyword is the text that the verbatim sentence highlights.
Fonte Src(const char* doc, const char* tipo, bool princ, const char* data, const char* sez, std::string verb,
          std::vector<std::string> regole = {}, bool testual = true) {
  size_t open = verb.find("<mark>") + 6;
  std::string kw = verb.substr(open, verb.find("</mark>") - open);
  return Fonte{doc, tipo, princ, data, sez, std::move(verb), std::move(kw), std::move(regole), testual};
}

std::vector<Condition> Conditions() {
  std::vector<Condition> c = {
      {"scompenso_cardiaco", "cardiovascolare", "Scompenso cardiaco cronico", "428.0", "", 4, 94, "2020", "",
       {.Stadio = "NYHA III", .Qualif = "a frazione di eiezione ridotta"},
       {{"2020", "Primo ricovero per scompenso", "Edemi declivi e dispnea da sforzo dopo il bypass", kDimCch},
        {"2025", "Riacutizzazione", "Ricovero in cardiologia con terapia diuretica endovenosa", kDimCardio}},
       {Src(kDimCardio, kDimissione, true, "12/11/2025", "diagnosi",
            "Diagnosi: riacutizzazione di <mark>scompenso cardiaco</mark> cronico in classe NYHA III.", {"stadio:NYHA III"}),
        Src(kEcocardio, kStrumentale, false, "22/09/2025", "esame",
            "Ventricolo sinistro dilatato, FE 35%, quadro compatibile con <mark>cardiomiopatia dilatativa</mark> "
            "post-ischemica.", {"fe:35%"})}},
      {"cardiopatia_ischemica", "cardiovascolare", "Cardiopatia ischemica cronica", "414.01", "", 3, 90, "2020", "",
       {.Qualif = "post-infartuale"},
       {{"2020", "Bypass aorto-coronarico", "Triplice bypass dopo infarto NSTEMI", kDimCch}},
       {Src(kDimCch, kDimissione, true, "27/11/2020", "diagnosi",
            "<mark>Cardiopatia ischemica</mark> post-infartuale sottoposta a triplice bypass aorto-coronarico.")}},
      {"fibrillazione_atriale", "cardiovascolare", "Fibrillazione atriale permanente", "427.31", "", 3, 92, "2021", "",
       {.Tempo = "permanente"},
       {{"2021", "Prima documentazione", "Riscontro all'ECG di controllo, avviata anticoagulazione", kCtrlCardio}},
       {Src(kHolter, kStrumentale, true, "21/11/2023", "esame",
            "Ritmo di base da <mark>fibrillazione atriale</mark> a media risposta ventricolare 78/min.")}},
      {"ipertensione", "cardiovascolare", "Ipertensione arteriosa", "401.9", "", 2, 88, "2008", "",
       {},
       {{"2008", "Diagnosi", "Riscontro in corso di ricovero in medicina interna", "2015-04_dimissione_medicina.pdf"}},
       {Src(kCtrlCardio, kControllo, true, "25/01/2022", "anamnesi",
            "In anamnesi <mark>ipertensione arteriosa</mark> in trattamento dal 2008.")}},
      {"stenosi_carotidea", "cardiovascolare", "Stenosi carotidea", "433.10", "", 2, 78, "2021", "",
       {.Stadio = "50-69%", .Lato = "sinistra"},
       {},
       {Src(kEcoTsa, kStrumentale, true, "13/09/2021", "esame",
            "Placca fibrocalcifica della carotide interna sinistra con <mark>stenosi</mark> del 50-69%.")}},
      {"arteriopatia_arti_inferiori", "cardiovascolare", "Arteriopatia degli arti inferiori", "440.20", "",
       2, 70, "2023", "Claudicatio riferita, manca un ecocolordoppler arterioso recente",
       {.Stadio = "Leriche-Fontaine IIa", .Lato = "bilaterale"},
       {},
       {Src(kCtrlMmg, kControllo, true, "05/12/2025", "anamnesi",
            "Riferisce <mark>claudicatio</mark> dopo circa 200 metri, polsi pedidi iposfigmici bilateralmente.")}},
      {"diabete_tipo2", "endocrino", "Diabete mellito tipo 2", "250.00", "", 3, 95, "2010", "",
       {.Qualif = "insulinotrattato"},
       {{"2019", "Avvio insulina basale", "Compenso insufficiente con i soli ipoglicemizzanti orali", kCtrlDiabeto}},
       {Src(kDiabeto, kVisita, true, "18/06/2025", "diagnosi",
            "<mark>Diabete mellito di tipo II</mark> in terapia insulinica basale e metformina.", {"variante:diabete mellito di tipo II"}),
        Src(kCtrlDiabeto, kControllo, false, "20/01/2025", "decorso",
            "Compenso glicemico discreto, HbA1c 7,4%; <mark>diabete</mark> senza ipoglicemie.")}},
      {"ipotiroidismo", "endocrino", "Ipotiroidismo", "244.9", "", 1, 80, "2016", "",
       {.Qualif = "in terapia sostitutiva"},
       {},
       {Src(kLab2412, kLaboratorio, true, "10/12/2024", "anamnesi",
            "<mark>Ipotiroidismo</mark> in terapia con levotiroxina, TSH nei limiti.")}},
      {"gonartrosi", "muscoloscheletrico", "Gonartrosi", "715.16", "", 3, 89, "2019", "",
       {.Stadio = "Kellgren-Lawrence 3", .Lato = "bilaterale"},
       {{"2023", "Artroprotesi ginocchio destro", "Intervento in ortopedia con buon recupero", kDimOrto}},
       {Src(kRxGinocchia, kStrumentale, true, "06/2023", "esame",
            "<mark>Gonartrosi</mark> bilaterale con riduzione della rima articolare mediale.")}},
      {"osteoporosi", "muscoloscheletrico", "Osteoporosi", "733.00", "", 2, 76, "2024", "",
       {.Qualif = "con frattura vertebrale"},
       {},
       {Src(kMoc, kStrumentale, true, "08/2024", "esame",
            "T-score lombare -2,9: <mark>osteoporosi</mark> con cedimento somatico di L1.",
            {"sede:vertebrale"})}},
      {"gastrite_cronica", "gastrointestinale", "Gastrite cronica atrofica", "535.10", "", 1, 72, "2023", "",
       {.Qualif = "atrofica"},
       {},
       {Src(kEgds, kStrumentale, true, "15/03/2023", "esame",
            "Mucosa antrale pallida e assottigliata come da <mark>gastrite cronica</mark> atrofica, HP negativo.")}},
      {"diverticolosi", "gastrointestinale", "Diverticolosi del colon", "562.10", "", 1, 84, "2025", "",
       {},
       {},
       {Src(kColonscopia, kStrumentale, true, "02/07/2025", "esame",
            "Numerosi orifizi diverticolari del sigma: <mark>diverticolosi</mark> non complicata.",
            {"dedup:diverticolosi del sigma"})}},
      {"irc", "renale", "Insufficienza renale cronica", "585.3", "", 3, 91, "2019", "",
       {.Stadio = "G3b"},
       {{"2019", "Primo riscontro", "eGFR stabilmente sotto 60 ml/min in due controlli", kLab2021}},
       {Src(kNefro, kVisita, true, "11/03/2025", "diagnosi",
            "<mark>Insufficienza renale cronica</mark> stadio G3b su base nefroangiosclerotica e diabetica.", {"stadio:KDIGO G3b"}),
        Src(kLab2510, kLaboratorio, false, "03/10/2025", "esame",
            "Creatinina 1,78 mg/dl, <mark>eGFR</mark> 36 ml/min/1,73 m².", {"lab:eGFR 36"})}},
      {"bpco", "respiratorio", "Broncopneumopatia cronica ostruttiva", "496", "", 3, 86, "2018", "",
       {.Stadio = "GOLD 2", .Qualif = "ex fumatore"},
       {{"2018", "Diagnosi spirometrica", "Ostruzione non reversibile dopo broncodilatatore", kSpiro}},
       {Src(kSpiro, kStrumentale, true, "10/2024", "esame",
            "FEV1/FVC 0,62 post-broncodilatatore, quadro di <mark>BPCO</mark> moderata.")}},
      {"esiti_ictus", "neurologico", "Esiti di ictus ischemico", "438.89", "", 3, 83, "2022", "",
       {.Lato = "emisoma destro", .Tempo = "pregresso"},
       {{"2022", "Ictus ischemico", "Lieve deficit motorio residuo all'arto superiore destro", kNeuro}},
       {Src(kNeuro, kVisita, true, "27/05/2024", "anamnesi",
            "Esiti di <mark>ictus ischemico</mark> cardioembolico con lieve ipostenia dell'emisoma destro.", {"complicanza:cerebrovascolare"})}},
      {"ca_prostata", "oncologico", "Adenocarcinoma della prostata", "185", "", 4, 93, "2024", "",
       {.Stadio = "Gleason 7 (3+4)"},
       {{"2024", "Biopsia prostatica", "Adenocarcinoma acinare in 4 prelievi su 12", kBiopsia},
        {"2024", "Avvio ormonoterapia", "Blocco androgenico dopo visita urologica", kUro}},
       {Src(kBiopsia, kIstologico, true, "14/02/2024", "diagnosi",
            "<mark>Adenocarcinoma</mark> acinare della prostata, Gleason 3+4=7, ISUP 2.",
            {"stadio:Gleason 7", "sede:prostata"}),
        Src(kUro, kVisita, false, "09/04/2024", "decorso",
            "Paziente con <mark>carcinoma prostatico</mark> avviato a ormonoterapia.")}},
      {"anemia", "ematologico", "Anemia normocitica", "285.9", "", 2, 74, "2025",
       "Possibile componente renale da confermare con assetto marziale",
       {.Qualif = "lieve"},
       {},
       {Src(kLab2510, kLaboratorio, true, "03/10/2025", "esame",
            "Emoglobina 11,2 g/dl con MCV 88 fl: <mark>anemia</mark> normocitica lieve.",
            {"lab:Hb 11.2"})}},
      {"cataratta", "sensoriale", "Cataratta senile", "366.10", "", 1, 81, "2022", "",
       {.Tempo = "in evoluzione"},
       {{"2023", "Facoemulsificazione occhio destro", "Visus corretto 8/10 dopo l'intervento", kOculistica}},
       {Src(kOculistica, kVisita, true, "19/10/2022", "diagnosi",
            "<mark>Cataratta</mark> corticonucleare bilaterale, più marcata a destra.")}},
      {"steatosi_epatica", "epatico", "Steatosi epatica", "571.8", "", 1, 68, "2022",
       "Quadro ecografico compatibile, transaminasi nella norma",
       {.Tempo = "dal 2022"},
       {},
       {Src(kEcoAddome, kStrumentale, true, "2022", "esame",
            "Fegato di dimensioni ai limiti superiori con iperecogenicità diffusa da <mark>steatosi</mark>.", {}, false)}},
  };
  for (auto& cond : c) cond.Invalidante = kInvalidanti.count(cond.Nome) > 0;
  return c;
}

std::vector<Score> Scores() {
  std::vector<Score> s = {
      {"nyha", "NYHA", "III", 4, "Classe funzionale NYHA",
       "Marcata limitazione dell'attività fisica: sintomi per sforzi inferiori a quelli abituali.",
       {},
       std::vector<ScoreRif>{{"Classe NYHA", "III", kDimissione, "12/11/2025"}},
       "",
       "misurato"},
      {"kdigo", "KDIGO", "G3b", 4, "Stadio KDIGO della malattia renale cronica",
       "Filtrato glomerulare tra 30 e 44 ml/min/1,73 m²: riduzione moderata-grave della funzione renale.",
       {{"eGFR", "36 ml/min/1,73 m²"}, {"Albuminuria", "A2"}},
       std::vector<ScoreRif>{{"eGFR", "36 ml/min/1,73 m²", kLaboratorio, "03/10/2025"}},
       "egfr",
       "calcolato_lab"},
      {"cha2ds2vasc", "CHA₂DS₂-VASc", "6", 4, "Rischio tromboembolico nella fibrillazione atriale",
       "Rischio tromboembolico elevato: indicata la terapia anticoagulante orale.",
       {{"Scompenso cardiaco", "1"}, {"Ipertensione", "1"}, {"Età ≥ 75 anni", "2"}, {"Diabete", "1"},
        {"Vasculopatia", "1"}},
       std::nullopt,
       "",
       "inferito_diagnosi"},
      {"hba1c", "HbA1c", "7,4%", 3, "Emoglobina glicata",
       "Compenso glicemico discreto, sopra l'obiettivo individuale del 7%.",
       {},
       std::vector<ScoreRif>{{"HbA1c", "7,4%", kLaboratorio, "03/10/2025"}},
       "hba1c",
       "misurato"},
      {"charlson", "Charlson", "10", 4, "Indice di comorbidità di Charlson",
       "Comorbidità molto elevata con sopravvivenza stimata a dieci anni ridotta.",
       {{"Età 70-79 anni", "3"}, {"Scompenso cardiaco", "1"}, {"Diabete con danno d'organo", "2"},
        {"Tumore solido", "2"}},
       std::nullopt,
       "",
       "inferito_diagnosi"},
      {"mmse", "MMSE", "25/30", 3, "Mini-Mental State Examination",
       "Lieve deficit cognitivo, soprattutto nella memoria di richiamo.",
       {},
       std::vector<ScoreRif>{{"MMSE", "25/30", kVisita, "27/05/2024"}},
       "",
       "misurato"},
  };
  return s;
}

std::vector<LabSeries> Labs() {
  auto none = std::optional<double>();
  return {
      {"egfr", "Filtrato glomerulare (eGFR)", "renale", "ml/min/1,73 m²", 60, none, "down", kLab2510,
       {{52, "2021"}, {44, "2024"}, {36, "2025"}}},
      {"hba1c", "Emoglobina glicata (HbA1c)", "endocrino", "%", 4, 6, "down", kLab2510,
       {{8.3, "2019"}, {7.9, "2024"}, {7.4, "2025"}}},
      {"creatinina", "Creatinina", "renale", "mg/dl", 0.7, 1.2, "up", kLab2510,
       {{1.31, "2021"}, {1.55, "2024"}, {1.78, "2025"}}},
      {"hb", "Emoglobina", "ematologico", "g/dl", 13.5, 17.5, "down", kLab2510,
       {{13.8, "2021"}, {12.4, "2024"}, {11.2, "2025"}}},
      {"fe", "Frazione di eiezione", "cardiovascolare", "%", 50, none, "down", kEcocardio,
       {{45, "2020"}, {40, "2022"}, {35, "2025"}}},
      {"sodio", "Sodio", "renale", "mmol/l", 135, 145, "flat", kLab2510, {{139, "2024"}, {138, "2025"}}},
      {"potassio", "Potassio", "renale", "mmol/l", 3.5, 5.1, "up", kLab2510, {{4.4, "2024"}, {5.0, "2025"}}},
      {"psa", "PSA totale", "oncologico", "ng/ml", none, 4, "down", kUro,
       {{3.1, "2022"}, {9.8, "2024"}, {0.6, "2025"}}},
      {"ldl", "Colesterolo LDL", "cardiovascolare", "mg/dl", none, 55, "down", kLab2412,
       {{118, "2021"}, {74, "2024"}, {61, "2025"}}},
      {"tsh", "TSH", "endocrino", "mUI/l", 0.4, 4.0, "flat", kLab2412, {{3.2, "2021"}, {2.6, "2024"}}},
      {"glicemia", "Glicemia a digiuno", "endocrino", "mg/dl", 70, 100, "flat", kLab2510,
       {{162, "2019"}, {141, "2021"}, {138, "2024"}, {136, "2025"}}},
  };
}

std::vector<TherapyClass> Terapie() {
  return {
      {"Diuretici dell'ansa", "Scompenso cardiaco cronico", kDimCardio, "12/11/2025",
       {{"Furosemide", "Lasix", "C03CA01", "25 mg", "1 cp al mattino"}}},
      {"ARNI e betabloccanti", "Scompenso cardiaco cronico", kDimCardio, "12/11/2025",
       {{"Sacubitril/valsartan", "Entresto", "C09DX04", "49/51 mg", "1 cp due volte al giorno"},
        {"Bisoprololo", "Congescor", "C07AB07", "2,5 mg", "1 cp al giorno"}}},
      {"Anticoagulanti orali", "Fibrillazione atriale permanente", kHolter, "21/11/2023",
       {{"Apixaban", "Eliquis", "B01AF02", "2,5 mg", "1 cp due volte al giorno"}}},
      {"Insuline e antidiabetici orali", "Diabete mellito tipo 2", kDiabeto, "18/06/2025",
       {{"Insulina glargine", "Abasaglar", "A10AE04", "14 UI", "la sera"},
        {"Metformina", "Glucophage", "A10BA02", "500 mg", "1 cp due volte al giorno"},
        {"Empagliflozin", "Jardiance", "A10BK03", "10 mg", "1 cp al mattino"}}},
      {"Statine", "Cardiopatia ischemica cronica", kLab2412, "10/12/2024",
       {{"Atorvastatina", "Torvast", "C10AA05", "40 mg", "1 cp la sera"}}},
      {"Broncodilatatori inalatori", "Broncopneumopatia cronica ostruttiva", kSpiro, "10/2024",
       {{"Tiotropio", "Spiriva Respimat", "R03BB04", "2,5 mcg", "2 erogazioni al giorno"}}},
      {"Ormonoterapia", "Adenocarcinoma della prostata", kUro, "09/04/2024",
       {{"Leuprorelina", "Eligard", "L02AE02", "22,5 mg", "ogni 3 mesi"},
        {"Bicalutamide", "Casodex", "L02BB03", "50 mg", "1 cp al giorno"}}},
      {"Ormoni tiroidei", "Ipotiroidismo", kLab2412, "10/12/2024",
       {{"Levotiroxina", "Eutirox", "H03AA01", "75 mcg", "1 cp a digiuno"}}},
  };
}

std::vector<Procedure> Procedures() {
  return {
      {"Bypass aorto-coronarico triplo", "2020", "Cuore", "Buon esito, pervietà dei graft", "Cardiopatia ischemica",
       kDimCch},
      {"Artroprotesi totale di ginocchio", "2023", "Ginocchio destro", "Recupero funzionale parziale", "Gonartrosi",
       kDimOrto},
      {"Biopsia prostatica transperineale", "2024", "Prostata", "Adenocarcinoma Gleason 7", "PSA in aumento",
       kBiopsia},
      {"Facoemulsificazione con impianto di IOL", "2023", "Occhio destro", "Visus 8/10", "Cataratta",
       kOculistica},
      {"Esofagogastroduodenoscopia", "2023", "Stomaco", "Gastrite atrofica, HP negativo", "Dispepsia", kEgds},
      {"Colonscopia totale", "2025", "Colon", "Diverticolosi, nessuna lesione", "Anemia", kColonscopia},
  };
}

std::vector<Documento> Documenti() {
  struct Row {
    const char* nome;
    const char* tipo;
    const char* data;
    std::vector<std::string> conds;
  };
  const std::vector<Row> rows = {
      {kDimCardio, kDimissione, "12/11/2025", {"Scompenso cardiaco cronico", "Fibrillazione atriale permanente"}},
      {kEcocardio, kStrumentale, "22/09/2025", {"Scompenso cardiaco cronico"}},
      {kLab2510, kLaboratorio, "03/10/2025", {"Insufficienza renale cronica", "Anemia normocitica", "Diabete mellito tipo 2"}},
      {kDiabeto, kVisita, "18/06/2025", {"Diabete mellito tipo 2"}},
      {kNefro, kVisita, "11/03/2025", {"Insufficienza renale cronica", "Ipertensione arteriosa"}},
      {kLab2412, kLaboratorio, "10/12/2024", {"Ipotiroidismo", "Cardiopatia ischemica cronica"}},
      {kSpiro, kStrumentale, "10/2024", {"Broncopneumopatia cronica ostruttiva"}},
      {kNeuro, kVisita, "27/05/2024", {"Esiti di ictus ischemico"}},
      {kBiopsia, kIstologico, "14/02/2024", {"Adenocarcinoma della prostata"}},
      {kUro, kVisita, "09/04/2024", {"Adenocarcinoma della prostata"}},
      {kHolter, kStrumentale, "21/11/2023", {"Fibrillazione atriale permanente"}},
      {kDimOrto, kDimissione, "30/09/2023", {"Gonartrosi"}},
      {kRxGinocchia, kStrumentale, "06/2023", {"Gonartrosi"}},
      {kEgds, kStrumentale, "15/03/2023", {"Gastrite cronica atrofica"}},
      {kOculistica, kVisita, "19/10/2022", {"Cataratta senile"}},
      {kEcoAddome, kStrumentale, "2022", {"Steatosi epatica"}},
      {kCtrlCardio, kControllo, "25/01/2022", {"Ipertensione arteriosa", "Fibrillazione atriale permanente"}},
      {kLab2021, kLaboratorio, "2021", {"Insufficienza renale cronica"}},
      {kEcoTsa, kStrumentale, "13/09/2021", {"Stenosi carotidea"}},
      {kDimCch, kDimissione, "27/11/2020", {"Cardiopatia ischemica cronica", "Scompenso cardiaco cronico"}},
      {kCtrlDiabeto, kControllo, "20/01/2025", {"Diabete mellito tipo 2"}},
      {kMoc, kStrumentale, "08/2024", {"Osteoporosi"}},
      {kColonscopia, kStrumentale, "02/07/2025", {"Diverticolosi del colon", "Anemia normocitica"}},
      {kCtrlMmg, kControllo, "05/12/2025",
       {"Arteriopatia degli arti inferiori", "Ipertensione arteriosa", "Diabete mellito tipo 2"}},
  };
  std::vector<Documento> docs;
  for (const auto& r : rows) docs.push_back({r.nome, r.tipo, r.data, "", true, "", false, r.conds});
  return docs;
}

}  // namespace

Patient samplePatient() {
  Patient p;
  p.Nome = "Aldo Ferraresi";
  p.Iniz = "AF";
  p.Eta = 79;
  p.Sesso = "M";
  p.CF = "FRRLDA47C14A944R";
  p.QMI = 68;
  p.Coverage = 0.86;
  p.CoverageNote =
      "24 referti, 3 dei quali documenti strutturati del fascicolo sanitario, l'ultimo di dicembre 2025: "
      "documentazione recente e ben distribuita sulle patologie principali.";
  p.DaChiarire = 3;
  p.Anagrafica = {
      {"Data di nascita", "14/03/1947", "Codice fiscale"},
      {"Luogo di nascita", "Bologna (BO)", "Codice fiscale"},
      {"Codice fiscale", "FRRLDA47C14A944R", "Tessera sanitaria"},
      {"Residenza", "Via delle Lame 41, 40122 Bologna", "Scheda del medico di base"},
      {"Medico di base", "Dott.ssa Elena Martinelli", "Fascicolo sanitario elettronico"},
      {"Telefono", "051 000 0000", "Scheda del medico di base"},
      {"ASL di appartenenza", "AUSL di Bologna", "Tessera sanitaria"},
      {"Esenzioni",
       "013 Diabete mellito (15/03/2011) · 021 Insufficienza cardiaca (02/12/2020) · 048 Soggetti affetti da "
       "patologie neoplastiche maligne (20/02/2024)",
       "Fascicolo sanitario elettronico"},
      {"Tessera sanitaria", "80380 000000 0000 0000 (scad. 31/12/2029)", "Tessera sanitaria"},
  };
  p.Scores = Scores();
  p.Flags = {
      {5, "Scompenso cardiaco con frazione di eiezione ridotta",
       "Frazione di eiezione al 35% con ricovero recente per riacutizzazione.",
       FlagGo{"cond", "cardiovascolare", "scompenso_cardiaco", ""}},
      {4, "Neoplasia prostatica in trattamento", "Adenocarcinoma Gleason 7 in ormonoterapia dal 2024.",
       FlagGo{"cond", "oncologico", "ca_prostata", ""}},
      {3, "Filtrato glomerulare in calo", "L'eGFR è sceso da 52 a 36 ml/min in quattro anni.",
       FlagGo{"lab", "", "", "egfr"}},
  };
  p.Conditions = Conditions();
  p.LabSeries = Labs();
  p.Parametri = std::nullopt;
  p.Terapie = Terapie();
  p.Procedure = Procedures();
  p.Documenti = Documenti();
  p.CFCoerente = true;
  return p;
}

ComposedTexts sampleTexts() {
  ComposedTexts t;
  t.Anamnesi =
      "Paziente di 79 anni, ex fumatore, con molte patologie croniche cardiovascolari, metaboliche, renali e "
      "oncologiche. Nel 2008 diagnosi di ipertensione arteriosa durante un ricovero in medicina interna. Nel 2010 "
      "diagnosi di diabete mellito tipo 2, in terapia insulinica dal 2019. Nel 2018 diagnosi spirometrica di "
      "broncopneumopatia cronica ostruttiva. Nel 2019 riscontro di insufficienza renale cronica, oggi in stadio "
      "G3b. Nel 2020 infarto miocardico trattato con triplice bypass aorto-coronarico, seguito da scompenso "
      "cardiaco. Nel 2021 documentata fibrillazione atriale permanente, in anticoagulazione orale. Nel 2022 ictus "
      "ischemico cardioembolico con lieve ipostenia residua dell'emisoma destro. Nel 2023 artroprotesi del "
      "ginocchio destro per gonartrosi e intervento di cataratta. Nel 2024 diagnosi bioptica di adenocarcinoma "
      "della prostata, in ormonoterapia. Nel 2025 ricovero per riacutizzazione dello scompenso cardiaco in classe "
      "NYHA III. Comorbidità: stenosi carotidea sinistra, arteriopatia degli arti inferiori, ipotiroidismo, "
      "osteoporosi, anemia lieve, gastrite cronica atrofica, diverticolosi e steatosi epatica.";
  t.Diagnosi =
      "Patologie con rilevanza invalidante: Scompenso cardiaco cronico (NYHA III); Adenocarcinoma della prostata "
      "(Gleason 3+4); Cardiopatia ischemica cronica; Fibrillazione atriale permanente; Diabete mellito tipo 2; "
      "Gonartrosi bilaterale; Insufficienza renale cronica (G3b); Broncopneumopatia cronica "
      "ostruttiva (GOLD 2); Esiti di ictus ischemico emisoma destro; Osteoporosi.\n\n"
      "Altre patologie rilevate: Ipertensione arteriosa; Stenosi carotidea sinistra (50-69%); Arteriopatia "
      "degli arti inferiori bilaterale; Anemia normocitica; Ipotiroidismo; "
      "Gastrite cronica atrofica; Diverticolosi del colon; Cataratta senile; Steatosi epatica.";
  t.Decorso =
      "Decorso segnato da un progressivo peggioramento della funzione cardiaca e renale, con un ricovero nel "
      "2025 per scompenso e riduzione della tolleranza allo sforzo. Il paziente cammina con un bastone per brevi "
      "percorsi, necessita di aiuto per la spesa, per la gestione della terapia e per gli spostamenti fuori casa; "
      "conserva l'autonomia nell'igiene personale e nell'alimentazione. La politerapia richiede controlli "
      "frequenti, il controllo degli esami e la supervisione di un familiare convivente.";
  return t;
}

}  // namespace breluna::analysis
