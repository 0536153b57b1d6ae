#include "engine/refine/fe_recency_resolver.h"

#include <gtest/gtest.h>

#include "engine/tagging/record.h"

#include "../started_engine.h"
#include "../with_document.h"
#include "cardiac_test_profile.h"
#include "common/text.h"

namespace breluna::engine {
namespace {
using testutil::Cond;
using testutil::Report;
using testutil::WithReports;
using testutil::UTCDay;

class FERecencyTest : public testutil::StartedEngineIn2026 {};

std::vector<int> valuesOf(const std::vector<FEPair>& pairs) {
  std::vector<int> v;
  for (const auto& p : pairs) v.push_back(p.Value);
  return v;
}

TEST_F(FERecencyTest, CollectsOnlyPlausibleLeftVentricularValues) {
  struct Case {
    const char* text;
    std::vector<int> want;
  } cases[] = {
      {"Ecocardiogramma: FE 35%, lvef 35 %", {35, 35}},
      {"FE 3%", {}},
      {"FE 95%", {}},
      {"FE 120%", {}},
      {"ventricolo destro FE 45%", {}},
      {"valori di riferimento FE 55% 60 ± 5", {}},
      {"frazione di eiezione pari a 42%; FEVS: 44%", {44, 42}},  // in the order of the patterns
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ClinicalProfile p;
    WithReports(p, {Report(c.text)});
    EXPECT_EQ(valuesOf(CollectFEPairs(p)), c.want);
  }
  // A report neither cardiological by type nor by content is not read.
  ClinicalProfile p;
  WithReports(p, {Report("FE 35%", "Esami ematochimici")});
  EXPECT_TRUE(CollectFEPairs(p).empty());
}

// The grade a report writes for the systolic function in the fraction's own sentence is read as
// written; a grade of another finding, of another sentence or between two grades is not.
TEST_F(FERecencyTest, ReadsTheSystolicGradeWrittenBesideTheFraction) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"Eco: disfunzione sistolica del ventricolo sinistro di grado moderato, FEVS 33%.", "moderato"},
      {"Severa disfunzione ventricolare sinistra con FE 37%.", "severo"},
      {"Funzione sistolica globale lievemente ridotta (FE 34%).", "lieve"},
      {"Insufficienza mitralica moderata, FE 33%.", ""},
      {"Disfunzione diastolica di grado lieve, FE 33%.", ""},
      {"Disfunzione sistolica moderata. FE 33% al controllo successivo.", ""},
      {"Disfunzione sistolica lieve-moderata, FE 38%.", ""},
      {"Disfunzione sistolica lieve del VS, grave riduzione della funzione sistolica, FE 30%.", ""},
      {"FE 33%.", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ClinicalProfile p;
    WithReports(p, {Report(c.text)});
    const auto pairs = CollectFEPairs(p);
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].Grado, c.want);
  }
}

// A fraction is dated by the date its own sentence writes, on either side; else by the closest
// date on its left; else by its report's.
TEST_F(FERecencyTest, DatesEachValueByItsSentenceOrTheClosestDateOnItsLeft) {
  ClinicalProfile p;
  WithReports(p, {Report("Controllo: FE 30% (12/03/2019) ... 14/05/2023: FE 55%", "Visita cardiologica", 2024, 2, 1)});
  auto pairs = CollectFEPairs(p);
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].Data, UTCDay(2019, 3, 12));
  EXPECT_TRUE(pairs[0].DateInline);
  EXPECT_EQ(pairs[1].Data, UTCDay(2023, 5, 14));
  EXPECT_TRUE(pairs[1].DateInline);
  ClinicalProfile none;
  WithReports(none, {Report("Controllo: FE 30%", "Visita cardiologica", 2024, 2, 1)});
  pairs = CollectFEPairs(none);
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0].Data, UTCDay(2024, 2, 1));
  EXPECT_FALSE(pairs[0].DateInline);

  struct Case {
    const char* text;
    Time want;
  } cases[] = {
      {"visita del 31/04/2020 ", UTCDay(2020, 5, 1)},  // past the month's end rolls over
      {"eco 05-06-2021 ", UTCDay(2021, 6, 5)},
      {"eco 05.06.19 ", UTCDay(2019, 6, 5)},
      {"eco 03/2018 ", UTCDay(2018, 3, 1)},
      {"controllo a marzo 2022 ", UTCDay(2022, 3, 1)},
      {"\n2017 - ", UTCDay(2017, 1, 1)},
      {"12/03/2019 poi 14/05/2023 ", UTCDay(2023, 5, 14)},
      // The patient's birth and the day of the print are no examination's date; an earlier date
      // still dates the value.
      {"eco del 20/10/2021, paziente nata il 04/11/1952 ", UTCDay(2021, 10, 20)},
      {"esame del 07/07/2020 data di stampa: 01/02/2026 ", UTCDay(2020, 7, 7)},
      {"eco della nascita dei sintomi 02/2019 ", UTCDay(2019, 2, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string_view t = c.text;
    auto [d, found] = closestLeftDate(t, static_cast<int>(t.size()), 700);
    EXPECT_TRUE(found);
    EXPECT_EQ(d, c.want);
  }
  for (const char* none : {"visita del 12/03/1949 ", "eco 12/13/2020 ", "", "nato il 02/02/1951 ", "stampato il 03/03/2026 "}) {
    std::string_view t = none;
    EXPECT_FALSE(closestLeftDate(t, static_cast<int>(t.size()), 700).second) << none;
  }
}

TEST_F(FERecencyTest, ResolvesTheCurrentValueOrMarksItAmbiguous) {
  struct Case {
    const char* name;
    std::vector<engine::DocParsed> docs;
    int value;  // 0: ambiguous
  } cases[] = {
      {"later value wins",
       {Report("FE 30%", "Ecocardiogramma", 2019, 4, 1), Report("FE 55%", "Ecocardiogramma", 2023, 4, 1)}, 55},
      {"same day, close values: the lowest", {Report("FE 38% e FE 35%", "Ecocardiogramma", 2024, 1, 1)}, 35},
      {"same day, discordant", {Report("FE 35% e FE 45%", "Ecocardiogramma", 2024, 1, 1)}, 0},
      {"undated, discordant", {Report("FE 35%"), Report("FE 55%")}, 0},
      {"undated, close", {Report("FE 35%"), Report("FE 37%")}, 0},
      {"equal values, latest dated",
       {Report("FE 40%"), Report("FE 40%", "Ecocardiogramma", 2020, 1, 1, "a.pdf"),
        Report("FE 40%", "Ecocardiogramma", 2022, 1, 1, "b.pdf")},
       40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClinicalProfile p;
    WithReports(p, c.docs);
    auto r = ComputeResolvedFE(p);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Value, c.value);
    EXPECT_EQ(r->Confidence, c.value ? "alta" : "ambigua");
    EXPECT_EQ(r->AllPairs.size(), p.Documenti.size() == 1 ? 2u : p.Documenti.size());
  }
  ClinicalProfile none;
  WithReports(none, {Report("Visita cardiologica senza misure")});
  EXPECT_FALSE(ComputeResolvedFE(none));
}

// The current fraction is the patient's: one the report gives to a relative, denies or quotes
// from a past event does not outweigh the echocardiogram, and one a newer letter quotes from an
// older echocardiogram is as old as that echocardiogram. The same letter stating the patient's own
// fraction of today still decides.
TEST_F(FERecencyTest, TheCurrentFractionIsThePatientsOwnOfToday) {
  const DocParsed eco = Report("Ecocardiogramma transtoracico: ipocinesia del setto interventricolare, FEVS 47%.",
                               "Ecocardiogramma", 2024, 5, 14, "eco.pdf");
  auto letter = [](const char* text) { return Report(text, "Visita cardiologica", 2025, 2, 20, "visita.pdf"); };
  struct Case {
    const char* name;
    const char* letter;
    int value;
  } cases[] = {
      {"a brother's fraction",
       "Anamnesi familiare: il fratello maggiore, portatore di defibrillatore, ha una frazione di eiezione del 22%.", 47},
      {"the patient's own beside a brother",
       "Anamnesi familiare: il fratello maggiore porta un defibrillatore. Il paziente ha una frazione di eiezione del 22%.",
       22},
      {"a fraction ruled out", "Non si conferma la frazione di eiezione del 25% riferita dal curante.", 47},
      {"a fraction of a past infarction", "Pregresso infarto anteriore con frazione di eiezione del 30%.", 47},
      {"an older echocardiogram quoted", "Si riporta FE 33% (ecocardiogramma del 10/01/2022).", 47},
      {"today's echocardiogram", "Ecocardiogramma eseguito in data odierna: FE 33%.", 33},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClinicalProfile p;
    WithReports(p, {eco, letter(c.letter)});
    auto r = ComputeResolvedFE(p);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Confidence, "alta");
    EXPECT_EQ(r->Value, c.value);
  }
}

TEST_F(FERecencyTest, PassRewritesStageScoreAndPhenotype) {
  ClinicalProfile p;
  p.Condizioni = {Cond("scompenso_cardiaco", "Scompenso cardiaco", "NYHA II, FE 30%")};
  WithReports(p, {Report("FE 30%", "Ecocardiogramma", 2019, 4, 1, "2019.pdf"),
                 Report("FE 55%", "Ecocardiogramma", 2023, 4, 1, "2023.pdf")});
  ResolveCardiacFE(&p);
  ASSERT_TRUE(p.ResolvedFE);
  EXPECT_EQ(p.ResolvedFE->Value, 55);
  EXPECT_EQ(p.ResolvedFE->SourceFile, "2023.pdf");
  EXPECT_EQ(p.Condizioni[0].Modifiers.Stadio, "NYHA II, FE 55%");
  EXPECT_EQ(p.ScoreClinici.at("LVEF").Stadio, "HFpEF");
  ASSERT_TRUE(p.CardiacPhenotype);
  EXPECT_EQ(p.CardiacPhenotype->Type, "HFpEF");

  // Ambiguous: only the phenotype says so.
  ClinicalProfile a;
  a.Condizioni = {Cond("scompenso_cardiaco", "", "FE 35%")};
  WithReports(a, {Report("FE 35%"), Report("FE 55%")});
  ResolveCardiacFE(&a);
  EXPECT_EQ(a.CardiacPhenotype->Type, "ambiguous");
  EXPECT_EQ(a.Condizioni[0].Modifiers.Stadio, "FE 35%");
  EXPECT_FALSE(a.ScoreClinici.contains("LVEF"));
  a.Documenti[0].Testo += " insufficienza biventricolare";
  a.Referti = BuildRecord(a.Documenti, {});
  ResolveCardiacFE(&a);
  EXPECT_EQ(a.CardiacPhenotype->Type, "biventricular");

  ResolveCardiacFE(nullptr);  // no profile: nothing to do
}

TEST_F(FERecencyTest, ReplacesTheFractionInStages) {
  struct Case {
    const char* stadio;
    const char* want;
  } cases[] = {{"", "FE 55%"}, {"III", "III"}, {"45%", "FE 55%"}, {"NYHA II, fe: 30 %", "NYHA II, FE 55%"}};
  for (const auto& c : cases) EXPECT_EQ(replaceFEInStadio(c.stadio, 55), c.want) << c.stadio;
}

TEST_F(FERecencyTest, DropsAcuteOnlyWhenAnotherMeasurementWasAcute) {
  FEPair chosen{.Value = 50, .Data = UTCDay(2024, 1, 1), .Verbatim = "controllo fe 50% in fase acuta risolta"};
  FEPair old{.Value = 30, .Data = UTCDay(2020, 1, 1), .Verbatim = "ricovero in fase acuta: fe 30%"};
  ResolvedFE r{.Value = 50, .Date = chosen.Data, .Confidence = "alta", .AllPairs = {chosen, old}};
  ProfiloCondizione c = Cond("scompenso_cardiaco");
  c.Modifiers.Qualificatori = {"acuto", "severo"};
  removeAcutoIfStaleFE(c, r);
  EXPECT_EQ(c.Modifiers.Qualificatori, std::vector<std::string>{"severo"});

  old.Verbatim = "controllo fe 30%";
  r.AllPairs = {chosen, old};
  c.Modifiers.Qualificatori = {"acuta", "severo"};
  removeAcutoIfStaleFE(c, r);  // only the chosen one mentions it
  EXPECT_EQ(c.Modifiers.Qualificatori.size(), 2u);
}

TEST_F(FERecencyTest, RecomputesTheLVEFScore) {
  struct Case {
    int value;
    const char* stadio;
    const char* grado = "";
  } cases[] = {{28, "HFrEF severo"},   {30, "HFrEF severo"},  {35, "HFrEF severo"},
               {36, "HFrEF moderato"}, {40, "HFrEF moderato"}, {45, "HFmrEF"},
               {50, "HFpEF"},
               // the grade the report wrote stands against the band of the figure
               {34, "HFrEF moderato", "moderato"}, {38, "HFrEF severo", "severo"}, {33, "HFrEF lieve", "lieve"},
               // a written grade does not move a fraction out of its class
               {45, "HFmrEF", "moderato"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    ClinicalProfile p;
    p.Condizioni = {Cond("scompenso_cardiaco")};
    RecalcLVEFScoreFromResolved(p, ResolvedFE{.Value = c.value, .Confidence = "alta", .Grado = c.grado});
    const ScoreClinico& s = p.ScoreClinici.at("LVEF");
    EXPECT_EQ(s.Stadio, c.stadio);
    EXPECT_EQ(s.Valore, c.value);
    EXPECT_EQ(s.Origine, "misurato");
    EXPECT_TRUE(s.Descrizione.starts_with(Sprintf("LVEF %d%% (%s): ", c.value, c.stadio))) << s.Descrizione;
  }
  ClinicalProfile noHF;
  noHF.Condizioni = {Cond("ipertensione")};
  RecalcLVEFScoreFromResolved(noHF, ResolvedFE{.Value = 45, .Confidence = "alta"});
  EXPECT_TRUE(noHF.ScoreClinici.empty());
}

TEST_F(FERecencyTest, VerbatimCutsOnCharacterBoundaries) {
  // "è" is two bytes; place it across the 140-byte cut on both sides.
  std::string left = "è" + std::string(139, 'a');
  std::string right = std::string(139, 'b') + "è";
  std::string text = left + "fe 40%" + right;
  int start = static_cast<int>(left.size());
  std::string v = feVerbatim(text, start, start + 6);
  EXPECT_TRUE(text::IsValidUTF8(v)) << v;
  EXPECT_TRUE(text::Contains(v, "fe 40%"));
  EXPECT_EQ(feVerbatim("  fe   40% \n x ", 2, 10), "fe 40% x");
  EXPECT_EQ(feVerbatim("fe 40%", 4, 2), "");
}

TEST_F(FERecencyTest, BrokenDocumentLeavesProfileUnchanged) {
  auto r = testutil::WithDocument("fe_recency.json", "[1,", loadFERecency);
  EXPECT_FALSE(r.has_value());
  ClinicalProfile p;
  p.Condizioni = {Cond("scompenso_cardiaco", "", "FE 30%")};
  WithReports(p, {Report("FE 55%", "Ecocardiogramma", 2023, 1, 1)});
  ResolveCardiacFE(&p);
  EXPECT_FALSE(p.ResolvedFE);
  EXPECT_EQ(p.Condizioni[0].Modifiers.Stadio, "FE 30%");
  ASSERT_TRUE(loadFERecency().has_value());
}

}  // namespace
}  // namespace breluna::engine
