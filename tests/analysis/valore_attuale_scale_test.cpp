// A scale's value now, as the reports write it beside other values of the same scale: the
// discharge's beside the admission's in the sentences of a letter, the newest column of a table
// dated by years, and the state or phase written with the value. The profile, the certificate
// texts, the questions, the alerts and the estimate all read the same value.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/analyze_full.h"
#include "analysis/run_analysis.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "engine/inps/inps_pct_lookup.h"
#include "engine/model/profilo_clinico.h"
#include "engine/scores/clinical_alerts.h"
#include "quiet_folder.h"
#include "testutil.h"

namespace breluna::analysis {
namespace {

// What one folder gives the physician: the profile's values by name, the texts, the questions,
// the alerts and the estimate's voices.
struct ScalaOggiOutcome {
  std::map<std::string, std::string> valori;
  std::map<std::string, Time> date;
  std::map<std::string, std::string> stadi;  // condition name -> its stage
  std::string testi;                          // anamnesi, diagnosi, decorso, obiettivita
  std::string diagnosi;
  std::string q2;
  bool q2Suggerito = false;
  std::string avvisi;
  std::string stima;  // each voice's condition and reason
};

class ScalaValoreAttuale : public QuietFolderTest {
 protected:
  static const ScalaOggiOutcome& Of(const std::string& folder) {
    static std::map<std::string, ScalaOggiOutcome> cache;
    if (auto it = cache.find(folder); it != cache.end()) return it->second;
    ScalaOggiOutcome o;
    FullAnalysis a = QuietAnalysisOf(folder, StepsAt(*MakeDate(2026, 12, 10)));
    EXPECT_TRUE(a.profile) << folder;
    if (a.profile) {
      const engine::ClinicalProfile& p = *a.profile;
      for (const auto& v : p.ValoriLab) {
        o.valori[v.Nome] = v.Valore;
        o.date[v.Nome] = v.Data;
      }
      for (const auto& c : p.Condizioni) {
        o.stadi[c.Nome] = c.Modifiers.Stadio;
        const engine::InpsPctResult r = engine::LookupInpsPctWithProfile(p, c);
        o.stima += c.Nome + ": " + r.Motivo + "\n";
      }
      for (const auto& al : engine::GeneraClinicalAlerts(p)) o.avvisi += al.Message + "\n";
    }
    o.testi = a.texts.Anamnesi + "\n" + a.texts.Diagnosi + "\n" + a.texts.Decorso + "\n" + a.texts.Obiettivita;
    o.diagnosi = a.texts.Diagnosi;
    const AnalysisResult r = runAnalysis(
        Config{}, nullptr, AnalysisRequest{.Dir = testutil::SourceDir() + "/tests/analysis/data/" + folder});
    for (const auto& q : r.Quesiti)
      if (q.Codice == "Q2") {
        o.q2 = q.Motivazione;
        o.q2Suggerito = q.Suggerito;
      }
    return cache.emplace(folder, std::move(o)).first->second;
  }
};

// A stroke letter writes each scale twice in its sentences: «la scala di Rankin modificata era 5»
// on arrival and «mRS 3» at the leave, «Barthel d'entrata 15» and «in uscita 50/100», «NIHSS 16
// all'arrivo, 7 al termine della degenza». The discharge value is the profile's, the texts', and
// neither Q2 nor an alert is raised on the arrival's figures. Near misses: a letter that writes
// «NIHSS 9» once keeps 9, and an older letter's admission values give way to a newer visit's.
TEST_F(ScalaValoreAttuale, TheEndOfTheStayGradesNotTheArrival) {
  struct Case {
    const char* folder;
    std::map<std::string, std::string> valori;
    std::vector<const char*> scritti, nonScritti;
  } cases[] = {
      {"ictus_valori_di_arrivo_e_congedo",
       {{"rankin", "3"}, {"barthel", "50"}},
       {"NIHSS 7", "mRS 3", "Barthel 50"},
       {"NIHSS 16", "mRS 5", "Rankin 5", "Barthel 15"}},
      {"ictus_nihss_solo_in_lettera", {}, {"NIHSS 9"}, {}},
      {"ictus_ingresso_vecchio_visita_nuova",
       {{"rankin", "3"}, {"barthel", "75"}},
       {"mRS 3", "Barthel 75"},
       {"mRS 5", "Rankin 5", "Barthel 20"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const ScalaOggiOutcome& o = Of(c.folder);
    for (const auto& [nome, valore] : c.valori) {
      ASSERT_TRUE(o.valori.contains(nome)) << nome;
      EXPECT_EQ(o.valori.at(nome), valore) << nome;
    }
    for (const char* w : c.scritti) EXPECT_TRUE(text::Contains(o.testi, w)) << w << "\n" << o.testi;
    for (const char* w : c.nonScritti) {
      EXPECT_FALSE(text::Contains(o.testi, w)) << w << "\n" << o.testi;
      EXPECT_FALSE(text::Contains(o.avvisi, w)) << w << "\n" << o.avvisi;
      EXPECT_FALSE(text::Contains(o.q2, w)) << w << "\n" << o.q2;
    }
    EXPECT_FALSE(o.q2Suggerito) << o.q2;
  }
}

// A table whose columns are years («Scala | 2023 | 2026», or the same in runs of blanks under
// «03/2022  10/2026»): every row gives its newest column, the MMSE, the Barthel and the Tinetti
// alike, and a row whose newest cell is empty («GDS-15 | 7/15 | ») keeps its older figure with the
// older column's date; the scale's own «15» is no figure of it. Q2 is proposed on today's Barthel,
// never on the old one. A long table reads its dates above every row. Near miss: columns of the
// two sides («destra  sinistra») are no time series, and the single column below keeps its value.
TEST_F(ScalaValoreAttuale, EveryRowOfATableOfYearsGivesItsNewestColumn) {
  struct Case {
    const char* folder;
    std::map<std::string, std::string> valori;
    std::vector<const char*> scritti, nonScritti;
  } cases[] = {
      {"scale_per_anno_in_tabella",
       {{"mmse", "12"}, {"barthel", "35"}, {"tinetti", "11"}, {"gds", "7"}},
       {"MMSE 12", "Barthel 35", "Tinetti 11"},
       {"MMSE 21", "Barthel 80", "Tinetti 21", "GDS-15 15"}},
      {"scale_per_anno_spazi", {{"mmse", "15"}}, {"MMSE 15", "ADL 2/6", "CDR 2"}, {"MMSE 22", "ADL 5/6", "CDR 1"}},
      {"scale_lato_destro_sinistro", {{"barthel", "55"}, {"tinetti", "16"}}, {"Barthel 55", "Tinetti 16"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const ScalaOggiOutcome& o = Of(c.folder);
    for (const auto& [nome, valore] : c.valori) {
      ASSERT_TRUE(o.valori.contains(nome)) << nome;
      EXPECT_EQ(o.valori.at(nome), valore) << nome;
    }
    for (const char* w : c.scritti) EXPECT_TRUE(text::Contains(o.testi, w)) << w << "\n" << o.testi;
    for (const char* w : c.nonScritti) {
      EXPECT_FALSE(text::Contains(o.testi, w)) << w << "\n" << o.testi;
      EXPECT_FALSE(text::Contains(o.q2, w)) << w << "\n" << o.q2;
    }
  }
  const ScalaOggiOutcome& anni = Of("scale_per_anno_in_tabella");
  ASSERT_TRUE(anni.date.contains("gds"));
  EXPECT_EQ(ToLocal(anni.date.at("gds")).year, 2023);
  ASSERT_TRUE(anni.date.contains("barthel"));
  EXPECT_EQ(ToLocal(anni.date.at("barthel")).year, 2026);
  EXPECT_TRUE(anni.q2Suggerito);
  EXPECT_TRUE(text::Contains(anni.q2, "Barthel 35")) << anni.q2;
}

// The state or phase written with a value stays with it: «Hoehn e Yahr 2,5 nei periodi ON, 4 nei
// periodi OFF» is the OFF stage that grades, written «4 in OFF» with the ON stage beside it, and
// the estimate grades by the OFF stage; «EDSS 6,5 in corso di riacutizzazione» keeps its phase;
// «NYHA II/III» keeps both classes. Near miss: «H&Y 3» with no state stays plain.
TEST_F(ScalaValoreAttuale, TheStateWrittenWithAValueStaysWithIt) {
  struct Case {
    const char* folder;
    const char* cond;
    std::vector<const char*> stadio, nonScritti;
  } cases[] = {
      {"parkinson_stadio_per_fase", "parkinson", {"4 in OFF", "2,5 in ON"}, {"Hoehn-Yahr 2,5 ", "Hoehn-Yahr 4,"}},
      {"sclerosi_edss_in_ricaduta", "sclerosi_multipla", {"EDSS 6,5 in corso di riacutizzazione"}, {}},
      {"scompenso_nyha_tra_due_classi", "scompenso_cardiaco", {"NYHA II/III"}, {"NYHA II,", "NYHA III"}},
      {"parkinson_stadio_semplice", "parkinson", {"Hoehn-Yahr 3"}, {"OFF", "in ON"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const ScalaOggiOutcome& o = Of(c.folder);
    ASSERT_TRUE(o.stadi.contains(c.cond)) << c.cond;
    for (const char* w : c.stadio) {
      EXPECT_TRUE(text::Contains(o.stadi.at(c.cond), w)) << w << " in " << o.stadi.at(c.cond);
      EXPECT_TRUE(text::Contains(o.diagnosi, w)) << w << "\n" << o.diagnosi;
    }
    for (const char* w : c.nonScritti) EXPECT_FALSE(text::Contains(o.diagnosi, w)) << w << "\n" << o.diagnosi;
  }
  EXPECT_TRUE(text::Contains(Of("parkinson_stadio_per_fase").stima, "parkinson: DM 1992 cod 7346")) << Of("parkinson_stadio_per_fase").stima;
}

}  // namespace
}  // namespace breluna::analysis
