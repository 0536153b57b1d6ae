#include "engine/refine/dm_strength.h"

#include <gtest/gtest.h>

#include <chrono>

#include "engine/log_capture.h"
#include "engine/start_with_document.h"
#include "engine/started_engine.h"
#include "engine/with_document.h"
#include "engine/pipeline/startup_steps.h"

namespace breluna::engine {
namespace {

class DMStrengthTest : public testutil::StartedEngineIn2026 {
 protected:
  static Time DaysAgo(double days) {
    return kToday - std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::hours(24) * days);
  }
  static ProfiloCondizione Cond(std::vector<std::string> tipi, int sources = 1, int confidence = 0) {
    ProfiloCondizione c;
    c.Nome = "cond_di_prova";
    for (int i = 0; i < sources; ++i) c.Sorgenti.push_back("r" + std::to_string(i) + ".pdf");
    for (auto& t : tipi) c.Derivazioni.push_back({.File = "r0.pdf", .TipoReferto = t});
    c.Confidence = confidence;
    return c;
  }
};

TEST_F(DMStrengthTest, MonthsSince) {
  EXPECT_EQ(monthsSince(Time{}, kToday), 0);
  EXPECT_EQ(monthsSince(DaysAgo(-10), kToday), 0);  // in the future
  EXPECT_EQ(monthsSince(DaysAgo(20), kToday), 0);
  EXPECT_EQ(monthsSince(DaysAgo(30.4375 * 6 + 0.01), kToday), 6);
  EXPECT_EQ(monthsSince(DaysAgo(30.4375 * 6 - 0.01), kToday), 5);
}

TEST_F(DMStrengthTest, StrengthTerms) {
  auto dated = [](ProfiloCondizione c, Time first, Time last, Time data) {
    c.DataPrimaDiagnosi = first;
    c.DataUltimaMenzione = last;
    c.Data = data;
    return c;
  };
  struct Case {
    const char* what;
    int pct;
    ProfiloCondizione cond;
    int want;
  } cases[] = {
      {"severity only, laboratory source", 80, Cond({"Analisi di Laboratorio"}), 4},
      {"negative pct", -1, Cond({"Visita Cardiologica"}), 0},
      {"30 months, specialist visit", 50, dated(Cond({"Visita Cardiologica"}), DaysAgo(30 * 30.4375 + 1), {}, {}), 5},
      {"first diagnosis before the last mention", 50, dated(Cond({}), DaysAgo(3), DaysAgo(800), {}), 2},
      {"last mention when no first diagnosis", 50, dated(Cond({}), {}, DaysAgo(200), {}), 3},
      {"date when nothing else", 33, dated(Cond({}), {}, {}, DaysAgo(800)), 3},
      {"20 days: no chronicity", 33, dated(Cond({}), DaysAgo(20), {}, {}), 1},
      {"future date: no chronicity", 33, dated(Cond({}), DaysAgo(-40), {}, {}), 1},
      {"two sources, confidence 70: boost", 0, Cond({}, 2, 70), 2},
      {"one source, confidence 70", 0, Cond({}, 1, 70), 1},
      {"two sources, confidence 60: no boost", 0, Cond({}, 2, 60), 1},
      {"bonus once, first authoritative derivation", 0, Cond({"ECG", "Visita Neurologica", "Lettera di Dimissione"}), 1},
      {"prefix is case-sensitive", 0, Cond({"visita neurologica"}), 0},
      {"\"Visita\" without the blank is no prefix", 0, Cond({"Visita"}), 0},
      {"highest possible", 100, dated(Cond({"Esame Istologico/Biopsia"}, 2, 90), DaysAgo(1000), {}, {}), 9},
  };
  for (const auto& c : cases) EXPECT_EQ(DMStrengthScore(c.pct, c.cond, kToday), c.want) << c.what;
  EXPECT_EQ(DMStrengthBand(6), "forte");
  EXPECT_EQ(DMStrengthBand(4), "media");
  EXPECT_EQ(DMStrengthBand(3), "debole");
}

// Candidates as letters: N without a decree entry, D invalidating with the band given by the
// letter that follows (f forte, m media, d debole).
CapResult Cap(std::string_view spec, int topN = 5) {
  std::vector<std::pair<bool, std::string>> cands;
  for (size_t i = 0; i < spec.size(); ++i) {
    if (spec[i] == 'N') cands.push_back({false, ""});
    if (spec[i] == 'D') {
      char b = spec[++i];
      cands.push_back({true, b == 'f' ? "forte" : b == 'm' ? "media" : "debole"});
    }
  }
  return CapDinamicoTopN(
      static_cast<int>(cands.size()), [&](int i) { return cands[i].first; },
      [&](int i) { return DMStrengthOf{0, cands[i].second, 0}; }, topN);
}

TEST_F(DMStrengthTest, DynamicCap) {
  struct Case {
    const char* spec;
    std::vector<int> kept;
    bool capped;
    int maxNonDM;
    const char* rule;
  } cases[] = {
      {"NNDdNDdDdDd", {0, 1, 2, 3, 4}, false, 3, "solo_deboli"},
      {"NNNDfDd", {0, 1, 3, 4}, true, 2, "almeno_una_forte"},
      {"NNNNNNN", {0, 1, 2, 3, 4}, false, -1, "grace"},
      {"NN", {0, 1}, false, -1, "grace"},
      {"NNNDfDfDd", {0, 3, 4, 5}, true, 1, "polipatologia_DM_forte"},
      {"NNNDm", {0, 1, 3}, true, 2, "media_o_mixed"},
      {"NNNNDfDfDmDdDd", {0, 4, 5, 6, 7}, true, 1, "polipatologia_DM_forte"},  // DM candidates move up
      {"Dd", {0}, false, 3, "solo_deboli"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec);
    CapResult r = Cap(c.spec);
    EXPECT_EQ(r.kept, c.kept);
    EXPECT_EQ(r.capped, c.capped);
    EXPECT_EQ(r.maxNonDM, c.maxNonDM);
    EXPECT_EQ(r.rule, c.rule);
  }
  CapResult r = Cap("NNDfDmDdDx");
  EXPECT_EQ(r.forti, 1);
  EXPECT_EQ(r.medie, 1);
  EXPECT_EQ(r.deboli, 2);  // an unknown or empty band counts as weak
  EXPECT_EQ(r.totalDM, 4);
}

TEST_F(DMStrengthTest, Documents) {
  {
    testutil::LogLines log;
    ASSERT_TRUE(loadDMStrength().has_value());
    EXPECT_EQ(log.Count("[dm_strength] caricato: 5 severity bands, 3 chronicity, 3 evidence, 15 specialist prefixes, "
                        "4 cap rules"),
              1);
  }
  {
    testutil::LogLines log;
    ASSERT_TRUE(testutil::StartWithDocument("dm_strength.json", R"({"severity_weight": {"bands": 3}})").has_value());
    EXPECT_TRUE(log.Any("[dm_strength] parse error: "));
    EXPECT_TRUE(log.Any("(cap dinamico disabilitato)"));
    // Without the configuration: strength 0, and at most two codes without a decree entry.
    EXPECT_EQ(DMStrengthScore(100, Cond({"Visita Cardiologica"}, 2, 90), kToday), 0);
    CapResult r = Cap("NNNDd");
    EXPECT_EQ(r.rule, "fallback_static");
    EXPECT_EQ(r.kept, (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(Cap("NNNNNN").rule, "grace");
  }
  ASSERT_TRUE(startup::Run().has_value());
}

}  // namespace
}  // namespace breluna::engine
