/*
 * Builds small clinical profiles by hand, turns them into the patient page's view model and checks
 * the result, mostly through the JSON the page receives. The usual path is profile, then
 * profileToViewModel, then ToJson; mapCondition, buildParametri, scoreGravita and the text helpers
 * are also called directly where a table of cases is easier to read. Documents take a second step,
 * since mapDocumenti joins file information to the profile by file name. Two tests replace one
 * function in a Steps value to control alerts or to prove a check is not run. The invalidity and
 * wording tests run on a fixture derived from a started engine, while the others use plain TEST.
 */
#include "analysis/profile_to_viewmodel.h"

#include <array>

#include <gtest/gtest.h>

#include "common/timeutil.h"
#include "engine/inps/invalidita_stima.h"
#include "engine/started_engine.h"

namespace breluna::analysis {
namespace {

// Label starts as a copy of Nome, so a test that cares about the difference between key and
// printed label must overwrite Label itself. Confidence is left alone here; tests of doubt set it
// afterwards.
engine::ProfiloCondizione Cond(std::string nome, std::string codice = "", int gravity = 3) {
  engine::ProfiloCondizione c;
  c.Nome = std::move(nome);
  c.Label = c.Nome;
  c.CodiceICD9 = std::move(codice);
  c.Gravity = gravity;
  return c;
}

// The fixed date and source matter to callers: the computed BMI row is expected to carry the year
// 2025 and visita.pdf, which can only come from the weight and height built here.
engine::ProfiloValore Value(std::string nome, std::string valore, std::string unita = "") {
  engine::ProfiloValore v;
  v.Nome = std::move(nome);
  v.Valore = std::move(valore);
  v.Unita = std::move(unita);
  v.Data = *MakeDate(2025, 3, 10);
  v.Sorgente = "visita.pdf";
  return v;
}

// Fixes the contract for missing data: lists are present but empty, whereas optional keys are left
// out altogether, so the reader of the JSON can loop without a null check but must test for the
// optional ones.
TEST(ProfileToViewModelTest, EmptyProfileSerialisesEmptyListsAndNoOptionalKeys) {
  Json j = ToJson(profileToViewModel(engine::ClinicalProfile{}));
  for (const char* k : {"conditions", "anagrafica", "scores", "flags", "labSeries", "parametri", "terapie", "procedure",
                        "documenti"})
    EXPECT_EQ(j[k], Json::array()) << k;
  // The check uses contains because operator[] on a mutable Json object would insert the missing
  // key as null and so change what is being tested.
  for (const char* k : {"cfAnomalie", "icd10", "dubbio", "invalidante", "go", "calcolato"}) EXPECT_FALSE(j.contains(k)) << k;
  EXPECT_EQ(j["nome"], "Paziente");
  EXPECT_EQ(j["iniz"], "—");
  EXPECT_EQ(j["qmi"], 0);
  EXPECT_EQ(j["cfCoerente"], true);
  // A condition is mapped on its own as well, because an empty profile has none and would never
  // exercise the optional keys of a single condition.
  Json c = ToJson(mapCondition({}, Cond("x")));
  for (const char* k : {"icd10", "dubbio", "invalidante"}) EXPECT_FALSE(c.contains(k)) << k;
  EXPECT_EQ(c["modifiers"], Json::object());
  EXPECT_EQ(c["storia"], Json::array());
  EXPECT_EQ(c["fonti"], Json::array());
}

// Gravity is held within 1 to 5: 0 becomes 1 and 7 becomes 5. All rows share one name, so the
// differences in Sys come from the code alone; the leading blank in " 410.01" must not hide its
// group, and codes outside the known groups, or none, give "altro".
TEST(ProfileToViewModelTest, ConditionGravityDoubtAndSystem) {
  struct Case {
    std::string code;
    int gravity, confidence;
    bool ambiguous;
    int wantGravity;
    // Doubt starts below 70: 69 is doubtful and 70 is not. A confidence of 0 gives no text, while
    // 1 does, so 0 behaves as "no value". An ambiguous negation wins over low confidence, as the
    // row with 62 shows.
    std::string wantDubbio, wantSys;
  } cases[] = {
      {"250.00", 0, 70, false, 1, "", "endocrino"},
      {"V45.81", 7, 69, false, 5, "bassa certezza (69%)", "altro"},
      {"785.4", 3, 62, true, 3, "negazione ambigua nelle vicinanze", "cardiovascolare"},
      {"", 3, 0, false, 3, "", "altro"},
      {" 410.01", 3, 1, false, 3, "bassa certezza (1%)", "cardiovascolare"},
      {"153.0", 3, 100, false, 3, "", "oncologico"},
      {"E880", 3, 0, false, 3, "", "altro"},
      {"715.36", 3, 0, false, 3, "", "muscoloscheletrico"},
      {"650", 3, 0, false, 3, "", "altro"},
  };
  for (const auto& c : cases) {
    engine::ProfiloCondizione in = Cond("condizione_fuori_mappa", c.code, c.gravity);
    in.Confidence = c.confidence;
    in.AmbiguousNegationNearby = c.ambiguous;
    Condition out = mapCondition({}, in);
    EXPECT_EQ(out.Gravity, c.wantGravity) << c.code;
    EXPECT_EQ(out.Dubbio, c.wantDubbio) << c.code;
    EXPECT_EQ(out.Sys, c.wantSys) << c.code;
  }
  engine::ClinicalProfile p;
  // Of these three, 70 raises no doubt, 69 does, and 0 would not but for the negation flag set on
  // the last one after the loop. That makes two to clarify.
  for (int conf : {70, 69, 0}) {
    p.Condizioni.push_back(Cond("c"));
    p.Condizioni.back().Confidence = conf;
  }
  p.Condizioni.back().AmbiguousNegationNearby = true;
  EXPECT_EQ(profileToViewModel(p).DaChiarire, 2);
}

// Follows one condition from the profile to the page with its modifiers, history and evidence,
// then goes the other way and asks which conditions each document supports.
TEST(ProfileToViewModelTest, EvidenceHistoryAndDocuments) {
  engine::ProfiloCondizione c = Cond("scompenso_cardiaco", "428.0", 4);
  c.Label = "Scompenso cardiaco";
  c.Modifiers.Stadio = "NYHA III";
  c.Modifiers.Qualificatori = {"cronico", "congestizio"};
  c.DataPrimaDiagnosi = *MakeDate(2019, 5, 2);
  // The stage is given twice, in the event text and in the last field; the page keeps them apart
  // as "ev" and "dd", and shortens the date to its year.
  c.Storia = {{"NYHA II", "", *MakeDate(2021, 1, 1), "eco.pdf", "II"}};
  engine::Derivazione d;
  d.File = "lettera.pdf";
  d.Keyword = "scompenso";
  d.FraseVerbatim = "Diagnosi: Scompenso cardiaco cronico.";
  d.Verbatim = true;
  // The same derivation is entered twice on purpose, so that the document list below can show that
  // a label is not repeated.
  c.Derivazioni = {d, d};
  engine::DocParsed doc;
  doc.NomeFile = "lettera.pdf";
  // The derivation has no date of its own here. The evidence date expected below, 14/02/2025, is
  // found by matching the derivation's File with this document's NomeFile.
  doc.DataDocumento = *MakeDate(2025, 2, 14);
  engine::ClinicalProfile p;
  p.Condizioni = {c};
  p.Documenti = {doc};
  Json j = ToJson(profileToViewModel(p).Conditions.at(0));
  EXPECT_EQ(j["diagnosi"], "2019");
  // The qualifiers are joined into one string with a comma and a space. The whole object is
  // compared, so an extra key for an unset modifier would fail here.
  EXPECT_EQ(j["modifiers"], (Json{{"stadio", "NYHA III"}, {"qualif", "cronico, congestizio"}}));
  EXPECT_EQ(j["storia"][0], (Json{{"anno", "2021"}, {"ev", "NYHA II"}, {"dd", "II"}, {"doc", "eco.pdf"}}));
  // The keyword is lower case and the sentence has a capital: matching ignores case, but the
  // marked text keeps the sentence's own spelling.
  EXPECT_EQ(j["fonti"][0]["verb"], "Diagnosi: <mark>Scompenso</mark> cardiaco cronico.");
  EXPECT_EQ(j["fonti"][0]["data"], "14/02/2025");
  EXPECT_EQ(j["fonti"][0]["testual"], true);

  DocumentoInfo a, b;
  a.NomeFile = "lettera.pdf";
  b.NomeFile = "altro.pdf";
  auto docs = mapDocumenti({a, b}, p);
  EXPECT_EQ(docs[0].Conds, std::vector<std::string>{"Scompenso cardiaco"});  // two derivations, one label
  EXPECT_TRUE(docs[1].Conds.empty());

  // A report that gave no text is listed unreadable with its reason and without the file's date.
  DocumentoInfo ok, truncated, empty;
  ok = {.NomeFile = "ok.pdf", .DataDocumento = "14/02/2025", .Valido = true, .TestoLen = 40};
  truncated = {.NomeFile = "t.pdf", .DataDocumento = "15/12/2026", .Valido = false, .Errore = "PDF danneggiato"};
  // This one claims to be valid but has no text length. The mapping must override the claim,
  // report it as not valid and supply its own reason, whereas the damaged file above keeps the
  // error it came with.
  empty = {.NomeFile = "v.pdf", .DataDocumento = "15/12/2026", .Valido = true};
  docs = mapDocumenti({ok, truncated, empty}, p);
  EXPECT_EQ((std::vector<std::string>{docs[0].Data, docs[1].Data, docs[2].Data}),
            (std::vector<std::string>{"14/02/2025", "", ""}));
  EXPECT_EQ((std::vector<bool>{docs[0].Valido, docs[1].Valido, docs[2].Valido}), (std::vector<bool>{true, false, false}));
  EXPECT_EQ((std::vector<std::string>{docs[0].Errore, docs[1].Errore, docs[2].Errore}),
            (std::vector<std::string>{"", "PDF danneggiato", "nessun testo estratto"}));
}

// A relative's cancer is family history: neither a condition of the page (list, body map,
// counters) nor a condition a report is listed as supporting.
TEST(ProfileToViewModelTest, FamilyHistoryIsNoConditionOfThePage) {
  // Both conditions cite the same file. If the family entry were dropped from the condition list
  // alone, its label would still turn up under that document, which the last check would catch.
  engine::ProfiloCondizione family = Cond("familiarita_oncologica", "", 1);
  family.Label = "Familiarita' oncologica positiva";
  engine::ProfiloCondizione own = Cond("ipertensione", "401.9", 3);
  own.Label = "Ipertensione arteriosa";
  engine::Derivazione d;
  d.File = "visita.pdf";
  family.Derivazioni = {d};
  own.Derivazioni = {d};
  engine::ClinicalProfile p;
  p.Condizioni = {family, own};
  Patient vm = profileToViewModel(p);
  // An ASSERT is needed because the next line indexes the list; with an EXPECT an empty list would
  // be read out of bounds.
  ASSERT_EQ(vm.Conditions.size(), 1u);
  EXPECT_EQ(ToJson(vm.Conditions[0])["nome"], "ipertensione");
  DocumentoInfo visita;
  visita.NomeFile = "visita.pdf";
  EXPECT_EQ(mapDocumenti({visita}, p)[0].Conds, std::vector<std::string>{"Ipertensione arteriosa"});
}

// The tagger's context of a one-line report runs the patient block into the diagnosis: the page
// quotes the clause of the mention only, and nothing that names the patient.
TEST(ProfileToViewModelTest, EvidenceAndHistoryNeverQuoteThePatientsIdentity) {
  // The sentence places identity, visit date, question and a cut-off next heading on one line. The
  // expected quote starts at the question's heading and stops at the full stop after the keyword,
  // so both the patient block and the trailing fragment go.
  engine::ProfiloCondizione c = Cond("scompenso_cardiaco", "428.0", 4);
  engine::Derivazione d;
  d.File = "visita.docx";
  d.Keyword = "scompenso cardiaco";
  d.FraseVerbatim =
      "Paziente: Verdi Anna, nata il 12/03/1950 Data visita: 18/03/2025 Quesito diagnostico: controllo dopo ricovero "
      "per scompenso cardiaco. Anamnesi: ipert";
  // Here the keyword sits in the same clause as the name, so no clean clause can be cut out. The
  // evidence entry stays in the list, still tied to its file, but its quote is empty.
  engine::Derivazione onlyIdentity = d;
  onlyIdentity.FraseVerbatim = "Paziente: Verdi Anna (scompenso cardiaco) C.F. VRDNNA50C52F205O";
  c.Derivazioni = {d, onlyIdentity};
  // The first event holds the patient's name in another case and word order than the stored one,
  // and must still be recognised. The second has no name and must pass unchanged, so blanking
  // every event would fail.
  c.Storia = {{"La signora Anna Verdi riferisce dispnea dal 2019", "", *MakeDate(2019, 1, 1), "visita.docx", ""},
              {"Dispnea da sforzo dal 2019.", "", *MakeDate(2019, 1, 1), "eco.pdf", ""}};
  engine::ClinicalProfile p;
  p.Condizioni = {c};
  p.Anagrafica = engine::AnagraficaEstratta{};
  // The name is stored in capitals while the texts above use mixed case, which makes the
  // comparison depend on ignoring case.
  p.Anagrafica->Nome = "ANNA";
  p.Anagrafica->Cognome = "VERDI";
  Condition vc = profileToViewModel(p).Conditions.at(0);
  ASSERT_EQ(vc.Fonti.size(), 2u);
  EXPECT_EQ(vc.Fonti[0].Verb, "Quesito diagnostico: controllo dopo ricovero per <mark>scompenso cardiaco</mark>.");
  EXPECT_EQ(vc.Fonti[1].Verb, "");
  ASSERT_EQ(vc.Storia.size(), 2u);
  EXPECT_EQ(vc.Storia[0].Ev, "");  // the page then titles the step with the condition's label
  EXPECT_EQ(vc.Storia[1].Ev, "Dispnea da sforzo dal 2019.");
}

// Scores with a stage are graded by it: NYHA II gives 3 and IV gives 5, and KDIGO tells G3a (3)
// from G3b (4) though its value is 0. BMI is graded by value, with 17 at 3, 22 at 2, 31 at 4 and
// 40 at 5, whatever the case of its name. The others follow words in the description, and a score
// with no clue gets the middle grade, 3.
TEST(ProfileToViewModelTest, ScoreGravity) {
  struct Case {
    std::string nome, stadio;
    double valore;
    std::string desc;
    int want;
  } cases[] = {
      {"NYHA", "NYHA II", 2, "", 3},      {"NYHA", "NYHA IV", 4, "", 5},     {"NYHA", "NYHA III", 3, "", 4},
      {"KDIGO", "G3b", 0, "", 4},         {"KDIGO", "G3a", 0, "", 3},        {"KDIGO", "G2", 0, "", 2},
      {"KDIGO", "G5", 0, "", 5},          {"GOLD", "GOLD 3", 0, "", 4},      {"BMI", "", 31, "", 4},
      {"bmi", "", 17, "", 3},             {"BMI", "", 22, "", 2},            {"BMI", "", 40, "", 5},
      {"MMSE", "", 12, "deficit molto grave", 5},  {"CHA2DS2-VASc", "", 4, "rischio elevato", 4},
      {"ECOG", "", 1, "paziente autonomo", 2},     {"Barthel", "", 60, "dipendenza moderata", 3},
      {"Altro", "", 1, "", 3},
  };
  for (const auto& c : cases) {
    engine::ScoreClinico s;
    s.Nome = c.nome;
    s.Stadio = c.stadio;
    s.Valore = c.valore;
    s.Descrizione = c.desc;
    EXPECT_EQ(scoreGravita(s), c.want) << c.nome << " " << c.stadio << c.valore;
  }
}

TEST(ProfileToViewModelTest, ScoresInKeyOrder) {
  engine::ClinicalProfile p;
  // Inserted out of order, so the sorted result below cannot come from insertion order. The value
  // 2.04 is chosen because it must print as "2" after rounding to one decimal and dropping the
  // zero.
  for (const char* k : {"NYHA", "BMI", "CHA2DS2-VASc"}) p.ScoreClinici[k] = {k, 2.04, "", "", {}, ""};
  // A stage takes the place of the number: this score shows "III", while CHA2DS2-VASc, with the
  // same value and no stage, shows "2".
  p.ScoreClinici["NYHA"].Stadio = "III";
  p.ScoreClinici["BMI"].Fattori = {"peso 82 kg"};
  Patient v = profileToViewModel(p);
  ASSERT_EQ(v.Scores.size(), 3u);
  EXPECT_EQ(v.Scores[0].ID, "BMI");
  EXPECT_EQ(v.Scores[1].ID, "CHA2DS2-VASc");
  EXPECT_EQ(v.Scores[2].ID, "NYHA");
  EXPECT_EQ(v.Scores[1].V, "2");
  EXPECT_EQ(v.Scores[2].V, "III");
  Json b = ToJson(v)["scores"][0];
  // A factor is free text with no separate value, so it becomes a component whose label is the
  // text and whose "val" is an empty string, not a missing key.
  EXPECT_EQ(b["componenti"], (Json::array({{{"label", "peso 82 kg"}, {"val", ""}}})));
  EXPECT_EQ(b["rif"], Json::array());
  EXPECT_FALSE(b.contains("lab") || b.contains("origine"));
}

// A height written in metres reads as metres, so the BMI stays the same; 0 gives no row.
TEST(ProfileToViewModelTest, ParametersAndComputedBMI) {
  // 82 / (1.75 × 1.75) = 26.78, shown as 26.8. The row takes its year and source from the
  // measurements and carries "calcolato", which tells it from a BMI read in a report.
  Json want = {{"id", "bmi"}, {"nome", "BMI"},   {"valore", "26.8"},     {"unita", "kg/m²"},
               {"data", "2025"}, {"fonte", "visita.pdf"}, {"calcolato", true}};
  // All three are labelled cm, so the unit cannot tell metres from centimetres; the size of the
  // number has to. A decimal comma and a decimal point must read alike.
  for (const char* height : {"175", "1,75", "1.75"}) {
    auto rows = buildParametri({Value("peso", "82", "kg"), Value("altezza", height, "cm")});
    ASSERT_EQ(rows.size(), 3u) << height;
    Json j = ToJson(Patient{.Parametri = rows})["parametri"][2];
    EXPECT_EQ(j, want) << height;
  }
  // The two measured rows remain and only the computed one is missing. A height of 0 would
  // otherwise be a division by zero, and "alta" is no number at all.
  EXPECT_EQ(buildParametri({Value("peso", "82"), Value("altezza", "0")}).size(), 2u);
  EXPECT_EQ(buildParametri({Value("peso", "82"), Value("altezza", "alta")}).size(), 2u);

  // One list covers several rules: output order is fixed and not the input's (PA comes before FC),
  // a blank value gives no row, and "FC" and "fc" share one identifier, so only one row is kept.
  auto rows = buildParametri({Value("FC", "72", "bpm"), Value("PA", "140/80", "mmHg"), Value("BMI", "31,2"),
                              Value("peso", "90"), Value("altezza", "170"), Value("SpO2", " "), Value("fc", "99")});
  std::vector<std::string> ids;
  for (const auto& r : rows) ids.push_back(r.ID);
  EXPECT_EQ(ids, (std::vector<std::string>{"peso", "altezza", "bmi", "pa", "fc"}));
  // Weight and height are both present and would give 90 / (1.70 × 1.70) = 31.1, so "31,2" with
  // its comma proves that the stored value was used.
  EXPECT_EQ(rows[2].Valore, "31,2");  // stored BMI as written, not computed
  EXPECT_FALSE(rows[2].Calcolato);
  EXPECT_EQ(rows[3].Valore, "140/80");
}

// With no conditions the index is the coverage as a percentage, 0.82 giving 82, or 0 without
// coverage. The single detailed case reaches 88 although its coverage is 0.8, so other content of
// the profile counts too; five bare conditions without coverage stay at 30.
TEST(ProfileToViewModelTest, SyntheticIndex) {
  engine::ProfiloCondizione detailed = Cond("scompenso_cardiaco", "428.0");
  detailed.Modifiers.Stadio = "NYHA III";
  engine::LabTimeSeries series{"hba1c", "%", {{7.2, *MakeDate(2025, 1, 1), "lab.pdf"}}, std::nullopt, std::nullopt, "single", ""};
  engine::ProfiloTerapia therapy;
  therapy.Nome = "metformina";

  engine::ClinicalProfile one;
  one.Condizioni = {detailed};
  one.Coverage = engine::CoverageScore{.Score = 0.8};
  one.LabSeries = {series};
  one.Terapie = {therapy};
  engine::ClinicalProfile five;
  for (int i = 0; i < 5; ++i) five.Condizioni.push_back(Cond("c"));
  engine::ClinicalProfile none;
  none.Coverage = engine::CoverageScore{.Score = 0.82};
  struct Case {
    std::string name;
    // The last case binds this reference to a temporary. Brace initialisation of the array keeps
    // that temporary alive as long as the array, so the loop may read it; giving Case a
    // constructor would end that.
    const engine::ClinicalProfile& p;
    int want;
  } cases[] = {{"one detailed", one, 88}, {"five undetailed", five, 30}, {"none, coverage", none, 82},
               {"none, no coverage", engine::ClinicalProfile{}, 0}};
  for (const auto& c : cases) EXPECT_EQ(profileToViewModel(c.p).QMI, c.want) << c.name;
}

TEST(ProfileToViewModelTest, AlertsBecomeFlags) {
  // Starts from the real steps and replaces only the alert generator, so the rest of the mapping
  // runs as usual while the alerts are fixed, whatever the profile holds.
  Steps t = RealSteps();
  t.GeneraClinicalAlerts = [](const engine::ClinicalProfile&) {
    // The level sets the gravity: error 5, warning 4, info 3. The capital in "Warning" checks that
    // case is ignored.
    return std::vector<Alert>{{"error", "K+ 6.8", "ripetere", ""}, {"Warning", "eGFR in calo", "", ""},
                                     {"info", "BMI 31", "", ""}};
  };
  Patient p = profileToViewModel(engine::ClinicalProfile{}, t);
  ASSERT_EQ(p.Flags.size(), 3u);
  EXPECT_EQ(p.Flags[0].G, 5);
  EXPECT_EQ(p.Flags[1].G, 4);
  EXPECT_EQ(p.Flags[2].G, 3);
  // The whole object is compared, so the alert's empty fourth field must add no key.
  EXPECT_EQ(ToJson(p)["flags"][0], (Json{{"g", 5}, {"t", "K+ 6.8"}, {"d", "ripetere"}}));
}

// The view reads no report text: whether the reports are one patient's was decided when the
// analysis selected them (the folder test names another patient's report), so a check that would
// find anomalies is never asked here.
TEST(ProfileToViewModelTest, IdentityWithoutReadingTheReports) {
  Steps t = RealSteps();
  t.CheckCFCoerenza = [](const std::vector<DocInput>&) -> CFCoerenzaResult {
    // ADD_FAILURE records the failure and carries on, so the lambda still has to return a result.
    ADD_FAILURE() << "the view checked the reports' fiscal codes again";
    return {};
  };
  engine::ClinicalProfile p;
  p.CF = "VRDNNA50C52F205O";
  p.Anagrafica = engine::AnagraficaEstratta{};
  p.Anagrafica->Nome = "Anna Maria";
  p.Anagrafica->Cognome = "Verdi";
  p.Anagrafica->DataNascita = "12/03/1950";
  // Only blanks: this must count as missing and give no row, which leaves two rows, the last being
  // the fiscal code taken from the profile itself.
  p.Anagrafica->Residenza = "  ";
  Patient v = profileToViewModel(p, t);
  EXPECT_EQ(v.Nome, "Anna Maria Verdi");
  // The initials are those of the first two words of the full name, so a double given name
  // supplies both letters and the surname none.
  EXPECT_EQ(v.Iniz, "AM");
  EXPECT_TRUE(v.CFAnomalie.empty());
  ASSERT_EQ(v.Anagrafica.size(), 2u);
  EXPECT_EQ(v.Anagrafica[1].K, "Codice fiscale");
  EXPECT_EQ(v.Anagrafica[1].V, "VRDNNA50C52F205O");
}

TEST(ProfileToViewModelTest, TextHelpers) {
  // Each run of punctuation and blanks becomes a single underscore, and none is left at either
  // end: ". " gives one and the closing bracket gives nothing.
  EXPECT_EQ(slug("Vit. B12 (siero)"), "vit_b12_siero");
  EXPECT_EQ(slug(" Pressione arteriosa/media "), "pressione_arteriosa_media");
  // One decimal is kept and a final ".0" is dropped: 2.04 rounds to 2.0 and prints as "2", while
  // 7.8 stays as it is.
  EXPECT_EQ(trimFloat(2.04), "2");
  EXPECT_EQ(trimFloat(7.8), "7.8");
  EXPECT_EQ(trimFloat(5.0), "5");
  struct Case {
    std::string in, want;
  } names[] = {{"anna verdi", "AV"}, {"èlia òrsola", "ÈÒ"}, {"Anna", "A"}, {"   ", "—"}, {"", "—"}};
  for (const auto& c : names) EXPECT_EQ(initials(c.in), c.want) << c.in;
  struct Mark {
    std::string sentence, kw, want;
  } marks[] = {
      {"Diabete mellito tipo 2", "MELLITO", "Diabete <mark>mellito</mark> tipo 2"},
      {"Perché è così", "è", "Perché <mark>è</mark> così"},
      {"Nessuna", "diabete", "Nessuna"},
      {"", "x", ""},
      {"Testo", "", "Testo"},
  };
  for (const auto& m : marks) EXPECT_EQ(markVerb(m.sentence, m.kw), m.want) << m.sentence;
}

// A laboratory point shows the day it was taken, so two values of one year are told apart; a
// date drawn from a report whose date the reader does not trust (a reprint filed under «altro», a
// GP-record printout) is marked, wherever it is shown: the point, the evidence, the documents.
TEST(ProfileToViewModelTest, DatesInFullAndUncertainOnes) {
  // Reliability is a property of the document. Lab points and evidence carry only a file name, so
  // their mark has to be looked up through the documents built here.
  auto doc = [](std::string name, Time date, bool unreliable) {
    engine::DocParsed d;
    d.NomeFile = std::move(name);
    d.DataDocumento = date;
    d.DataInaffidabile = unreliable;
    d.Testo = "referto";
    return d;
  };
  engine::ClinicalProfile p;
  p.Documenti = {doc("marzo.pdf", *MakeDate(2024, 3, 12), false), doc("novembre.pdf", *MakeDate(2024, 11, 5), false),
                 doc("ristampa.pdf", *MakeDate(2025, 1, 20), true), doc("senza_data.pdf", Time{}, true)};
  struct Case {
    const char* file;
    Time date;
    std::string want;
    bool incerta;
  } cases[] = {
      {"marzo.pdf", *MakeDate(2024, 3, 12), "12/03/2024", false},
      {"novembre.pdf", *MakeDate(2024, 11, 5), "05/11/2024", false},
      {"ristampa.pdf", *MakeDate(2025, 1, 20), "20/01/2025", true},
      {"senza_data.pdf", Time{}, "", false},  // nothing to mark: the page says the date is missing
  };
  engine::LabTimeSeries series{"HbA1c", "%", {}, 4.0, 6.0, "up", ""};
  engine::ProfiloCondizione c = Cond("gonartrosi_coxartrosi", "715.16");
  // Points, evidence and, further down, documents are all filled from the same table in the same
  // order, which lets one index check all three.
  for (const auto& k : cases) {
    series.Punti.push_back({7.1, k.date, k.file});
    engine::Derivazione d;
    d.File = k.file;
    c.Derivazioni.push_back(d);
  }
  p.LabSeries = {series};
  p.Condizioni = {c};
  Patient vm = profileToViewModel(p);
  std::vector<DocumentoInfo> infos;
  for (const auto& k : cases) {
    DocumentoInfo info;
    info.NomeFile = k.file;
    info.Valido = true;
    info.TestoLen = 100;
    // An undated case leaves the text empty, so that mapDocumenti has to supply its own wording
    // for a missing date.
    if (!IsZero(k.date)) info.DataDocumento = FormatDMY(k.date);
    infos.push_back(info);
  }
  // Set after the profile is mapped, since the document rows need the file information as well as
  // the profile.
  vm.Documenti = mapDocumenti(infos, p);
  Json j = ToJson(vm);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& k = cases[i];
    const Json& point = j["labSeries"][0]["punti"][i];
    EXPECT_EQ(point["data"], k.want) << k.file;
    // The default of false covers a missing key, so this accepts a certain date whether the flag
    // is written as false or left out.
    EXPECT_EQ(point.value("dataIncerta", false), k.incerta) << k.file;
    const Json& fonte = j["conditions"][0]["fonti"][i];
    EXPECT_EQ(fonte["data"], k.want) << k.file;
    EXPECT_EQ(fonte.value("dataIncerta", false), k.incerta) << k.file;
    EXPECT_EQ(j["documenti"][i].value("dataIncerta", false), k.incerta) << k.file;
  }
  // The document list puts the missing date in words, while the point and the evidence above leave
  // it empty.
  EXPECT_EQ(j["documenti"][3]["data"], "data non indicata");
  // The condition of the undated report has no year of its own to show.
  EXPECT_EQ(j["conditions"][0]["diagnosi"], "");
}

// The «DM 1992» chip of an invalidating condition says when its percentage is no verified voice
// of the decree, exactly as the estimate's item for that condition does.
class ViewModelInvalidityTest : public testutil::StartedEngineIn2026 {};

// Maps one profile and also runs the invalidity estimate on it, then compares the two condition by
// condition, so a change of rule in one place that is not made in the other fails here.
TEST_F(ViewModelInvalidityTest, DecreeVoiceToVerifyOrGravityEstimate) {
  struct Case {
    const char* nome;
    const char* code;
    int gravity;
    std::string avviso;
  } cases[] = {
      {"polineuropatia_diabetica", "357.2", 5, "voce da verificare"},
      {"scompenso_cardiaco", "428.2", 7, ""},  // a verified voice: the decree's own figure
      {"obesita", "278.00", 3, "stima da gravità"},
      {"cisti_renale", "593.2", 1, ""},  // not invalidating: no chip at all
  };
  engine::ClinicalProfile p;
  // Active conditions: one the certificate facts hold as history is never marked.
  for (const auto& k : cases) p.Condizioni.push_back(Cond(k.nome, k.code, k.gravity));
  for (auto& c : p.Condizioni) c.Modifiers.TempoQualitativo = "in atto";
  Patient vm = profileToViewModel(p);
  engine::InvaliditaStimaResult stima = engine::BuildInvaliditaStima(p);
  ASSERT_EQ(vm.Conditions.size(), std::size(cases));
  // Counts the estimate's items that were really compared. Without it the inner loop could match
  // nothing and the test would pass having checked nothing.
  int items = 0;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& k = cases[i];
    const Condition& vc = vm.Conditions[i];
    EXPECT_EQ(vc.DmAvviso, k.avviso) << k.nome;
    // Chip and note go together: either both are present or both are empty.
    EXPECT_EQ(vc.DmNota.empty(), k.avviso.empty()) << k.nome;
    Json j = ToJson(vc);
    EXPECT_EQ(j.contains("dmAvviso"), !k.avviso.empty()) << k.nome;
    if (!vc.Invalidante) EXPECT_TRUE(k.avviso.empty()) << k.nome;
    for (const auto& m : stima.Minorazioni) {
      if (m.CondNome != k.nome) continue;
      ++items;
      // The two flags must agree with the chip's wording in both directions, so a verified voice,
      // with an empty chip, requires both to be false.
      EXPECT_EQ(m.DaVerificare, vc.DmAvviso == "voce da verificare") << k.nome;
      EXPECT_EQ(m.Fallback, vc.DmAvviso == "stima da gravità") << k.nome;
      // The estimate's JSON may lack "nota"; it then reads as an empty string and equals the empty
      // note of a condition without a chip.
      EXPECT_EQ(engine::ToJson(m).value("nota", std::string()), vc.DmNota) << k.nome;
    }
  }
  EXPECT_GE(items, 3);  // the three invalidating conditions are items of the estimate
  EXPECT_EQ(vm.Conditions[0].DmNota, "percentuale da verificare sulla tabella del DM 5/2/1992");
}

// Report text with invalid UTF-8 is written repaired, never refused.
// What the page shows is words: a laboratory series under the name reports print, a therapy
// class in words, an ingredient as a physician writes it, never an engine key; a class read from
// a drug's name alone keeps that name as its drug; a history step that quotes a report's sentence
// says so, one that names an earlier condition does not.
class ViewModelWordsTest : public testutil::StartedEngineIn2026 {};

// Checks the wording in three parts that share one profile: laboratory names, then therapies, then
// history steps. The profile is mapped again after each part is added.
TEST_F(ViewModelWordsTest, NamesAsReportsWriteThem) {
  engine::ClinicalProfile p;
  // The underscore has no single reading: it becomes a hyphen in "CA 15-3", a space in
  // "colesterolo LDL" and a slash in "albumina/creatinina". A plain replacement could not produce
  // all of these, while the identifier is just the lower-case key.
  for (const char* name : {"CA_15_3", "NT_proBNP", "colesterolo_LDL", "albumina_creatinina", "potassio"})
    p.LabSeries.push_back({name, "U/mL", {{42, *MakeDate(2025, 3, 1), "lab.pdf"}}, std::nullopt, 30.0, "single", ""});
  Patient vm = profileToViewModel(p);
  std::vector<std::array<std::string, 3>> labs;
  for (const auto& s : vm.LabSeries) labs.push_back({s.ID, s.Nome, s.Sys});
  EXPECT_EQ(labs, (std::vector<std::array<std::string, 3>>{{"ca_15_3", "CA 15-3", "oncologico"},
                                                           {"nt_probnp", "NT-proBNP", "cardiovascolare"},
                                                           {"colesterolo_ldl", "colesterolo LDL", "endocrino"},
                                                           {"albumina_creatinina", "albumina/creatinina", "renale"},
                                                           {"potassio", "potassio", "renale"}}));

  auto item = [](std::string principio, std::string brand = "") {
    engine::TherapyItem f;
    f.PrincipioAttivo = std::move(principio);
    f.NomeCommerciale = std::move(brand);
    return f;
  };
  // The keyword is optional, and a derivation is added only when one is given. That separates a
  // class read from a word in a report from one with no evidence and no drug.
  auto therapy = [](std::string nome, std::string classe, std::vector<engine::TherapyItem> items, std::string keyword = "") {
    engine::ProfiloTerapia t;
    t.Nome = std::move(nome);
    t.Classe = std::move(classe);
    t.Farmaci = std::move(items);
    if (!keyword.empty()) {
      engine::Derivazione d;
      d.File = "lettera.pdf";
      d.Keyword = std::move(keyword);
      t.Derivazioni = {d};
    }
    return t;
  };
  p.Terapie = {
      therapy("arni", "arni", {item("sacubitril_valsartan", "Entresto")}),
      therapy("insulina", "insulina", {item("insulina_glargine", "Insulina glargine")}),
      // an ingredient that also names a class stays the ingredient
      therapy("antidiabetico", "antidiabetico", {item("metformina")}),
      // one molecule of two words (no slash form in the drug table) against a combination
      therapy("supplemento_ematologico", "supplemento_ematologico", {item("acido_folico")}),
      therapy("broncodilatatore", "broncodilatatore", {item("beclometasone_formoterolo_glicopirronio")}),
      // a class read from the drug's name, with no item: the name the report wrote
      therapy("supplemento_ematologico", "supplemento_ematologico", {}, "Ferro solfato"),
      therapy("ipp", "", {}),
      therapy("classe_nuova", "", {item("Levodopa/benserazide")}),
  };
  // a chemotherapy whose drugs are all past leaves an empty class in the current list: not shown
  p.Terapie.push_back(therapy("chemioterapia", "chemioterapia", {}, "chemioterapia"));
  // The past list also has a class with no drug and no keyword; it is shown with the class name
  // standing in for the drug, as for "ipp" in the current list.
  p.TerapiePregresse = {therapy("target_therapy", "target_therapy", {}), therapy("vitamina_d", "vitamina_d", {item("vitamina_d")}),
                        therapy("chemioterapia", "chemioterapia", {item("paclitaxel")})};
  vm = profileToViewModel(p);
  std::vector<std::pair<std::string, std::vector<std::string>>> shown;
  // Current therapies are gathered first and past ones after them. Nine current entries less the
  // empty chemotherapy, plus three past ones, give the eleven expected rows.
  for (const auto* list : {&vm.Terapie, &vm.TerapiePregresse})
    for (const auto& t : *list) {
      std::vector<std::string> drugs;
      for (const auto& d : t.Farmaci) drugs.push_back(d.P);
      shown.emplace_back(t.Classe, drugs);
    }
  EXPECT_EQ(shown, (std::vector<std::pair<std::string, std::vector<std::string>>>{
                       {"Inibitori del recettore dell'angiotensina e della neprilisina", {"sacubitril/valsartan"}},
                       {"Insuline", {"insulina glargine"}},
                       {"Antidiabetici", {"metformina"}},
                       {"Supplementi ematologici", {"acido folico"}},
                       {"Broncodilatatori", {"beclometasone/formoterolo/glicopirronio"}},
                       {"Supplementi ematologici", {"ferro solfato"}},
                       {"Inibitori di pompa protonica", {"Inibitori di pompa protonica"}},
                       {"Classe nuova", {"Levodopa/benserazide"}},
                       {"Terapia a bersaglio molecolare", {"Terapia a bersaglio molecolare"}},
                       {"Vitamina D", {"Vitamina D"}},
                       {"Chemioterapia", {"paclitaxel"}},
                   }));
  EXPECT_EQ(vm.Terapie[0].Farmaci[0].C, "Entresto");

  engine::ProfiloCondizione c = Cond("cardiopatia_ischemica", "414.01");
  c.Storia = {{"Villa Serena Motivo del ricovero: dolore toracico da sforzo nel 2016", "", *MakeDate(2016, 1, 1), "lettera.pdf", ""},
              {"Angina pectoris", "413.9", *MakeDate(2014, 1, 1), "visita.pdf", ""}};
  p.Condizioni = {c};
  Json storia = ToJson(profileToViewModel(p).Conditions.at(0))["storia"];
  EXPECT_EQ(storia[0].value("cit", false), true);
  EXPECT_EQ(storia[1].value("cit", false), false);
}

TEST(ProfileToViewModelTest, InvalidUTF8IsRepairedByTheWriter) {
  Patient p;
  // The bytes FF and FE never occur in valid UTF-8. The blank after the second escape is needed:
  // without it the "A" that follows would be read as one more hexadecimal digit.
  p.Nome = std::string("Verdi \xff\xfe Anna");
  std::string out;
  EXPECT_NO_THROW(out = DumpJSON(ToJson(p)));
  // EF BF BD is the replacement character U+FFFD. Only the first one after the blank is looked
  // for, so the test does not depend on how many are written for the two bad bytes.
  EXPECT_NE(out.find("Verdi \xEF\xBF\xBD"), std::string::npos);
}

}  // namespace
}  // namespace breluna::analysis
