/*
 * Builds clinical scores from small sets of laboratory values and condition names, and checks the
 * stage, value, origin and wording of the result. Most tests call calcScoreClinici, which returns
 * a map keyed by score name; where a written range matters, the source sentence is first attached
 * to the value as a derivation. AlignNyhaStage is tested on its own with a hand-made score, since
 * it takes finished scores and rewrites the conditions' stages. The last test follows a profile
 * through mergeScoreEstesi and then RecalcScoreEstesi, an order it needs because the second works
 * on scores already stored in the profile.
 */
#include "engine/finish/clinical_scores.h"
#include "engine/scores/scores.h"

#include <gtest/gtest.h>

#include "../started_engine.h"

namespace breluna::engine {
namespace {

using Labs = std::map<std::string, ProfiloValore>;

// Keys each value by the same name it carries in Nome, so the map and its entries agree. If a name
// is given twice the later value replaces the earlier one. Values stay text, which lets a test
// pass a decimal comma or a word that is no number.
Labs labs(std::initializer_list<std::pair<const char*, const char*>> values) {
  Labs out;
  for (auto [n, v] : values) out[n] = ProfiloValore{.Nome = n, .Valore = v};
  return out;
}

class ClinicalScores : public testutil::StartedEngineIn2026 {};

// One case: inputs, the score looked at, and what it must show (absent when stadio is null).
struct Case {
  const char* name;
  Labs labs;
  std::set<std::string> conds;
  // Only this entry is looked at. The same inputs may yield other scores, and the row says nothing
  // about them.
  const char* key;
  const char* stadio;  // nullptr: no entry under key
  // Compared in each row that expects a score, so leaving it out there asserts a value of 0.
  double valore = 0;
  // Checked only when the row gives a text; the same holds for descrizione below.
  const char* origine = "";
  const char* descrizione = "";
};

// Several rows pin the difference between the figure that is stored and the one that picks the
// class. LVEF 40.5 is classed as 40, hence "HFrEF moderato", while Valore stays 40.5; eGFR 59,9 is
// staged G3a although its description prints 60. The NYHA rows do the same for inference: a
// written 1 beside an LVEF of 35 shows "Classe II", but Valore remains 1 and the origin turns to
// "inferito_diagnosi".
TEST_F(ClinicalScores, StagesAndOrigins) {
  const Case cases[] = {
      {"eGFR 95 is G1: no score", labs({{"eGFR", "95"}}), {}, "KDIGO", nullptr},
      {"eGFR 60 with a written kidney disease", labs({{"eGFR", "60"}}), {"nefropatia_diabetica"}, "KDIGO", "G2", 60,
       "calcolato_lab", "Funzionalità renale G2 (eGFR 60 ml/min): Lieve riduzione della funzionalità renale"},
      // A filtration in the 60s-80s alone is no kidney disease and no stage, nor beside an acute
      // injury or a stone.
      {"eGFR 74 alone", labs({{"eGFR", "74"}}), {}, "KDIGO", nullptr},
      {"eGFR 68 beside a kidney stone", labs({{"eGFR", "68"}}), {"nefrolitiasi", "ira"}, "KDIGO", nullptr},
      {"eGFR 59.9", labs({{"eGFR", "59,9"}}), {}, "KDIGO", "G3a", 59.9, "calcolato_lab",
       "IRC stadio G3a (eGFR 60 ml/min): Riduzione funzionalità renale lieve-moderata"},
      {"MELD without INR", labs({{"bilirubina_totale", "0.5"}, {"creatinina", "0.4"}}), {"cirrosi_epatica"}, "MELD",
       nullptr},
      {"MELD without cirrhosis", labs({{"bilirubina_totale", "0.5"}, {"INR", "0.9"}, {"creatinina", "0.4"}}), {},
       "MELD", nullptr},
      {"LVEF 49.9 cut to 49", labs({{"LVEF", "49.9"}}), {"scompenso_cardiaco"}, "LVEF", "HFmrEF", 49.9, "misurato"},
      {"LVEF 40.5 cut to 40", labs({{"LVEF", "40.5"}}), {"scompenso_cardiaco"}, "LVEF", "HFrEF moderato", 40.5},
      {"LVEF 29", labs({{"LVEF", "29"}}), {"scompenso_cardiaco"}, "LVEF", "HFrEF severo", 29},
      {"LVEF 35 is severe", labs({{"LVEF", "35"}}), {"scompenso_cardiaco"}, "LVEF", "HFrEF severo", 35},
      {"LVEF 36.8 cut to 36", labs({{"LVEF", "36.8"}}), {"scompenso_cardiaco"}, "LVEF", "HFrEF moderato", 36.8},
      {"LVEF 50", labs({{"LVEF", "50"}}), {"scompenso_cardiaco"}, "LVEF", "HFpEF", 50},
      {"T-score exactly -1.0 is normal", labs({{"t_score", "-1.0"}}), {}, "T-score", "Normale", -1},
      {"T-score -2.5", labs({{"t_score", "-2.5"}}), {}, "T-score", "Osteoporosi", -2.5},
      {"T-score -2.7 with collapse", labs({{"t_score", "-2,7"}}), {"crollo_vertebrale"}, "T-score",
       "Osteoporosi severa", -2.7},
      {"NYHA 1 with LVEF 35", labs({{"nyha", "1"}, {"LVEF", "35"}}), {"scompenso_cardiaco"}, "NYHA", "Classe II", 1,
       "inferito_diagnosi"},
      {"NYHA 1 with BNP 1500, LVEF 25", labs({{"nyha", "1"}, {"BNP", "1500"}, {"LVEF", "25"}}), {"scompenso_cardiaco"},
       "NYHA", "Classe III", 1, "inferito_diagnosi"},
      {"NYHA 3", labs({{"nyha", "3"}}), {"scompenso_cardiaco"}, "NYHA", "Classe III", 3, "misurato"},
      {"NYHA 6", labs({{"nyha", "6"}}), {"scompenso_cardiaco"}, "NYHA", "Classe IV", 6, "inferito_diagnosi"},
      {"EDSS 7.5", labs({{"edss", "7.5"}}), {"sclerosi_multipla"}, "EDSS", "7.5", 7.5, "misurato",
       "EDSS 7.5: Non deambulante, necessità di carrozzina"},
      {"stated ECOG", labs({{"ecog", "2"}, {"karnofsky", "60"}}), {"neoplasia_attiva"}, "ECOG", "PS 2", 2, "misurato"},
      {"Karnofsky 60 alone", labs({{"karnofsky", "60"}}), {"neoplasia_attiva"}, "ECOG", "PS 2 (derivato da KPS 60%)", 2,
       "calcolato_lab"},
      {"Karnofsky beside ECOG", labs({{"karnofsky", "60"}}), {"neoplasia_metastatica"}, "Karnofsky", "KPS 60%", 60},
      {"ECOG 0 is a performance status written", labs({{"ecog", "0"}, {"karnofsky", "95"}}), {"neoplasia_attiva"},
       "ECOG", "PS 0", 0, "misurato"},
      {"a tumour named by its organ is staged too", labs({{"ecog", "1"}}), {"neoplasia_mammella"}, "ECOG", "PS 1", 1,
       "misurato"},
      {"no neoplasia, no ECOG", labs({{"ecog", "2"}, {"karnofsky", "60"}}), {}, "ECOG", nullptr},
      {"no neoplasia, no Karnofsky", labs({{"karnofsky", "60"}}), {}, "Karnofsky", nullptr},
      {"CDR 1", labs({{"cdr", "1"}, {"mmse", "15"}}), {"demenza"}, "CDR", "1.0", 1, "misurato",
       "CDR 1.0: Demenza lieve"},
      {"CDR keeps MMSE out", labs({{"cdr", "1"}, {"mmse", "15"}}), {"demenza"}, "MMSE", nullptr},
      {"MMSE alone", labs({{"mmse", "15"}}), {"deterioramento_cognitivo"}, "MMSE", "15/30", 15},
      {"MMSE without dementia", labs({{"mmse", "15"}}), {}, "MMSE", nullptr},
      {"ADL 6.0", labs({{"adl", "6.0"}}), {}, "ADL", "6/6", 6, "misurato", "ADL 6/6: Indipendente in tutte le ADL"},
      {"ADL 1", labs({{"adl", "1"}}), {}, "ADL", "1/6", 1, "misurato", "ADL 1/6: Dipendenza totale nelle ADL"},
      {"GOLD from FEV1 45", labs({{"FEV1", "45"}}), {"bpco"}, "GOLD", "GOLD 3", 45, "calcolato_lab"},
      {"Child-Pugh 10", labs({{"child_pugh", "10"}}), {"cirrosi_epatica"}, "Child-Pugh", "Child-Pugh C", 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto scores = calcScoreClinici(c.labs, c.conds);
    auto it = scores.find(c.key);
    if (!c.stadio) {
      EXPECT_EQ(it, scores.end());
      continue;
    }
    // Fatal on purpose: the checks below dereference the iterator, which must not be the end of
    // the map. A failure here also ends the test before the remaining rows run.
    ASSERT_NE(it, scores.end());
    EXPECT_EQ(it->second.Nome, c.key);
    EXPECT_EQ(it->second.Stadio, c.stadio);
    // The stored value must be the written figure, not the rounded or truncated one used for the
    // class or the text.
    EXPECT_DOUBLE_EQ(it->second.Valore, c.valore);
    if (*c.origine) {
      EXPECT_EQ(it->second.Origine, c.origine);
    }
    if (*c.descrizione) {
      EXPECT_EQ(it->second.Descrizione, c.descrizione);
    }
  }
}

// The class the report writes, a range included: a patient between two classes is not shown in
// the lower one. The range must follow the stated class in a NYHA mention of its own sentence.
TEST_F(ClinicalScores, NyhaShowsTheWrittenRange) {
  struct Row {
    const char* name;
    // The class as the laboratory entry states it, in digits. The range is found by matching this
    // class in the sentence, so "3" goes with "III-IV" and "1" with "1/2".
    const char* value;
    const char* sentence;
    const char* stadio;
  } rows[] = {
      {"range with a hyphen", "3", "dispnea per sforzi lievi, classe funzionale NYHA III-IV in terapia", "Classe III-IV"},
      {"range with a slash, digits", "1", "attualmente NYHA 1/2, asintomatico a riposo", "Classe I-II"},
      {"range with an en dash", "2", "scompenso in classe NYHA II\u2013III stabile", "Classe II-III"},
      {"a single class", "2", "paziente in classe NYHA II, FE 45%", "Classe II"},
      // Near misses: the numbers after the class are no range of it.
      {"a class and a date", "2", "NYHA II - 12/03/2025 controllo", "Classe II"},
      {"a class and an unrelated count", "2", "NYHA II/ 4 episodi di fibrillazione", "Classe II"},
      {"a range of another scale", "2", "NYHA II; CCS 1-2 per angina", "Classe II"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string sentence = r.sentence;
    Labs l = labs({{"nyha", r.value}});
    // The sentence reaches the score only through this derivation; without it only the single
    // class in the value would be known. For value "2" and "NYHA II–III" the stage becomes "Classe
    // II-III", whereas in "NYHA II; CCS 1-2" the range follows another scale's name and is
    // ignored.
    l["nyha"].Derivazioni.push_back(Derivazione{.File = "visita.docx", .FraseVerbatim = sentence});
    auto scores = calcScoreClinici(l, {"scompenso_cardiaco"});
    ASSERT_TRUE(scores.contains("NYHA"));
    EXPECT_EQ(scores.at("NYHA").Stadio, r.stadio);
    // Widening a class to its written range keeps it a measured one; the origin changes only when
    // the class is inferred from other findings.
    EXPECT_EQ(scores.at("NYHA").Origine, "misurato");
  }
}

// The heart failure's stage and the NYHA pill write one class: the score's, read from the newest
// report. A stage of another condition, and a class the score only inferred, are left as written.
TEST_F(ClinicalScores, HeartFailureStageWritesTheScoresClass) {
  struct Row {
    const char* name;
    const char* condition;
    const char* stage;
    // Written with the "Classe " prefix as the score stores it. The condition's stage takes the
    // class alone, after "NYHA".
    const char* scoreStadio;
    const char* origine;
    const char* expected;
  } rows[] = {
      {"an older single class", "scompenso_cardiaco", "NYHA III, FE 38%", "Classe II-III", "misurato", "NYHA II-III, FE 38%"},
      {"an older range", "scompenso_cardiaco", "NYHA classe II-III", "Classe III", "misurato", "NYHA III"},
      {"a class in digits", "scompenso_cardiaco", "nyha 4", "Classe III", "misurato", "NYHA III"},
      {"two classes in one stage", "scompenso_cardiaco", "NYHA IV, NYHA II", "Classe II", "misurato", "NYHA II"},
      // Near misses.
      {"the same range written with a slash", "scompenso_cardiaco", "NYHA II/III", "Classe II-III", "misurato",
       "NYHA II/III"},
      {"a stage without a class", "scompenso_cardiaco", "FE 30%", "Classe II", "misurato", "FE 30%"},
      {"an inferred class", "scompenso_cardiaco", "NYHA I", "Classe II", "inferito_diagnosi", "NYHA I"},
      {"another condition", "cardiopatia_ischemica", "NYHA III", "Classe II", "misurato", "NYHA III"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<ProfiloCondizione> conds(1);
    conds[0].Nome = r.condition;
    conds[0].Modifiers.Stadio = r.stage;
    std::map<std::string, ScoreClinico> scores;
    scores["NYHA"] = ScoreClinico{.Nome = "NYHA", .Stadio = r.scoreStadio, .Origine = r.origine};
    // Rewrites the stage in place, so the result is read back from conds. Only the class mention
    // changes: "NYHA III, FE 38%" with a score of "Classe II-III" becomes "NYHA II-III, FE 38%",
    // the ejection fraction kept. When the stage names two classes, both mentions collapse into
    // one.
    AlignNyhaStage(scores, conds);
    EXPECT_EQ(conds[0].Modifiers.Stadio, r.expected);
  }
}

// A dementia staged «CDR 2-3» is shown between the two stages, never as the milder alone. Near
// misses: a single stage with its earlier one beside it, a date after a dash, a descending pair.
TEST_F(ClinicalScores, CdrShowsTheWrittenRange) {
  struct Row {
    const char* value;
    const char* sentence;
    const char* stadio;
  } rows[] = {
      {"2", "demenza di grado moderato-grave, CDR 2-3, MMSE 12/30", "2-3"},
      {"0.5", "decadimento iniziale con CDR 0,5/1 in rivalutazione", "0.5-1"},
      {"2", "CDR 2 (precedente 1 nel 2023)", "2.0"},
      {"1", "CDR 1 - 14/02/2026 controllo", "1.0"},
      {"2", "CDR 2-1 rispetto all'anno scorso", "2.0"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.sentence);
    Labs l = labs({{"cdr", r.value}});
    l["cdr"].Derivazioni.push_back(Derivazione{.File = "visita.docx", .FraseVerbatim = r.sentence});
    auto scores = calcScoreClinici(l, {"demenza"});
    ASSERT_TRUE(scores.contains("CDR"));
    // A single stage is printed with one decimal, so "2" shows as "2.0", while a range keeps its
    // bounds short, as in "0.5-1". The range must rise: "CDR 2-1" falls back to the single stage.
    EXPECT_EQ(scores.at("CDR").Stadio, r.stadio);
  }
}

// Inputs below 1 are raised to 1 before the logarithms are taken. Bilirubin 0.5, INR 0.9 and
// creatinine 0.4 all become 1, each logarithm is 0, and only the constant 6.43 is left, which
// rounds to 6.
TEST_F(ClinicalScores, MeldLimitsItsInputs) {
  auto low = calcScoreClinici(labs({{"bilirubina_totale", "0.5"}, {"INR", "0.9"}, {"creatinina", "0.4"}}),
                              {"cirrosi_epatica"});
  const ScoreClinico& m = low.at("MELD");
  EXPECT_EQ(m.Valore, 6);
  EXPECT_EQ(m.Stadio, "6");
  EXPECT_EQ(m.Descrizione, "MELD score 6: Epatopatia compensata");
  // The factors print the limited inputs, not the written ones, so a reader can redo the sum from
  // them.
  EXPECT_EQ(m.Fattori, (std::vector<std::string>{"Bilirubina 1.0 mg/dL", "INR 1.00", "Creatinina 1.00 mg/dL"}));

  // Creatinine above 4 counts as 4.
  auto high = calcScoreClinici(labs({{"bilirubina_totale", "1"}, {"INR", "1"}, {"creatinina", "6"}}),
                               {"cirrosi_epatica"});
  // The factors keep a fixed order of bilirubin, INR, creatinine; index 2 relies on it.
  EXPECT_EQ(high.at("MELD").Fattori[2], "Creatinina 4.00 mg/dL");
  // 9.57·ln 4 + 6.43 = 19.70: shown as 20 but still below the 20-30 text.
  EXPECT_EQ(high.at("MELD").Valore, 20);
  EXPECT_EQ(high.at("MELD").Descrizione, "MELD score 20: Epatopatia significativa");
}

// The fracture is listed as a factor even where it cannot change the class: a T-score of 0.5 stays
// "Normale". With a score in the osteoporosis range, a collapse raises the class to "Osteoporosi
// severa", as the table above checks.
TEST_F(ClinicalScores, TScoreFractureFactorWhateverTheClass) {
  auto s = calcScoreClinici(labs({{"t_score", "0.5"}}), {"esiti_frattura"});
  EXPECT_EQ(s.at("T-score").Stadio, "Normale");
  EXPECT_EQ(s.at("T-score").Fattori,
            (std::vector<std::string>{"T-score 0.5", "Fratture da fragilita' documentate"}));
}

TEST_F(ClinicalScores, NothingQualifiesGivesAnEmptyMap) {
  // "abc" cannot be read as a number, and a NYHA class counts for nothing without heart failure
  // among the conditions.
  EXPECT_TRUE(calcScoreClinici(labs({{"eGFR", "abc"}, {"nyha", "3"}}), {}).empty());
}

TEST_F(ClinicalScores, RecalcAfterDemographics) {
  ClinicalProfile p;
  RecalcScoreEstesi(p);  // no scores: nothing to recompute
  EXPECT_TRUE(p.ScoreClinici.empty());

  p.Condizioni = {ProfiloCondizione{.Nome = "fibrillazione_atriale"}, ProfiloCondizione{.Nome = "ipertensione"}};
  p.ValoriLab = {ProfiloValore{.Nome = "eGFR", .Valore = "20"}};
  // Deliberately at odds with the eGFR of 20 in the values, which would stage lower than G3a. If
  // the recalculation touched this score, the stage would change and the check below would show
  // it.
  p.ScoreClinici["KDIGO"] = ScoreClinico{"KDIGO", 50, "G3a", "", {}, "calcolato_lab"};
  p.ScoreClinici["ECOG"] = ScoreClinico{"ECOG", 1, "PS 1", "", {}, "misurato"};
  // Far from the ECOG of 1 beside it, and only inferred from text, so this is the one of the two
  // scales that the check drops.
  p.ScoreClinici["Karnofsky"] = ScoreClinico{"Karnofsky", 50, "KPS 50%", "", {}, "inferito_testo"};
  // Adds CHA2DS2-VASc from the two conditions while age and sex are still unset. It has to come
  // before the reading below, because at() throws on a missing key.
  mergeScoreEstesi(p, {}, {"fibrillazione_atriale", "ipertensione"});
  const double before = p.ScoreClinici.at("CHA2DS2-VASc").Valore;
  p.Eta = 80;
  p.Sesso = "F";
  RecalcScoreEstesi(p);
  // Two points for age 75 or more and one for female sex.
  EXPECT_EQ(p.ScoreClinici.at("CHA2DS2-VASc").Valore, before + 3) << "age 75 or more and female sex";
  EXPECT_EQ(p.ScoreClinici.at("KDIGO").Stadio, "G3a") << "the profile's own scores are not recomputed";
  EXPECT_FALSE(p.ScoreClinici.contains("Karnofsky")) << "the scale check runs again";
}

}  // namespace
}  // namespace breluna::engine
