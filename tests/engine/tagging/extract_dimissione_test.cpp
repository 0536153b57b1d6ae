#include "engine/tagging/extract_dimissione.h"

#include <gtest/gtest.h>

#include "common/text.h"
#include "common/timeutil.h"
#include "engine/tagging/icd9_inline_context.h"

#include "engine/pipeline/startup_steps.h"

namespace breluna::engine {
namespace {

class DrugLinesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
  static std::string Show(const std::vector<FarmacoEstratto>& list) {
    std::string out;
    for (const auto& f : list) out += DumpJSON(ToJson(f)) + "\n";
    return out;
  }
};

TEST_F(DrugLinesTest, DischargeLetterLists) {
  struct Want {
    std::string nome, dose, posologia, durata;
    bool alBisogno = false;
  };
  struct Case {
    std::string section;
    std::vector<Want> want;
  } cases[] = {
      {"Cardioaspirin 100 mg 1 cp a pranzo, Lasix 25 mg 1 cp al mattino",
       {{"Cardioaspirin", "100 mg", "1 cp a pranzo"}, {"Lasix", "25 mg", "1 cp al mattino"}}},
      {"Pantoprazolo 20 mg\n1 cp prima di colazione", {{"Pantoprazolo", "20 mg", "1 cp prima di colazione"}}},
      {"Tachipirina 1000 mg 1 cp se dolore, max 3/die", {{"Tachipirina", "1000 mg", "1 cp se dolore, max 3/die", "", true}}},
      {"Augmentin 1 g 1 cp x 6 gg", {{"Augmentin", "1 g", "1 cp x 6 gg", "x 6 gg"}}},
      {"- Eutirox 1 cp al mattino", {{"Eutirox", "", "1 cp al mattino"}}},  // no strength: the form line
      {"Terapia: Ramipril 5 mg 1 cp\nDieta iposodica\nRamipril 5 mg 1 cp", {{"Ramipril", "5 mg", "1 cp"}}},
      {"assume regolarmente ramipril", {}},  // no drug line, and no fallback in a letter
      {"ok\n\n", {}},
  };
  for (const auto& c : cases) {
    auto got = estraiFarmaci(c.section);
    ASSERT_EQ(got.size(), c.want.size()) << c.section << "\n" << Show(got);
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].Nome, c.want[i].nome) << c.section;
      EXPECT_EQ(got[i].Dose, c.want[i].dose) << c.section;
      EXPECT_EQ(got[i].Posologia, c.want[i].posologia) << c.section;
      EXPECT_EQ(got[i].Durata, c.want[i].durata) << c.section;
      EXPECT_EQ(got[i].AlBisogno, c.want[i].alBisogno) << c.section;
    }
  }
}

// A therapy list that still names a stopped drug: the drug its line says is no longer taken is
// no home therapy, in a letter's list as in a visit's; the others on the list stay.
TEST_F(DrugLinesTest, StoppedDrugsLeaveTheList) {
  struct Case {
    std::string section;
    std::vector<std::string> want;
  } cases[] = {
      {"Insulina glargine 14 UI ore 22\nRamipril 5 mg: sospeso per iperkaliemia\nFurosemide 25 mg 1 cp al mattino",
       {"Insulina glargine", "Furosemide"}},
      {"Metformina 1000 mg 1 cp x 2 (sospesa)\nAmlodipina 5 mg 1 cp/die", {"Amlodipina"}},
      {"Sospeso ramipril 5 mg 1 cp\nBisoprololo 2,5 mg 1 cp", {"Bisoprololo"}},
      {"Ramipril 5 mg 1 cp, Bisoprololo 2,5 mg 1 cp sospeso", {"Ramipril"}},
      {"Ramipril 5 mg 1 cp al mattino\nBisoprololo 2,5 mg 1 cp", {"Ramipril", "Bisoprololo"}},
  };
  for (const auto& c : cases) {
    for (bool visit : {false, true}) {
      auto got = visit ? estraiFarmaciVisita(c.section) : estraiFarmaci(c.section);
      std::vector<std::string> names;
      for (const auto& f : got) names.push_back(f.Nome);
      EXPECT_EQ(names, c.want) << c.section << (visit ? " (visit)" : " (letter)") << "\n" << Show(got);
    }
  }
}

TEST_F(DrugLinesTest, VisitListsKeepKnownDrugWords) {
  auto prose = estraiFarmaciVisita("assume regolarmente ramipril");
  ASSERT_EQ(prose.size(), 1u) << Show(prose);
  EXPECT_EQ(prose[0].Nome, "ramipril");
  EXPECT_TRUE(prose[0].Dose.empty() && prose[0].Posologia.empty());

  auto brand = estraiFarmaciVisita("prosegue (Eliquis) al bisogno");
  ASSERT_EQ(brand.size(), 1u);
  EXPECT_EQ(brand[0].Nome, "eliquis");
  EXPECT_TRUE(brand[0].AlBisogno);

  // "Terapia:" is skipped in both flavours, "Dieta" only in a visit.
  EXPECT_TRUE(estraiFarmaciVisita("Terapia: Ramipril 5 mg 1 cp").empty());
  EXPECT_TRUE(estraiFarmaciVisita("Dieta 1500 kcal 1 c al giorno").empty());
  EXPECT_EQ(estraiFarmaci("Dieta 1500 mg 1 c al giorno").size(), 1u);
  EXPECT_TRUE(estraiFarmaciVisita("si consiglia camminata quotidiana").empty());
}

// A visit's list written in lower case, one drug after another behind commas: each drug keeps its
// own dose and how it is taken («ev ogni 4 settimane», «al bisogno», «in titolazione», «tramite
// microinfusore»), and a later drug's words never become an earlier drug's posology, behind a comma
// or a semicolon. The
// near-misses are a comma inside one drug's posology and a comma before words that name no drug,
// which split nothing.
TEST_F(DrugLinesTest, LowerCaseVisitListKeepsEachDrugsPosology) {
  struct Want {
    std::string nome, dose, posologia;
    bool alBisogno = false;
  };
  struct Case {
    std::string section;
    std::vector<Want> want;
  } cases[] = {
      {"acido ibandronico 150 mg una volta al mese, tramadolo 50 mg al bisogno, pregabalin 75 mg in titolazione",
       {{"acido ibandronico", "150 mg", "una volta al mese"},
        {"tramadolo", "50 mg", "al bisogno", true},
        {"pregabalin", "75 mg", "in titolazione"}}},
      {"insulina aspart tramite microinfusore, insulina degludec 12 UI la sera",
       {{"insulina aspart", "", "tramite microinfusore"}, {"insulina degludec", "12 UI", "la sera"}}},
      {"Paracetamolo 1000 mg 1 cp, poi al bisogno", {{"Paracetamolo", "1000 mg", "1 cp, poi al bisogno", true}}},
      {"ramipril 5 mg al mattino, dopo colazione", {{"ramipril", "5 mg", "al mattino, dopo colazione"}}},
      // Semicolons close each drug, even behind a route written short and a posology «x 2/die».
      {"natalizumab 300 mg e.v. ogni 4 settimane; tizanidina 4 mg x 2/die; solifenacina 5 mg 1 cp/die",
       {{"natalizumab", "300 mg", "e.v. ogni 4 settimane"},
        {"tizanidina", "4 mg", "x 2/die"},
        {"solifenacina", "5 mg", "1 cp/die"}}},
      // A semicolon before words of the same drug splits nothing.
      {"metformina 500 mg 1 cp x 2; dopo i pasti", {{"metformina", "500 mg", "1 cp x 2; dopo i pasti"}}},
  };
  for (const auto& c : cases) {
    auto got = estraiFarmaciVisita(c.section);
    ASSERT_EQ(got.size(), c.want.size()) << c.section << "\n" << Show(got);
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(text::ToLower(got[i].Nome), text::ToLower(c.want[i].nome)) << c.section;
      EXPECT_EQ(got[i].Dose, c.want[i].dose) << c.section;
      EXPECT_EQ(got[i].Posologia, c.want[i].posologia) << c.section;
      EXPECT_EQ(got[i].AlBisogno, c.want[i].alBisogno) << c.section;
    }
  }
  // A course given every few weeks keeps its schedule beside the drug in running text.
  EXPECT_EQ(extractDosePosologyNearDrug("nivolumab 240 mg ogni 14 giorni, ben tollerato", 0, 9),
            (std::pair<std::string, std::string>{"240 mg", "ogni 14 giorni"}));
}

TEST_F(DrugLinesTest, SplitAndJoin) {
  EXPECT_EQ(splitFarmaciLine("Lasix 25 mg, Cardioaspirin 100 mg, poi 1 cp"),
            (std::vector<std::string>{"Lasix 25 mg", "Cardioaspirin 100 mg, poi 1 cp"}));
  EXPECT_EQ(splitFarmaciLine("nessuna"), (std::vector<std::string>{"nessuna"}));
  EXPECT_EQ(joinContinuationLines({"  Lasix 25 mg ", "", "1 cp al mattino", "2 fl ev", "Eutirox"}),
            (std::vector<std::string>{"Lasix 25 mg 1 cp al mattino 2 fl ev", "Eutirox"}));
  EXPECT_EQ(joinContinuationLines({"1 cp", "Lasix"}), (std::vector<std::string>{"1 cp", "Lasix"}));
}

TEST_F(DrugLinesTest, DoseAndPosologyNearADrug) {
  struct Case {
    std::string text, drug, dose, posologia;
  } cases[] = {
      {"Furosemide 5 mg/ml 10 gtt la sera", "Furosemide", "", "10 gtt la sera"},  // a concentration is no dose
      {"Ramipril 20 mg 1 cp ore 8; poi controllo", "Ramipril", "20 mg", "1 cp ore 8"},
      {"in terapia con Ramipril", "Ramipril", "", ""},                   // mention at the very end
      {"Bisoprololo 1,25 mg, poi 1 cp", "Bisoprololo", "1,25 mg", ""},   // ", " ends the window
      {"Pantorc 30cpr 20 mg 1 cp al mattino", "Pantorc", "20 mg", "1 cp al mattino"},  // pack size dropped
      {"Eliquis 5 mg poi COUMADIN (5 mg) 1 cp", "Eliquis", "5 mg", ""},  // the next drug in capitals
      // A level in brackets after the times a day is no part of them, and a decimal comma cuts no
      // figure in two: never «(litiemia 0».
      {"Litio carbonato 300 mg x 3 (litiemia 0,8 mEq/L a ottobre), quetiapina", "Litio carbonato", "300 mg", "x 3"},
      {"Litio carbonato 300 mg 1 cp x 3 (litiemia 0,8 mEq/L), quetiapina", "Litio carbonato", "300 mg",
       "1 cp x 3 (litiemia 0,8 mEq/L)"},
  };
  for (const auto& c : cases) {
    size_t at = c.text.find(c.drug);
    auto [dose, posologia] = extractDosePosologyNearDrug(c.text, at, c.drug.size());
    EXPECT_EQ(dose, c.dose) << c.text;
    EXPECT_EQ(posologia, c.posologia) << c.text;
  }
  EXPECT_EQ(extractDosePosologyNearDrug("abc", 5, 1), (std::pair<std::string, std::string>{}));
}


// The letter tests read dates as midnight UTC.
std::optional<Time> Utc(int y, int m, int d) { return MakeUTC(y, m, d, 0, 0, 0); }

class DischargeLetterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startup::Run().has_value()); }
};

TEST_F(DischargeLetterTest, RecognisesALetterByTwoPhrases) {
  const std::string pad(120, 'x');
  struct Case {
    std::string text;
    bool want;
  } cases[] = {
      {std::string("lettera di dimissione nosologico ") + std::string(99 - 33, 'x'), false},  // 99 bytes
      {std::string("lettera di dimissione nosologico ") + std::string(100 - 33, 'x'), true},
      {"LETTERA DI DIMISSIONE\n" + pad, false},
      {"LETTERA DI DIMISSIONE\nNosologico n. 123\n" + pad, true},
      {std::string(3000, 'x') + "lettera di dimissione nosologico", false},  // past the first 3000 bytes
  };
  for (const auto& c : cases) EXPECT_EQ(isDimissioneLetter(c.text), c.want) << c.text.substr(0, 60);
}

TEST_F(DischargeLetterTest, DiagnosesTakeTypeFlagsAndCodes) {
  struct Want {
    std::string testo, tipo;
    bool acuta, cronica;
  };
  struct Case {
    std::string text;
    std::vector<Want> want;
  } cases[] = {
      {"Scompenso cardiaco acuto. Diabete mellito tipo 2 in trattamento con metformina.",
       {{"Scompenso cardiaco acuto", "principale", true, false},
        {"Diabete mellito tipo 2 in trattamento con metformina.", "comorbidita", false, true}}},
      // The marked piece is a comorbidity and leaves the principal place to the next one.
      {"Patologie concomitanti: ipertensione. Cirrosi epatica",
       {{"Patologie concomitanti: ipertensione", "comorbidita", false, false}, {"Cirrosi epatica", "principale", true, false}}},
      // Without a flag a principal diagnosis is acute; a chronic one is not.
      {"Esiti di ictus ischemico\n- BPCO grave\n- BPCO", {{"Esiti di ictus ischemico", "principale", false, true}, {"BPCO grave", "comorbidita", false, false}}},
      {"1) Fibrillazione atriale\n2) Ipertensione", {{"1) Fibrillazione atriale", "principale", true, false}, {"Ipertensione", "comorbidita", false, false}}},
      {"250.00 - Diabete mellito", {{"Diabete mellito", "principale", true, false}}},
      {"123456789 - Diabete mellito", {{"123456789 - Diabete mellito", "principale", true, false}}},
      {"Ok. Si.", {}},
  };
  for (const auto& c : cases) {
    auto got = estraiDiagnosi(c.text);
    ASSERT_EQ(got.size(), c.want.size()) << c.text;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].Testo, c.want[i].testo) << c.text;
      EXPECT_EQ(got[i].Tipo, c.want[i].tipo) << c.text;
      EXPECT_EQ(got[i].Acuta, c.want[i].acuta) << got[i].Testo;
      EXPECT_EQ(got[i].Cronica, c.want[i].cronica) << got[i].Testo;
    }
  }
  auto coded = estraiDiagnosi("250.00 - Diabete mellito");
  ASSERT_EQ(coded.size(), 1u);
  EXPECT_EQ(coded[0].ICD9, icd9InlineDa("250.00 - Diabete mellito"));
  EXPECT_FALSE(coded[0].ICD9.empty());
}

TEST_F(DischargeLetterTest, WardAndHospitalLines) {
  struct Case {
    std::string header, reparto;
  } wards[] = {
      {"Ospedale Maggiore\nS.C. CARDIOLOGIA - Direttore dott. Bianchi\n", "CARDIOLOGIA"},
      {"U.O.C. Medicina Interna\nLettera di dimissione\n", "Medicina Interna"},
      // "il suo medico": the letters of "suo" start no ward; the real one further down is found.
      {"Gentile collega, il suo medico\nU.O.C. Medicina Interna\n", "Medicina Interna"},
      {"Gentile collega, il suo medico curante\nsaluti\n", ""},
      {"Presidio Ospedaliero\nsoc geriatria", "soc geriatria"},  // no line end: the line itself
  };
  for (const auto& c : wards) EXPECT_EQ(estraiReparto(c.header), c.reparto) << c.header;

  std::string eight;
  for (int i = 0; i < 8; ++i) eight += "riga\n";
  EXPECT_EQ(estraiOspedale(" Ospedale San Paolo \nx"), "Ospedale San Paolo");
  EXPECT_EQ(estraiOspedale(eight.substr(0, 35) + "IRCCS Humanitas\n"), "IRCCS Humanitas");  // line 8
  EXPECT_EQ(estraiOspedale(eight + "IRCCS Humanitas\n"), "");                             // line 9

  // The ward is read in the first 15 lines of a letter only.
  std::string body = "LETTERA DI DIMISSIONE\nNosologico 1\n";
  for (int i = 0; i < 14; ++i) body += "riga di intestazione\n";
  auto late = EstraiDatiDimissione(body + "U.O. Cardiologia - Ospedale\nDiagnosi alla dimissione: Angina instabile\n", "f", Time{});
  ASSERT_TRUE(late);
  EXPECT_EQ(late->Reparto, "");
}

TEST_F(DischargeLetterTest, FirstDateIsACalendarDate) {
  struct Case {
    std::string text;
    std::optional<Time> want;
  } cases[] = {
      {"dimesso il 05/03/2024 ore 10", Utc(2024, 3, 5)},
      {"5.3.2024", Utc(2024, 3, 5)},
      {"5-3-2024", Utc(2024, 3, 5)},
      {"31/02/2024 poi 01/03/2024", std::nullopt},  // the first date is impossible
      {"nessuna data", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(estraiPrimaData(c.text), c.want) << c.text;
}

TEST_F(DischargeLetterTest, CleanerDropsNoiseAndCutsNearTwoThousandBytes) {
  EXPECT_EQ(pulisciSezione(""), "");
  EXPECT_EQ(pulisciSezione("  riga uno\n\n\n\nriga due\ndef main(x):\n<div class=a>\n{\"key\": \"v\"}\nClasse di dose: II\n"),
            "riga uno\n\nriga due");
  for (std::string_view line : {"import os", "for x in lista", "df = pd.read_csv(f)", "var a = 1", "print(x)"})
    EXPECT_TRUE(isCodeNoiseLine(line)) << line;
  for (std::string_view line : {"Paziente in classe NYHA II", "importante riposo", "per 10 giorni"})
    EXPECT_FALSE(isCodeNoiseLine(line)) << line;

  struct Case {
    std::string text;
    size_t want;
  } cases[] = {
      {std::string(5000, 'a'), 1800},
      {std::string(1899, 'a') + "." + std::string(3100, 'a'), 1900},  // the stop at position 1899
      {std::string(1900, 'a') + "." + std::string(3099, 'a'), 1901},  // the stop at position 1900
      {std::string(1900, 'a') + "\n" + std::string(3099, 'a'), 1901},
      {std::string(1700, 'a') + "." + std::string(3299, 'a'), 1800},  // a stop before 1801 is not taken
  };
  for (const auto& c : cases) EXPECT_EQ(pulisciSezione(c.text).size(), c.want);

  // A cut at 1800 bytes that would split a character backs off to the character's start.
  std::string accented = std::string(1799, 'a');
  for (int i = 0; i < 1000; ++i) accented += "à";
  std::string cut = pulisciSezione(accented);
  EXPECT_EQ(cut.size(), 1799u);
  EXPECT_TRUE(text::IsValidUTF8(cut));
}

// A small letter with its headers; the record reads every section it has.
TEST_F(DischargeLetterTest, ReadsTheRecordOfALetter) {
  const std::string letter =
      "Ospedale Civile di Test\n"
      "U.O.C. Medicina Interna - Direttore\n"
      "LETTERA DI DIMISSIONE\n"
      "Data di ricovero: 05/03/2024\n"
      "Data di dimissione: 06/03/2024\n"
      "Motivo del ricovero: dispnea ingravescente\n"
      "Anamnesi patologica remota: ipertensione arteriosa\n"
      "Decorso clinico:\n   \n"
      "Epicrisi: buona risposta alla terapia diuretica.\n"
      "Procedure/interventi eseguiti:\nEcocardiogramma il 05/03/2024 nella norma\n// nota interna lunga\ncorta\n"
      "Diagnosi alla dimissione: Scompenso cardiaco acuto. Diabete mellito tipo 2 in trattamento con metformina.\n"
      "Terapia alla dimissione:\nMetformina 500 mg 1 cp a pranzo\nLasix 25 mg 1 cp al mattino\n"
      "Controlli programmati:\nVisita cardiologica il 10/04/2024\n";
  ASSERT_TRUE(isDimissioneLetter(letter));
  auto r = EstraiDatiDimissione(letter, "lettera.pdf", Time{});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Ospedale, "Ospedale Civile di Test");
  EXPECT_EQ(r->Reparto, "Medicina Interna");
  EXPECT_EQ(r->DataRicovero, Utc(2024, 3, 5));
  EXPECT_EQ(r->DataDimissione, Utc(2024, 3, 6));
  EXPECT_EQ(r->MotivoRicovero, "dispnea ingravescente");
  EXPECT_EQ(r->Anamnesi, "ipertensione arteriosa");
  EXPECT_EQ(r->DecorsoClinico, "buona risposta alla terapia diuretica.");  // the empty course gives way
  EXPECT_EQ(r->DiagnosiDimissione, "Scompenso cardiaco acuto. Diabete mellito tipo 2 in trattamento con metformina.");
  ASSERT_EQ(r->Diagnosi.size(), 2u);
  ASSERT_EQ(r->Farmaci.size(), 2u);
  EXPECT_EQ(r->Farmaci[0].Nome, "Metformina");
  ASSERT_EQ(r->Procedure.size(), 1u);
  EXPECT_EQ(r->Procedure[0].Testo, "Ecocardiogramma il 05/03/2024 nella norma");
  EXPECT_EQ(r->Procedure[0].Data, Utc(2024, 3, 5));
  ASSERT_EQ(r->ControlliPrevisti.size(), 1u);
  EXPECT_EQ(r->ControlliPrevisti[0].Data, Utc(2024, 4, 10));
  EXPECT_EQ(r->SezioniRaw.count("epicrisi"), 1u);

  EXPECT_FALSE(EstraiDatiDimissione(std::string(49, 'x'), "f", Time{}));
  auto empty = EstraiDatiDimissione(std::string(60, 'x'), "f", Time{});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->SezioniRaw.empty() && empty->Diagnosi.empty());
}

TEST_F(DischargeLetterTest, OperationSentenceBecomesTheDiagnosis) {
  const std::string letter =
      "Gentile collega, operato/a in data 03/02/2024 di: protesi totale d'anca destra.\n\n\nCordiali saluti dal reparto";
  auto r = EstraiDatiDimissione(letter, "f", Time{});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->Diagnosi.size(), 1u);
  EXPECT_EQ(r->Diagnosi[0].Testo, "protesi totale d'anca destra.\n\nCordiali saluti dal reparto");
  EXPECT_EQ(r->Diagnosi[0].Tipo, "principale");
  EXPECT_TRUE(r->Diagnosi[0].Acuta);
  EXPECT_EQ(r->DiagnosiDimissione, r->Diagnosi[0].Testo);
  EXPECT_EQ(r->ProcedureInterventi, r->Diagnosi[0].Testo);
}

TEST_F(DischargeLetterTest, SplitterBoundsSections) {
  struct Case {
    std::string text;
    std::map<std::string, std::string> want;
  } cases[] = {
      {"Anamnesi: ipertensione\nEsame obiettivo: nulla\nDecorso clinico: regolare",
       {{"anamnesi", "ipertensione\n"}, {"esame_obiettivo", "nulla\n"}, {"decorso", "regolare"}}},
      // Only the first match of a header counts.
      {"Anamnesi: a\nAnamnesi: b", {{"anamnesi", "a\nAnamnesi: b"}}},
      // Both headers end at the same place: the one earlier in the table gets no content.
      {"Prescrizioni terapeutiche e avvertenze: Lasix 25 mg 1 cp", {{"prescrizioni", "Lasix 25 mg 1 cp"}}},
      {"nessuna intestazione", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitSezioniDimissione(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace breluna::engine
