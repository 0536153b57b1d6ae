/*
 * Checks how a profile's conditions become a ranked list of ICD-9 codes for the certificate.
 * rankedCandidates scores the coded conditions, drops some and orders the rest; ranksBefore is the
 * comparison tested apart; rankCertificateCodes writes the outcome into the profile. Expected
 * scores are worked out by hand from tables the engine loads at start, so a change to a weight or
 * a rate in those tables moves the numbers here. The selection rates are shared state, and a test
 * that replaces them has to reload them afterwards.
 */
#include "engine/finish/code_ranking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "engine/knowledge/relevance_tables.h"
#include "engine/log_capture.h"
#include "engine/started_engine.h"
#include "engine/with_document.h"

namespace breluna::engine {
namespace {

class CodeRankingTest : public testutil::StartedEngineIn2026 {
 protected:
  // Each source gets its own file name ("0.pdf", "1.pdf" and so on), so that sources counts
  // distinct documents. The label equals the name unless a test sets it.
  static ProfiloCondizione Cond(std::string nome, std::string code, int sources = 1) {
    ProfiloCondizione c;
    c.Nome = std::move(nome);
    c.Label = c.Nome;
    c.CodiceICD9 = std::move(code);
    for (int i = 0; i < sources; ++i) c.Sorgenti.push_back(std::to_string(i) + ".pdf");
    return c;
  }
  static ClinicalProfile Profile(std::vector<ProfiloCondizione> conds) {
    ClinicalProfile p;
    p.Condizioni = std::move(conds);
    return p;
  }
  static std::vector<std::string> Codes(const std::vector<icd9Candidate>& cands) {
    std::vector<std::string> out;
    for (const auto& c : cands) out.push_back(c.codice);
    return out;
  }
  // Runs f with the selection rates replaced by the given document.
  template <class F>
  static void WithRates(const std::string& rates, F&& f) {
    ASSERT_TRUE(testutil::WithDocument("selection_rates.json", "{\"rates\": " + rates + "}", loadSelectionRates));
    f();
    // Puts the regular rates back once f has run, since the table outlives the test and later
    // scores depend on it.
    ASSERT_TRUE(loadSelectionRates().has_value());
  }
};

// atassia: disability weight 5, a certificate checkbox, on no relevance list; its code here is
// one no table lists (rate 0.5, not invalidating as a bare code nor in the profile).
// insufficienza_corticosurrenale: weight 6, a checkbox, a curated percentage (invalidating).
TEST_F(CodeRankingTest, ScoreTerms) {
  auto four = Cond("atassia", "X45.9", 4);
  auto cands = rankedCandidates(Profile({four}), kToday);
  ASSERT_EQ(cands.size(), 1u);
  // base 35 + 6 + 20 = 61; 0.65 * 61 -> 39, + 15 * 0.5 -> 7: 46; not invalidating: - 15.
  EXPECT_EQ(cands[0].score, 31);
  EXPECT_EQ(cands[0].gravita, 5);
  EXPECT_DOUBLE_EQ(cands[0].authority, 1);  // no derivations
  auto rare = four;
  rare.Derivazioni = {{.File = "c.pdf", .TipoReferto = "Certificato Malattia Rara"}};
  // Against the 31 above, the penalty of 15 turns into a gain of 10 and the certificate itself
  // adds 25: 31 + 25 + 25 = 81.
  EXPECT_EQ(rankedCandidates(Profile({rare}), kToday)[0].score, 81);  // 46 + 25, and the certificate counts: + 10
  auto evid = four;
  evid.Evidenza = "dedotta";
  evid.Derivazioni = {{.File = "0.pdf", .TipoReferto = "Visita Neurologica"}, {.File = "1.pdf", .TipoReferto = "ECG"}};
  cands = rankedCandidates(Profile({evid}), kToday);
  // Deduced evidence takes 8 off the base of 61, and 0.65 * 53 = 34.45 is cut to 34.
  EXPECT_EQ(cands[0].score, 26);  // base 53: 34 + 7 - 15
  EXPECT_DOUBLE_EQ(cands[0].authority, 2.2);
  // base 42 + 6 + 20 = 68: 44 + 7 = 51; invalidating: + 10.
  EXPECT_EQ(rankedCandidates(Profile({Cond("insufficienza_corticosurrenale", "X25.4", 4)}), kToday)[0].score, 61);
  // Always relevant (epilessia, same weights as atassia): + 5.
  EXPECT_EQ(rankedCandidates(Profile({Cond("epilessia", "X45.9", 4)}), kToday)[0].score, 36);
}

// A correlated condition without its partner loses two thirds of its score before the
// correlation and invalidity terms; with the partner it keeps it and gains 8.
TEST_F(CodeRankingTest, RelevanceTerms) {
  auto scoreOf = [](std::vector<ProfiloCondizione> conds) {
    for (const auto& c : rankedCandidates(Profile(conds), kToday))
      if (c.codice == "X71.0") return c.score;
    // Stands for "not among the candidates", far below any score expected here, so a dropped code
    // shows up as a failed comparison.
    return -1000;
  };
  int alone = scoreOf({Cond("steatosi_epatica", "X71.0", 2)});
  int paired = scoreOf({Cond("steatosi_epatica", "X71.0", 2), Cond("obesita", "X27.8")});
  int kept = paired - 8 + 15;  // the score before the relevance and invalidity terms
  // Keeps the next check meaningful: at 0 a cut to one third would change nothing. The division is
  // on integers, so a kept score of 31 would give 10, and then 10 - 15 = -5.
  EXPECT_GT(kept, 3);
  EXPECT_EQ(alone, kept / 3 - 15);
}

// The first condition with a code claims it, even if that condition is then dropped for its weight
// of 0. So X11.1 vanishes although epilessia carries it too, and epilessia survives only through
// X22.2. A condition without a code gives no candidate.
TEST_F(CodeRankingTest, CandidatesOnePerCode) {
  auto first = Cond("anomalie_esami_lab", "X11.1");  // disability weight 0
  auto second = Cond("epilessia", "X11.1");
  auto third = Cond("epilessia", "X22.2");
  third.Label = "Epilessia generalizzata";
  auto cands = rankedCandidates(Profile({first, second, third, Cond("epilessia", "")}), kToday);
  EXPECT_EQ(Codes(cands), (std::vector<std::string>{"X22.2"}));
  EXPECT_EQ(cands[0].descrizione, "Epilessia generalizzata");
}

// Gravity 7 is a threshold, not a general first key: it decides only when one side reaches it and
// the other does not. Otherwise score comes first, then gravity, then authority.
TEST_F(CodeRankingTest, Order) {
  auto cand = [](int g, int score, double auth = 1) {
    icd9Candidate c;
    c.gravita = g, c.score = score, c.authority = auth;
    return c;
  };
  struct Case {
    const char* what;
    icd9Candidate a, b;
    bool before;
  } cases[] = {
      {"gravity 7 first whatever the score", cand(7, 10), cand(6, 90), true},
      {"below 7 by score", cand(6, 90), cand(7, 10), false},
      {"both grave: by score", cand(7, 10), cand(8, 20), false},
      {"equal score: higher gravity", cand(5, 40), cand(4, 40), true},
      {"equal score and gravity: authority", cand(5, 40, 2.2), cand(5, 40, 1.8), true},
      {"full tie", cand(5, 40), cand(5, 40), false},
  };
  // The full tie must answer false, as std::sort requires of a comparison; answering true for
  // equal elements is undefined behaviour.
  for (const auto& c : cases) EXPECT_EQ(ranksBefore(c.a, c.b), c.before) << c.what;
}

TEST_F(CodeRankingTest, GenericNeoplasmAndRareCodes) {
  struct Case {
    std::vector<std::string> codes;
    std::vector<std::string> want;  // as a set, sorted
  } cases[] = {
      {{"174.9", "199.0", "196.9"}, {"174.9"}},
      {{"197.0", "199.1"}, {"197.0"}},
      {{"199.0", "199.1"}, {"199.0"}},
      {{"196.9", "199.0"}, {"196.9"}},
      {{"14", "199.1"}, {"14", "199.1"}},  // a code shorter than three characters is no site
  };
  for (const auto& c : cases) {
    std::vector<ProfiloCondizione> conds;
    for (const auto& code : c.codes) conds.push_back(Cond("cond_" + code, code));
    auto got = Codes(rankedCandidates(Profile(conds), kToday));
    // Sorted because these rows check which codes survive, not their rank.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.want) << c.codes.front();
  }
  // Gravity: asma 3, depressione 4.
  WithRates(R"({"X01": 0.05, "X02": 0.05, "X03": 0.1})", [&] {
    // A code goes only when it is both rarely selected and of low gravity. X01 has rate 0.05 and
    // gravity 3 and is dropped; X02 has the same rate but gravity 4, and X03 has gravity 3 but
    // rate 0.1, so both stay.
    auto got = Codes(rankedCandidates(Profile({Cond("asma", "X01"), Cond("depressione", "X02"), Cond("asma", "X03")}), kToday));
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"X02", "X03"}));
  });
}

TEST_F(CodeRankingTest, CodesPrimaryAndDebugListing) {
  std::vector<ProfiloCondizione> conds;
  for (int i = 0; i < 8; ++i) conds.push_back(Cond("epilessia_" + std::to_string(i), "X3" + std::to_string(i), i + 1));
  conds.push_back(Cond("scompenso_cardiaco", "428.0"));
  auto p = Profile(conds);
  {
    testutil::LogLines log;
    // The listing is switched on by "1" and not by "true". Both runs write to the same capture, so
    // the count of one below comes from the second run.
    setenv("ICD9_DEBUG", "true", 1);
    rankCertificateCodes(p, kToday);
    EXPECT_FALSE(log.Any("[ICD9_DEBUG]"));
    setenv("ICD9_DEBUG", "1", 1);
    rankCertificateCodes(p, kToday);
    // The variable belongs to the whole process and would otherwise carry over into later tests.
    unsetenv("ICD9_DEBUG");
    EXPECT_EQ(log.Count("[ICD9_DEBUG] 9 candidati ordinati:"), 1);
    EXPECT_TRUE(log.Any("[ICD9_DEBUG] →  1. 428.0   score="));
    EXPECT_TRUE(log.Any("[ICD9_DEBUG]    9. "));
    EXPECT_TRUE(log.Any("[L5 cap_dinamico] DM_Strength: "));
  }
  ASSERT_EQ(p.CodiciICD9.size(), 9u);
  EXPECT_EQ(p.CodiciICD9[0].Codice, "428.0");
  EXPECT_EQ(p.CodiciICD9[0].Gravita, 7);
  int primary = 0;
  for (const auto& c : p.CodiciICD9) {
    EXPECT_TRUE(c.Validato);
    primary += c.Primario;
  }
  EXPECT_LE(primary, 5);
  EXPECT_GT(primary, 0);
  EXPECT_FALSE(p.HasAutoDerivedTop5);
  // The last condition added is the one that ranks first, so marking it as deduced is enough to
  // set the flag on the next run.
  p.Condizioni.back().Evidenza = "dedotta";
  rankCertificateCodes(p, kToday);
  EXPECT_TRUE(p.HasAutoDerivedTop5);
  EXPECT_EQ(p.CodiciICD9.size(), 9u);  // a second run replaces the list
}

}  // namespace
}  // namespace breluna::engine
