#include "engine/refine/coverage_score.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "common/timeutil.h"
#include "engine/tagging/record.h"

namespace breluna::engine {
namespace {

const Time kNow = *MakeDate(2026, 6, 15);
const std::string kLongText(300, 'x');

DocParsed Doc(std::string tipo, int daysAgo, std::string testo = kLongText) {
  DocParsed d;
  d.TipoReferto = std::move(tipo);
  if (daysAgo != INT32_MIN) d.DataDocumento = kNow - std::chrono::days(daysAgo);
  d.Testo = std::move(testo);
  return d;
}
constexpr int kUndated = INT32_MIN;

const char* kNoDiagnostic =
    "Nessun referto diagnostico autoritativo (visita/dimissione/PS/lab) tra i documenti caricati. Si consiglia "
    "compilazione manuale.";
const char* kSparse =
    "Documentazione clinica sparsa (meno di 3 referti diagnostici). Possibile sottostima delle condizioni. Si "
    "consiglia integrazione referti.";
const char* kOver24 =
    "Ultima documentazione clinica disponibile oltre 24 mesi fa. Possibile sottostima delle condizioni attive. Si "
    "consiglia integrazione referti recenti.";
const char* kOver12 =
    "Ultima documentazione clinica disponibile oltre 12 mesi fa. Verificare condizioni attive con referti aggiornati.";
const char* kLimited = "Documentazione clinica limitata. Possibile sottostima delle condizioni. Si consiglia verifica manuale.";

TEST(CoverageScoreTest, Score) {
  std::vector<DocParsed> fiveLetters(5, Doc("Lettera di dimissione", 30));
  fiveLetters[2].CDA2Labs = {CDA2Lab{.DisplayName = "Creatinina"}};
  std::vector<DocParsed> labsOnly(2, Doc("Analisi di Laboratorio", 10));
  labsOnly[1].Testo = "breve";
  std::vector<DocParsed> labsWithCDA2 = labsOnly;
  labsWithCDA2[0].CDA2Drugs = {CDA2Drug{.DisplayName = "Ramipril"}};
  std::vector<DocParsed> portal{Doc("Lettera di dimissione", 30)};
  portal[0].SorgentePortale = true;

  struct Case {
    const char* what;
    std::vector<DocParsed> docs;
    double score;
    const char* level;
    int diagnostic, cda2, months;
    const char* banner;
  } cases[] = {
      {"no documents", {}, 0, "low", 0, 0, 0, "Nessun referto caricato."},
      {"five discharge letters of last month, one with CDA2", fiveLetters, 1.0, "high", 5, 1, 1, ""},
      {"three visits of 20 months ago", std::vector<DocParsed>(3, Doc("Visita cardiologica", 20 * 30 + 5)), 0.515, "medium", 3, 0,
       20, kOver12},
      {"one visit of last week", {Doc("VISITA specialistica", 7)}, 0.48, "medium", 1, 0, 0, kSparse},
      {"laboratory reports only", labsOnly, 0.075, "low", 0, 0, 999, kNoDiagnostic},
      {"laboratory reports with CDA2", labsWithCDA2, 0.275, "low", 0, 1, 999, kNoDiagnostic},
      {"portal letter is not diagnostic", portal, 0.15, "low", 0, 0, 999, kNoDiagnostic},
      {"four undated letters", std::vector<DocParsed>(4, Doc("Lettera di dimissione", kUndated)), 0.47, "medium", 4, 0, 999,
       kOver24},
      {"three letters of 13 months ago", std::vector<DocParsed>(3, Doc("Lettera di dimissione", 390)), 0.515, "medium", 3, 0,
       13, kOver12},
      {"three letters of 29 days ago", std::vector<DocParsed>(3, Doc("Lettera di dimissione", 29)), 0.64, "medium", 3, 0, 0,
       kLimited},
      {"three letters dated in the future", std::vector<DocParsed>(3, Doc("Lettera di dimissione", -40)), 0.64, "medium", 3, 0,
       -1, kLimited},
  };
  for (const auto& c : cases) {
    const CoverageScore s = ComputeCoverageScore(BuildRecord(c.docs, {}), kNow);
    EXPECT_NEAR(s.Score, c.score, 1e-9) << c.what;
    EXPECT_EQ(s.Level, c.level) << c.what;
    EXPECT_EQ(s.NDocsDiagnostic, c.diagnostic) << c.what;
    EXPECT_EQ(s.NDocsCDA2, c.cda2) << c.what;
    EXPECT_EQ(s.MonthsSinceLastDoc, c.months) << c.what;
    EXPECT_EQ(s.BannerReason, c.banner) << c.what;
  }
  EXPECT_DOUBLE_EQ(ComputeCoverageScore(BuildRecord(labsOnly, {}), kNow).AvgTextQuality, 0.5);
}

TEST(CoverageScoreTest, DiagnosticSource) {
  DocParsed millewin = Doc("Visita", 1);
  millewin.SorgenteMillewin = true;
  DocParsed unreliable = Doc("Visita", 1);
  unreliable.DataInaffidabile = true;
  struct Case {
    const char* what;
    DocParsed d;
    bool diagnostic;
  } cases[] = {
      {"untyped, 250 bytes", Doc("", 1, std::string(250, 'x')), true},
      {"untyped, 150 bytes", Doc("", 1, std::string(150, 'x')), false},
      {"typed without a marker, long", Doc("Analisi di Laboratorio", 1), false},
      {"Referto di laboratorio", Doc("Referto di laboratorio", 1, ""), true},
      {"Esame istologico", Doc("ESAME ISTOLOGICO", 1, ""), true},
      {"Verbale PS", Doc("Verbale PS", 1, ""), true},
      {"GP-record export", millewin, false},
      {"unreliable date", unreliable, false},
  };
  for (const auto& c : cases) EXPECT_EQ(isDiagnosticSource(BuildRecord({c.d}, {}).front()), c.diagnostic) << c.what;
}

}  // namespace
}  // namespace breluna::engine
