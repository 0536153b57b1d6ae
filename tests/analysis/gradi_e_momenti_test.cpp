#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/analyze_full.h"
#include "analysis/run_analysis.h"
#include "common/text.h"
#include "engine/inps/inps_pct_lookup.h"
#include "engine/model/profilo_clinico.h"
#include "quiet_folder.h"
#include "testutil.h"

namespace breluna::analysis {
namespace {

// Grades as the reports write them: a range between two grades, and a class written for one
// moment of a stay beside the discharge's.
class GradiEMomenti : public QuietFolderTest {
 protected:
  static std::string gradiDir(std::string_view name) {
    return testutil::SourceDir() + "/tests/analysis/data/" + std::string(name);
  }
  static std::string gradiTexts(const FullAnalysis& a) {
    return a.texts.Anamnesi + "\n" + a.texts.Diagnosi + "\n" + a.texts.Decorso + "\n" + a.texts.Obiettivita;
  }
  static AnalysisResult gradiRun(std::string_view name) {
    return runAnalysis(Config{}, nullptr, AnalysisRequest{.Dir = gradiDir(name)});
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

// A discharge letter writes the class of the admission and of the discharge in one line, in a
// colon layout («Classe NYHA: IV all'ingresso, II alla dimissione») or as cells («NYHA
// all'ingresso: IV | alla dimissione: II»): the discharge class is the profile's value, the
// stage, the texts, the estimate's voice, and Q2 (which the admission's class IV would propose)
// is not proposed. Near miss: a later outpatient visit writes class III after the discharge's
// II, and the newest report's III is the class everywhere.
TEST_F(GradiEMomenti, ClassOfOneMomentOfTheStayGivesWayToTheDischarge) {
  struct Case {
    const char* folder;
    const char* valore;
    const char* classe;
    const char* voce;
  } cases[] = {
      {"nyha_colonne_ricovero", "2", "NYHA II", "NYHA_II"},
      {"nyha_ambulatorio_dopo_ricovero", "3", "NYHA III", "NYHA_III"},
  };
  for (const auto& c : cases) {
    FullAnalysis a = QuietAnalysisOf(c.folder);
    ASSERT_TRUE(a.profile) << c.folder;
    std::map<std::string, const engine::ProfiloValore*> values;
    for (const auto& v : a.profile->ValoriLab) values[v.Nome] = &v;
    ASSERT_TRUE(values.count("nyha")) << c.folder;
    EXPECT_EQ(values["nyha"]->Valore, c.valore) << c.folder;
    const engine::ProfiloCondizione* hf = gradiCondition(*a.profile, "scompenso_cardiaco");
    ASSERT_NE(hf, nullptr) << c.folder;
    EXPECT_EQ(hf->Modifiers.Stadio, c.classe) << c.folder;
    for (const std::string* t : {&a.texts.Diagnosi, &a.texts.Decorso}) {
      EXPECT_TRUE(text::Contains(*t, c.classe)) << c.folder << ": " << *t;
      EXPECT_FALSE(text::Contains(*t, "NYHA IV")) << c.folder << ": " << *t;
    }
    const engine::InpsPctResult voice = engine::LookupInpsPctWithProfile(*a.profile, *hf);
    EXPECT_TRUE(text::Contains(voice.Motivo, c.voce)) << c.folder << ": " << voice.Motivo;
    const AnalysisResult r = gradiRun(c.folder);
    for (const auto& q : r.Quesiti) {
      EXPECT_FALSE(text::Contains(q.Motivazione, "NYHA IV")) << c.folder << " " << q.Codice << ": " << q.Motivazione;
      if (q.Codice == "Q2") EXPECT_FALSE(q.Suggerito) << c.folder << ": " << q.Motivazione;
    }
  }
}

// A grade the reports write wins over the one derived from the values: «BPCO GOLD 3» beside a
// FEV1 of 58% (which alone reads GOLD 2) keeps GOLD 3 in the score and the texts, «classe NYHA
// II-III» stays the range, and «MMSE attuale 13/30» is the score now. Near-misses: a FEV1 of 45%
// with no grade written still gives its own GOLD 3, and the earlier «(MMSE 2023: 20/30)» is read
// nowhere as the current score.
TEST_F(GradiEMomenti, WrittenGradeWinsOverTheValues) {
  struct Case {
    const char* folder;
    std::map<std::string, std::string> stadi;   // score -> stage
    std::map<std::string, std::string> valori;  // value -> as retained
    std::vector<std::string> neiTesti, maiNeiTesti;
  } cases[] = {
      {"gradi_scritti_gold_nyha",
       {{"GOLD", "GOLD 3"}, {"NYHA", "Classe II-III"}},
       {{"FEV1", "58"}},
       {"GOLD 3", "NYHA II-III"},
       {"GOLD 2"}},
      {"gradi_gold_dai_valori", {{"GOLD", "GOLD 3"}}, {{"FEV1", "45"}}, {}, {"GOLD 2"}},
      {"gradi_scritti_mmse_attuale", {}, {{"mmse", "13"}}, {"MMSE 13"}, {"MMSE 20", "MMSE 2023"}},
  };
  for (const auto& c : cases) {
    FullAnalysis a = QuietAnalysisOf(c.folder);
    ASSERT_TRUE(a.profile) << c.folder;
    for (const auto& [nome, stadio] : c.stadi) {
      auto it = a.profile->ScoreClinici.find(nome);
      ASSERT_TRUE(it != a.profile->ScoreClinici.end()) << c.folder << " " << nome;
      EXPECT_EQ(it->second.Stadio, stadio) << c.folder << " " << nome;
    }
    std::map<std::string, std::string> valori;
    for (const auto& v : a.profile->ValoriLab) valori[v.Nome] = v.Valore;
    for (const auto& [nome, valore] : c.valori) EXPECT_EQ(valori[nome], valore) << c.folder << " " << nome;
    const std::string all = gradiTexts(a);
    for (const auto& atteso : c.neiTesti) EXPECT_TRUE(text::Contains(all, atteso)) << c.folder << ": " << all;
    for (const auto& vietato : c.maiNeiTesti) EXPECT_FALSE(text::Contains(all, vietato)) << c.folder << ": " << all;
  }
}

}  // namespace
}  // namespace breluna::analysis
