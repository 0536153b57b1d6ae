// The passes that keep stages, labels and scores in agreement: the ECOG/Karnofsky check, the
// label stage raised to the documented scale, and functional-scale phrases copied into stages.
#include <gtest/gtest.h>

#include "../log_capture.h"
#include "../started_engine.h"
#include "engine/scores/scale_consistency.h"
#include "engine/refine/score_to_cond_stadio.h"
#include "engine/refine/staging_label_sync.h"
#include "engine/tagging/stadio_casing.h"

namespace breluna::engine {
namespace {

class ScaleAgreement : public testutil::StartedEngineIn2026 {};

ScoreClinico sc(const char* nome, double v, const char* stadio, const char* origine) {
  return {nome, v, stadio, "", {}, origine};
}

TEST_F(ScaleAgreement, EcogAgainstKarnofsky) {
  struct Case {
    const char* name;
    double ecog;
    const char* ecogOrigin;
    double kps;
    const char* kpsOrigin;
    bool ecogKept, kpsKept;
    const char* logTail;  // the end of the WARN line; empty: no line
  };
  const Case cases[] = {
      {"lower authority dropped", 1, "misurato", 50, "inferito_testo", true, false,
       "ECOG_KPS: ECOG=1(misurato) vs Karnofsky=50(inferito_testo) — mantenuto ECOG, rimosso Karnofsky"},
      {"agreeing pair", 1, "misurato", 80, "inferito_testo", true, true, ""},
      {"1.6 rounds to 2, which allows 50", 1.6, "inferito_testo", 50, "misurato", true, true, ""},
      {"same authority keeps both", 1, "inferito_testo", 50, "inferito_testo", true, true,
       "— stessa autorita', entrambi mantenuti"},
      {"grade without a row", 7, "inferito_testo", 50, "calcolato_lab", false, true, "mantenuto Karnofsky, rimosso ECOG"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, ScoreClinico> scores = {{"ECOG", sc("ECOG", c.ecog, "", c.ecogOrigin)},
                                                  {"Karnofsky", sc("Karnofsky", c.kps, "", c.kpsOrigin)}};
    testutil::LogLines log;
    auto warnings = EnforceScaleConsistency(scores);
    EXPECT_EQ(scores.contains("ECOG"), c.ecogKept);
    EXPECT_EQ(scores.contains("Karnofsky"), c.kpsKept);
    EXPECT_EQ(warnings.size(), *c.logTail ? 1u : 0u);
    if (*c.logTail) {
      EXPECT_TRUE(log.Any(c.logTail));
    }
  }
}

TEST_F(ScaleAgreement, ExpectedRangeText) {
  std::map<std::string, ScoreClinico> scores = {{"ECOG", sc("ECOG", 7, "", "misurato")},
                                                {"Karnofsky", sc("Karnofsky", 50, "", "misurato")}};
  auto w = EnforceScaleConsistency(scores);
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].ExpectedRange, "ECOG=7 non trovato in tabella equivalenza");
  EXPECT_EQ(w[0].KeptScale, "ECOG+Karnofsky");
  scores = {{"ECOG", sc("ECOG", 1, "", "misurato")}, {"Karnofsky", sc("Karnofsky", 50, "", "inferito_testo")}};
  w = EnforceScaleConsistency(scores);
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].ExpectedRange, "ECOG=1 → Karnofsky atteso [70,89], ottenuto 50");
}

ProfiloCondizione cond(const char* nome, const char* label, const char* stadio = "") {
  ProfiloCondizione c;
  c.Nome = nome;
  c.Label = label;
  c.Modifiers.Stadio = stadio;
  c.Derivazioni.push_back(Derivazione{.File = "a.pdf"});
  return c;
}

TEST_F(ScaleAgreement, LabelStageRaisedToTheScale) {
  struct Case {
    const char* name;
    ProfiloCondizione c;
    const char* kdigo;  // the KDIGO score's stage; empty: none
    const char* label;  // label afterwards
    const char* rule;   // rule appended; empty: none
  };
  const Case cases[] = {
      {"raised", cond("irc", "Malattia renale cronica stadio III"), "G4", "Malattia renale cronica stadio IV",
       "staging_label_sync:KDIGO=G4"},
      {"never lowered", cond("irc", "Malattia renale cronica stadio III"), "G2", "Malattia renale cronica stadio III", ""},
      {"no stage in the label", cond("irc", "Malattia renale cronica"), "G4", "Malattia renale cronica", ""},
      {"arabic stage", cond("irc", "Malattia renale cronica stadio 3"), "G4", "Malattia renale cronica stadio IV",
       "staging_label_sync:KDIGO=G4"},
      {"stage from the modifier", cond("scompenso_cardiaco", "Scompenso cardiaco stadio II", "NYHA III"), "",
       "Scompenso cardiaco stadio III", "staging_label_sync:NYHA=III"},
      {"word with a comma maps to nothing", cond("scompenso_cardiaco", "Scompenso cardiaco stadio II", "NYHA III, FE 40%"),
       "", "Scompenso cardiaco stadio II", ""},
      {"names ignore case", cond("BPCO", "BPCO stadio I", "gold 3"), "", "BPCO stadio III", "staging_label_sync:GOLD=3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClinicalProfile p;
    p.Condizioni = {c.c};
    if (*c.kdigo) p.ScoreClinici["KDIGO"] = sc("KDIGO", 20, c.kdigo, "calcolato_lab");
    EnforceStagingLabelSync(p);
    EXPECT_EQ(p.Condizioni[0].Label, c.label);
    const auto& regole = p.Condizioni[0].Derivazioni.back().Regole;
    if (*c.rule) EXPECT_EQ(regole, std::vector<std::string>{c.rule});
    else EXPECT_TRUE(regole.empty());
  }
}

TEST_F(ScaleAgreement, VerbatimScoresIntoStages) {
  std::vector<ProfiloCondizione> conds = {cond("sclerosi_multipla", "Sclerosi multipla"),
                                          cond("scompenso_cardiaco", "Scompenso", "fe 35%")};
  ApplyVerbatimScoresToCondStadio(conds, {"EDSS 3.5", "EDSS 4.0", "nyha III", "EDSS3.5", "3 EDSS", "Xyz 2"});
  EXPECT_EQ(conds[0].Modifiers.Stadio, "EDSS 3.5");
  EXPECT_EQ(conds[1].Modifiers.Stadio, "fe 35%, NYHA III");

  // A figure the stage already holds without its scale's name is named where it stands, never
  // written a second time; another figure is added after it.
  struct Case {
    const char* stadio;
    const char* phrase;
    const char* want;
  } cases[] = {
      {"62%", "FE 62%", "FE 62%"},
      {"62%, NYHA II", "FE 62%", "FE 62%, NYHA II"},
      {"45%", "FE 62%", "45%, FE 62%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.stadio) + " + " + c.phrase);
    std::vector<ProfiloCondizione> heart = {cond("cardiopatia_ipertensiva", "Cardiopatia ipertensiva", c.stadio)};
    ApplyVerbatimScoresToCondStadio(heart, {c.phrase});
    EXPECT_EQ(heart[0].Modifiers.Stadio, c.want);
  }
}

TEST_F(ScaleAgreement, ScorePhraseShape) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"  EDSS 3.5 ", "EDSS", "3.5"}, {"Child-Pugh B 7", "Child-Pugh", "B 7"}, {"EDSS3.5", "", ""}, {"3 NYHA", "", ""}};
  for (auto [phrase, name, value] : cases) {
    SCOPED_TRACE(phrase);
    auto [n, v] = parseScoreLabel(phrase);
    EXPECT_EQ(n, name);
    EXPECT_EQ(v, value);
  }
}

TEST_F(ScaleAgreement, StadioCasing) {
  const std::pair<const char*, const char*> cases[] = {
      {"nyha iii", "NYHA III"}, {"kdigo g3a", "KDIGO G3a"}, {"stadio iv", "stadio IV"}, {"NYHA-iii", "NYHA-III"},
      {"iiib", "iiib"},         {"IIIb", "IIIb"},           {"pT2", "pT2"},            {"35%", "35%"},
      {"t2 e v", "T2 e V"},     {"G3A", "G3A"},             {"Gold", "GOLD"},          {"", ""},
  };
  for (auto [in, out] : cases) EXPECT_EQ(normalizeStadioCasing(in), out) << in;
}

}  // namespace
}  // namespace breluna::engine
