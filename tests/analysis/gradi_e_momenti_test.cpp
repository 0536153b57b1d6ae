#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "analysis/analyze_full.h"
#include "common/text.h"
#include "engine/inps/inps_pct_lookup.h"
#include "engine/model/profilo_clinico.h"
#include "quiet_folder.h"
#include "testutil.h"

namespace breluna::analysis {
namespace {

// Grades as the reports write them: a range between two grades.
class GradiEMomenti : public QuietFolderTest {
 protected:
  static std::string gradiDir(std::string_view name) {
    return testutil::SourceDir() + "/tests/analysis/data/" + std::string(name);
  }
  static std::string gradiTexts(const FullAnalysis& a) {
    return a.texts.Anamnesi + "\n" + a.texts.Diagnosi + "\n" + a.texts.Decorso + "\n" + a.texts.Obiettivita;
  }
};

const engine::ProfiloCondizione* gradiCondition(const engine::ClinicalProfile& p, std::string_view nome) {
  for (const auto& c : p.Condizioni)
    if (c.Nome == nome) return &c;
  return nullptr;
}

// A dementia written «CDR 2-3» and a lung disease «GOLD 3-4» keep the range in the stage, the
// diagnosi and the decorso, never one end alone; the estimate grades the dementia from the range
// and says it is to verify, naming the range. Near miss: «CDR 2 (precedente 1 nel 2023)» and
// «attualmente in NYHA II, III in passato» are today's single grades, with no doubt in the
// estimate.
TEST_F(GradiEMomenti, RangeIsKeptAsWrittenAndMarkedInTheEstimate) {
  FullAnalysis range = QuietAnalysisOf("gradi_intervallo_cdr_gold");
  ASSERT_TRUE(range.profile);
  struct Stage {
    const char* cond;
    const char* stadio;
  } stages[] = {{"alzheimer", "CDR 2-3"}, {"bpco", "GOLD 3-4"}};
  const std::string all = gradiTexts(range);
  for (const auto& s : stages) {
    const engine::ProfiloCondizione* c = gradiCondition(*range.profile, s.cond);
    ASSERT_NE(c, nullptr) << s.cond;
    EXPECT_TRUE(text::Contains(c->Modifiers.Stadio, s.stadio)) << c->Modifiers.Stadio;
    EXPECT_TRUE(text::Contains(range.texts.Diagnosi, s.stadio)) << range.texts.Diagnosi;
    EXPECT_TRUE(text::Contains(range.texts.Decorso, s.stadio)) << range.texts.Decorso;
  }
  for (const char* cut : {"CDR 2 ", "CDR 2;", "CDR 2.", "CDR 2,", "CDR 3", "GOLD 3 ", "GOLD 3;", "GOLD 3.", "GOLD 4"})
    EXPECT_FALSE(text::Contains(all, cut)) << cut << " in " << all;
  const engine::ProfiloCondizione* dementia = gradiCondition(*range.profile, "alzheimer");
  ASSERT_NE(dementia, nullptr);
  const engine::InpsPctResult graded = engine::LookupInpsPctWithProfile(*range.profile, *dementia);
  EXPECT_TRUE(graded.DaVerificare);
  EXPECT_TRUE(text::Contains(graded.Motivo, "da verificare: CDR 2-3")) << graded.Motivo;

  FullAnalysis single = QuietAnalysisOf("gradi_singoli_con_precedente");
  ASSERT_TRUE(single.profile);
  const std::string singleTexts = gradiTexts(single);
  for (const char* now : {"CDR 2", "NYHA II"}) EXPECT_TRUE(text::Contains(single.texts.Diagnosi, now)) << single.texts.Diagnosi;
  for (const char* notNow : {"CDR 2-", "CDR 1", "NYHA III", "NYHA II-"})
    EXPECT_FALSE(text::Contains(singleTexts, notNow)) << notNow << " in " << singleTexts;
  for (const auto& c : single.profile->Condizioni) {
    const engine::InpsPctResult r = engine::LookupInpsPctWithProfile(*single.profile, c);
    EXPECT_FALSE(text::Contains(r.Motivo, "da verificare:")) << c.Nome << ": " << r.Motivo;
  }
}

}  // namespace
}  // namespace breluna::analysis
