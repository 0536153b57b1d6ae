#include "engine/refine/irc_kdigo_override.h"

#include <gtest/gtest.h>

#include "../started_engine.h"
#include "cardiac_test_profile.h"

namespace breluna::engine {
namespace {
using testutil::Cond;
using testutil::Report;

class KDIGOTest : public testutil::StartedEngineIn2026 {};

TEST_F(KDIGOTest, ExplicitStageBecomesScoreAndLabel) {
  ClinicalProfile p;
  p.Condizioni = {Cond("irc", "Insufficienza renale cronica stadio IV"), Cond("nefropatia", "Nefropatia."),
                  Cond("ipertensione", "Ipertensione arteriosa")};
  p.Condizioni[1].CodiceICD9 = "585.3";
  p.Documenti = {Report("Diagnosi: IRC stadio G3b, creatinina 2,1 mg/dl", "Visita nefrologica")};
  ApplyKDIGOToIRCLabel(&p);
  const ScoreClinico& s = p.ScoreClinici.at("KDIGO");
  EXPECT_EQ(s.Stadio, "G3b");
  EXPECT_EQ(s.Origine, "misurato");
  EXPECT_EQ(p.Condizioni[0].Label, "Insufficienza renale cronica stadio G3b");
  EXPECT_EQ(p.Condizioni[0].Modifiers.Stadio, "G3b");
  EXPECT_EQ(p.Condizioni[1].Label, "Nefropatia stadio G3b");
  EXPECT_EQ(p.Condizioni[2].Label, "Ipertensione arteriosa");
}

TEST_F(KDIGOTest, ChoosesAmongExplicitStages) {
  struct Case {
    const char* name;
    std::vector<DocParsed> docs;
    const char* want;  // "" when none
  } cases[] = {
      {"no renal word near it",
       {Report("Scompenso cardiaco in classe G2 secondo la scala funzionale, paziente stabile" + std::string(130, ' ') +
               "creatinina nella norma")},
       ""},
      {"later report wins",
       {Report("IRC stadio G3a", "Nefrologia", 2021, 3, 1), Report("IRC stadio G4", "Nefrologia", 2023, 3, 1)}, "G4"},
      {"dated beats undated", {Report("IRC stadio G3a", "Nefrologia", 2023, 3, 1), Report("IRC stadio G4")}, "G3a"},
      {"one report: higher rank", {Report("IRC stadio G3a, poi KDIGO: G 4 renale", "Nefrologia", 2023, 3, 1)}, "G4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClinicalProfile p;
    p.Documenti = c.docs;
    auto [stage, found] = kdigoEsplicitoDaDocs(p);
    EXPECT_EQ(found, *c.want != '\0');
    EXPECT_EQ(stage, c.want);
  }
}

TEST_F(KDIGOTest, StageFromLowestEGFRFillsOnlyTheScore) {
  struct Case {
    const char* name;
    const char* existing;  // KDIGO stage already there, "" for none
    const char* text;
    const char* want;  // "" for no score
  } cases[] = {
      {"eGFR 38", "", "eGFR 52 ml/min; eGFR 38 ml/min/1.73", "G3b"},
      {"eGFR 62", "", "eGFR 62 ml/min", ""},
      {"cap by stadio 3", "G2", "eGFR 25 ml/min, insufficienza renale stadio 3", "G3b"},
      {"higher stage known", "G4", "eGFR 50 ml/min", "G4"},
      {"implausible values", "", "eGFR 4 ml/min, GFR 250", ""},
      {"decimal comma", "", "eGFR 45,5 ml/min", "G3a"},
      {"stadio 2 alone", "", "malattia renale stadio 2", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClinicalProfile p;
    p.Condizioni = {Cond("irc", "Insufficienza renale cronica")};
    if (*c.existing) p.ScoreClinici["KDIGO"] = ScoreClinico{.Nome = "KDIGO", .Stadio = c.existing, .Origine = "lab"};
    p.Documenti = {Report(c.text, "Esami ematochimici")};
    ApplyKDIGOToIRCLabel(&p);
    auto it = p.ScoreClinici.find("KDIGO");
    if (!*c.want) {
      EXPECT_EQ(it, p.ScoreClinici.end());
      continue;
    }
    ASSERT_NE(it, p.ScoreClinici.end());
    EXPECT_EQ(it->second.Stadio, c.want);
    EXPECT_EQ(it->second.Origine, *c.existing && kdigoRank(c.existing) > 2 ? "lab" : "calcolato_lab");
    EXPECT_EQ(p.Condizioni[0].Label, "Insufficienza renale cronica");
  }
  ClinicalProfile p;
  p.Documenti = {Report("eGFR 45,5 ml/min")};
  EXPECT_DOUBLE_EQ(minEGFRFromDocs(p), 45.5);
  EXPECT_EQ(kdigoRank("g3 B"), 4);
  EXPECT_EQ(kdigoRank("G3"), 0);
}

}  // namespace
}  // namespace breluna::engine
