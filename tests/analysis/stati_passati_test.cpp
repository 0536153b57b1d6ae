// A state the reports tell as over is not the patient's now. A mood episode that a discharge
// closes «in compenso», or that a newer visit places in a past year while the mood is even now,
// names no phase of the disorder and gives no psychosis of its own; a depression graded severe
// by an admission that a newer visit calls in remission is no severe depression today. Near
// misses in similar words: an episode the newest visit writes «in corso», a phase written
// «attualmente», a severe episode the newest visit writes as the present one. A seizure
// frequency is the newest visit's own, never an old figure it only recalls; a stage written per
// motor state or as a range is the worse state's or the whole range, never its lower end.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/text.h"
#include "common/timeutil.h"
#include "compose/composer.h"
#include "engine/inps/invalidita_stima.h"
#include "engine/inps/quesiti.h"
#include "quiet_folder.h"

namespace breluna::analysis {
namespace {

struct StatoOdierno {
  std::vector<std::string> nomi;  // the profile's condition names
  std::string diagnosi, decorso;  // lower case
  std::string voci;               // the counted items of the estimate: "label pct; ", lower case
  double pct = 0;
  bool q2 = false;
};

class StatiPassati : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { pronto_ = StartQuietly(); }
  void SetUp() override { ASSERT_TRUE(pronto_); }

  static const StatoOdierno& Of(const std::string& folder) {
    static std::map<std::string, StatoOdierno> letti;
    if (auto it = letti.find(folder); it != letti.end()) return it->second;
    auto got = QuietProfileOf("stati_passati/" + folder, StepsAt(*MakeDate(2026, 6, 30)));
    EXPECT_TRUE(got.has_value()) << folder;
    StatoOdierno s;
    if (got) {
      const engine::ClinicalProfile& p = got->profile;
      for (const auto& c : p.Condizioni) s.nomi.push_back(c.Nome);
      s.diagnosi = text::ToLower(compose::ComposeDiagnosiRaggruppata(p));
      s.decorso = text::ToLower(compose::ComposeDecorsoV2(p).value_or(""));
      const auto stima = engine::BuildInvaliditaStima(p);
      s.pct = stima.ITPct;
      for (const auto& m : stima.Minorazioni) s.voci += text::ToLower(m.Label) + " " + std::to_string(static_cast<int>(m.IPPct)) + "; ";
      engine::QuesitiInput in;
      for (const auto& c : p.Condizioni) in.Codici.push_back(c.CodiceICD9);
      in.Referti = p.Referti;
      in.Condizioni = p.Condizioni;
      in.ValoriLab = p.ValoriLab;
      s.q2 = engine::CheckQuesiti(in)[1].Suggerito;
    }
    return letti.emplace(folder, std::move(s)).first->second;
  }
  static bool Has(const StatoOdierno& s, const std::string& nome) {
    return std::ranges::find(s.nomi, nome) != s.nomi.end();
  }
  static inline bool pronto_ = false;
};

// A manic episode with psychotic features, closed by a discharge «in compenso» and placed in 2023
// by a newer visit that finds the patient euthymic: the disorder stays, with its type and no
// phase, and the psychotic features are no psychosis of today in any text or in the estimate.
TEST_F(StatiPassati, AManicEpisodeThatIsOverNamesNoPhaseNorPsychosis) {
  const auto& s = Of("umore_episodio_concluso");
  EXPECT_TRUE(Has(s, "disturbo_bipolare"));
  EXPECT_FALSE(Has(s, "psicosi"));
  EXPECT_TRUE(text::Contains(s.diagnosi, "disturbo bipolare di tipo i")) << s.diagnosi;
  for (const std::string& t : {s.diagnosi, s.decorso, s.voci}) {
    EXPECT_FALSE(text::Contains(t, "maniacal")) << t;
    EXPECT_FALSE(text::Contains(t, "psicosi")) << t;
  }
  EXPECT_FALSE(s.q2);
}

// The phase the newest report writes as the present one is the patient's, whatever an older
// report closed: a manic episode «in corso» after a euthymic visit, a depressive phase written
// «attualmente» after a hypomanic episode the discharge closed.
TEST_F(StatiPassati, ThePhaseTheNewestReportWritesAsPresentStays) {
  const struct {
    const char* folder;
    const char* fase;   // the phase the diagnosis and the course keep
    const char* altra;  // the phase that is over
  } cases[] = {
      {"umore_episodio_in_corso", "episodio maniacale", "episodio depressivo"},
      {"umore_fase_depressiva_attuale", "episodio depressivo", "ipomaniacal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const auto& s = Of(c.folder);
    EXPECT_TRUE(text::Contains(s.diagnosi, c.fase)) << s.diagnosi;
    EXPECT_TRUE(text::Contains(s.decorso, c.fase)) << s.decorso;
    EXPECT_TRUE(text::Contains(s.voci, c.fase)) << s.voci;
    EXPECT_FALSE(text::Contains(s.diagnosi, c.altra)) << s.diagnosi;
  }
}

// A recurrent depression graded severe by a 2021 admission (suicidal thoughts, «episodio attuale
// grave») that the newest visit finds in remission is not graded severe now: neither the
// estimate's severe voice nor a severe picture in the course. Near miss: a newest visit that
// writes the severe episode as the present one after an older remission keeps both.
TEST_F(StatiPassati, ASevereDepressiveEpisodeThatIsOverGradesNothingNow) {
  const auto& superata = Of("depressione_grave_superata");
  EXPECT_TRUE(Has(superata, "depressione_maggiore"));
  EXPECT_FALSE(text::Contains(superata.decorso, "severo")) << superata.decorso;
  EXPECT_FALSE(text::Contains(superata.voci, " 71;")) << superata.voci;
  EXPECT_LT(superata.pct, 71.0);

  const auto& inAtto = Of("depressione_grave_in_atto");
  EXPECT_TRUE(text::Contains(inAtto.decorso, "severo")) << inAtto.decorso;
  EXPECT_GE(inAtto.pct, 71.0);
}

// A seizure frequency a newer visit replaces is no longer the patient's: 3-4 focal seizures a
// month in 2022, one every three months in 2025, read as the yearly voice. Near miss in similar
// words: a newer visit that only recalls the old monthly figure («In passato 3-4 crisi al mese,
// prima dell'introduzione …») and writes no new one changes nothing, so the older visit's one
// seizure every four months stands; neither course nor estimate turns it monthly.
TEST_F(StatiPassati, ASeizureFrequencyIsTheNewestOneNotAQuotedOldOne) {
  for (const char* folder : {"crisi_diradate", "crisi_ricordate_dal_passato"}) {
    SCOPED_TRACE(folder);
    const auto& s = Of(folder);
    EXPECT_TRUE(Has(s, "epilessia"));
    EXPECT_TRUE(text::Contains(s.voci, "epilessia")) << s.voci;
    EXPECT_FALSE(text::Contains(s.decorso, "mensil")) << s.decorso;
    // The decree's voice of localised seizures a year (10%), not the monthly one (41%).
    EXPECT_TRUE(text::Contains(s.voci, " 10;")) << s.voci;
    EXPECT_FALSE(text::Contains(s.voci, " 41;")) << s.voci;
  }
}

// A Parkinson stage written per motor state takes the OFF state's, the worse one the text names
// («H&Y 3-4 in fase ON, 4 in fase OFF» is stage 4, a severe picture); a stage written as a range
// keeps the range in every text («Hoehn e Yahr 2-3»), never its lower end. Near miss: «stadio
// Hoehn-Yahr 3 (precedente 2)» is stage 3, the earlier stage in brackets is no part of it.
TEST_F(StatiPassati, AParkinsonStageIsTheWorseStateOrTheWholeRange) {
  const struct {
    const char* folder;
    const char* stadio;  // what the diagnosis and the course write
    const char* non;     // what they must not write
    bool severo;
  } cases[] = {
      {"parkinson_on_off", "hoehn-yahr 4", "hoehn-yahr 3", true},
      {"parkinson_stadio_a_cavallo", "hoehn-yahr 2-3", "hoehn-yahr 2.", false},
      {"parkinson_stadio_precedente", "hoehn-yahr 3.", "hoehn-yahr 2", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const auto& s = Of(c.folder);
    EXPECT_TRUE(text::Contains(s.diagnosi, c.stadio)) << s.diagnosi;
    EXPECT_FALSE(text::Contains(s.diagnosi, c.non)) << s.diagnosi;
    EXPECT_FALSE(text::Contains(s.decorso, c.non)) << s.decorso;
    EXPECT_EQ(text::Contains(s.decorso, "quadro clinico severo"), c.severo) << s.decorso;
    // No fall is written: no question of a stage with falls.
    EXPECT_FALSE(s.q2);
  }
}

}  // namespace
}  // namespace breluna::analysis
