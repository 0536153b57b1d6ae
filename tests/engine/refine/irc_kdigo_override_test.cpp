#include "engine/refine/irc_kdigo_override.h"

#include <gtest/gtest.h>

#include "../started_engine.h"
#include "cardiac_test_profile.h"

namespace breluna::engine {
namespace {
using testutil::Cond;
using testutil::Report;
using testutil::WithReports;

class KDIGOTest : public testutil::StartedEngineIn2026 {};

TEST_F(KDIGOTest, ExplicitStageBecomesScoreAndLabel) {
  ClinicalProfile p;
  p.Condizioni = {Cond("irc", "Insufficienza renale cronica stadio IV"), Cond("nefropatia", "Nefropatia."),
                  Cond("ipertensione", "Ipertensione arteriosa")};
  p.Condizioni[1].CodiceICD9 = "585.3";
  WithReports(p, {Report("Diagnosi: IRC stadio G3b, creatinina 2,1 mg/dl", "Visita nefrologica")});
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
    WithReports(p, c.docs);
    auto [stage, found] = kdigoEsplicitoDaDocs(p);
    EXPECT_EQ(found, *c.want != '\0');
    EXPECT_EQ(stage, c.want);
  }
}

// A G stage counts for a kidney disease the report states of the patient: beside an eGFR alone
// it is only the filtrate's category, and a relative's or a denied disease has no stage of the
// patient's. The same stage written for the patient's own kidney disease, in its sentence or on
// the line after it, still counts.
TEST_F(KDIGOTest, StageOnlyOfThePatientsWrittenKidneyDisease) {
  struct Case {
    const char* name;
    const char* text;
    const char* want;
  } cases[] = {
      {"filtrate category alone", "Creatinina 0,98 mg/dl, eGFR (CKD-EPI) 74 ml/min/1,73 m2, categoria KDIGO G2.", ""},
      {"the patient's kidney disease", "Malattia renale cronica in stadio KDIGO G2, eGFR (CKD-EPI) 74 ml/min.", "G2"},
      {"a mother's", "La madre, in emodialisi, ha insufficienza renale cronica stadio G5.", ""},
      {"a disease ruled out", "Si esclude insufficienza renale cronica: eGFR 81 ml/min, classe G2.", ""},
      {"on the line after the disease", "Diagnosi: malattia renale cronica.\nStadio KDIGO G3a.", "G3a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClinicalProfile p;
    WithReports(p, {Report(c.text, "Visita nefrologica", 2025, 6, 1)});
    auto [stage, found] = kdigoEsplicitoDaDocs(p);
    EXPECT_EQ(found, *c.want != '\0');
    EXPECT_EQ(stage, c.want);
  }
}

// The stage the label writes decides the code, the bracketed severity word and the code list's
// line: a report's later G stage never leaves the former stage's code behind.
TEST_F(KDIGOTest, WrittenStageDecidesTheCode) {
  struct Case {
    const char* name;
    const char* label;
    const char* code;
    const char* text;
    const char* wantLabel;
    const char* wantCode;
  } cases[] = {
      {"stage raised past the former code", "Malattia renale cronica stadio III (moderata)", "585.3",
       "Conclusioni: MRC in stadio G4 KDIGO", "Malattia renale cronica stadio G4 (grave)", "585.4"},
      {"G3b stays stage III", "Malattia renale cronica stadio III (moderata)", "585.3", "IRC stadio G3b, stabile",
       "Malattia renale cronica stadio G3b (moderata)", "585.3"},
      {"stage lowered by the latest report", "Malattia renale cronica stadio IV (grave)", "585.4",
       "insufficienza renale cronica stadio G3a dopo trapianto", "Malattia renale cronica stadio G3a (moderata)", "585.3"},
      {"no stage in the label", "Insufficienza renale cronica", "585.9", "IRC stadio G5, non in dialisi",
       "Insufficienza renale cronica stadio G5", "585.5"},
      {"a hypertensive kidney disease keeps its code", "Nefropatia ipertensiva", "403.90", "IRC stadio G4",
       "Nefropatia ipertensiva stadio G4", "403.90"},
      {"dialysis keeps its code", "Malattia renale cronica terminale in trattamento dialitico", "585.6",
       "IRC stadio G5", "Malattia renale cronica terminale in trattamento dialitico stadio G5", "585.6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClinicalProfile p;
    p.Condizioni = {Cond("irc", c.label)};
    p.Condizioni[0].CodiceICD9 = c.code;
    p.CodiciICD9 = {{c.code, c.label, true, 6, true}};
    WithReports(p, {Report(c.text, "Visita nefrologica")});
    ApplyKDIGOToIRCLabel(&p);
    EXPECT_EQ(p.Condizioni[0].Label, c.wantLabel);
    EXPECT_EQ(p.Condizioni[0].CodiceICD9, c.wantCode);
    ASSERT_EQ(p.CodiciICD9.size(), 1u);
    EXPECT_EQ(p.CodiciICD9[0].Codice, c.wantCode);
    // The code list follows a 585 code it decided; another family's line stays as listed.
    EXPECT_EQ(p.CodiciICD9[0].Descrizione, std::string(c.wantCode).starts_with("585") ? c.wantLabel : c.label);
  }
  EXPECT_EQ(codiceDaStadioRenale("Malattia renale cronica stadio V"), "585.5");
  EXPECT_EQ(codiceDaStadioRenale("Nefropatia stadio 2"), "585.2");
  EXPECT_EQ(codiceDaStadioRenale("Insufficienza renale cronica"), "");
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
    WithReports(p, {Report(c.text, "Esami ematochimici")});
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
  WithReports(p, {Report("eGFR 45,5 ml/min")});
  EXPECT_DOUBLE_EQ(minEGFRFromDocs(p), 45.5);
  EXPECT_EQ(kdigoRank("g3 B"), 4);
  EXPECT_EQ(kdigoRank("G3"), 0);
}

}  // namespace
}  // namespace breluna::engine
