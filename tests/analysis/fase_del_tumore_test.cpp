// A tumour's phase as the reports of a folder give it, read once for every text, the estimate, the
// prognosis and the questions. A lymphoma whose remission a follow-up section writes far from its
// name (another paragraph, a later report) is history: no item under way, no neoplasia question,
// no reserved prognosis for it, never «in trattamento». Near misses in similar words: a relapse
// a newer report writes after the remission, and a partial remission under chemotherapy, are
// disease under way.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/text.h"
#include "common/timeutil.h"
#include "compose/composer.h"
#include "engine/inps/invalidita_stima.h"
#include "engine/inps/quesiti.h"
#include "engine/knowledge/oncologic_conditions.h"
#include "engine/sections/prognosi.h"
#include "quiet_folder.h"

namespace breluna::analysis {
namespace {

struct FaseLetta {
  std::string anamnesi, diagnosi, decorso, prognosi;  // lower case
  std::string contate;  // the estimate's items with a percentage: "label pct; ", lower case
  std::string tumori;   // the estimate's tumour items: "condition pct; "
  bool q1 = false, q2 = false;
};

class FaseDelTumore : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { avviato_ = StartQuietly(); }
  void SetUp() override { ASSERT_TRUE(avviato_); }

  static const FaseLetta& Of(const std::string& folder) {
    static std::map<std::string, FaseLetta> letti;
    if (auto it = letti.find(folder); it != letti.end()) return it->second;
    auto got = QuietProfileOf(folder.contains('/') ? folder : "fase_del_tumore/" + folder, StepsAt(*MakeDate(2026, 6, 30)));
    EXPECT_TRUE(got.has_value()) << folder;
    FaseLetta l;
    if (got) {
      const engine::ClinicalProfile& p = got->profile;
      l.anamnesi = text::ToLower(compose::ComposeAnamnesiV2(p).value_or(""));
      l.diagnosi = text::ToLower(compose::ComposeDiagnosiRaggruppata(p));
      l.decorso = text::ToLower(compose::ComposeDecorsoV2(p).value_or(""));
      l.prognosi = text::ToLower(engine::BuildPrognosiText(p));
      for (const auto& m : engine::BuildInvaliditaStima(p).Minorazioni)
        if (m.IPPct > 0) {
          l.contate += text::ToLower(m.Label) + " " + std::to_string(static_cast<int>(m.IPPct)) + "; ";
          if (engine::isOncologicCondName(m.CondNome))
            l.tumori += m.CondNome + " " + std::to_string(static_cast<int>(m.IPPct)) + "; ";
        }
      const engine::QuesitiInput in = QuesitiOf(p);
      const auto q = engine::CheckQuesiti(in);
      l.q1 = q[0].Suggerito;
      l.q2 = q[1].Suggerito;
    }
    return letti.emplace(folder, std::move(l)).first->second;
  }
  static inline bool avviato_ = false;
};

// The remission written far from the tumour's name closes the tumour for every reader; a relapse
// or a partial remission keeps it under way for every reader.
TEST_F(FaseDelTumore, OnePhaseForTextsEstimateAndQuestions) {
  struct Case {
    const char* folder;
    bool underWay;
  } cases[] = {
      // Diagnosed in 2020; the 2025 follow-up section writes «in remissione completa dal 2021».
      {"linfoma_remissione_lontana", false},
      // Diagnosed in 2023 and named in the newer report's heading; the remission stands in its
      // «Follow-up:» section, three paragraphs below.
      {"linfoma_remissione_recente", false},
      // Near miss: the remission of 2023 followed by a relapse biopsied in 2026, on chemotherapy.
      {"linfoma_ripresa_dopo_remissione", true},
      // Near miss: «remissione parziale» after four cycles, the chemotherapy going on.
      {"linfoma_remissione_parziale", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const FaseLetta& l = Of(c.folder);
    ASSERT_FALSE(l.diagnosi.empty());
    const bool lymphomaCounted = text::Contains(l.contate, "linfoma") || text::Contains(l.contate, "linfatici") ||
                                 text::Contains(l.contate, "hodgkin");
    EXPECT_EQ(lymphomaCounted, c.underWay) << l.contate;
    EXPECT_EQ(l.q1, c.underWay);
    EXPECT_EQ(l.q2, c.underWay);
    // The prognosis rests on the lymphoma only while it is under way.
    EXPECT_EQ(text::Contains(l.prognosi, "linfoma"), c.underWay) << l.prognosi;
    EXPECT_EQ(text::Contains(l.decorso, "in trattamento con chemioterapia"), c.underWay) << l.decorso;
    EXPECT_EQ(text::Contains(l.diagnosi, "patologie con rilevanza invalidante: linfoma"), c.underWay) << l.diagnosi;
    if (!c.underWay) {
      EXPECT_FALSE(text::Contains(l.decorso, "riservata in relazione")) << l.decorso;
      // One entry for the one tumour: its history names the lymphoma the reports name, not a
      // liver or a spleen the examination found normal, nor the group a history code words.
      EXPECT_TRUE(text::Contains(l.diagnosi, "malattia di hodgkin") || text::Contains(l.diagnosi, "linfoma"))
          << l.diagnosi;
      EXPECT_FALSE(text::Contains(l.diagnosi, "altri tumori")) << l.diagnosi;
      EXPECT_FALSE(text::Contains(l.diagnosi, "gastrointestinale")) << l.diagnosi;
      EXPECT_FALSE(text::Contains(l.diagnosi, "anamnesi personale di tumore maligno")) << l.diagnosi;
    } else {
      // The relapse takes the remission's history entry with it.
      EXPECT_FALSE(text::Contains(l.diagnosi, "in remissione")) << l.diagnosi;
    }
  }
}

// A solid tumour whose course the reports close (chemotherapy «completata» or «terminata», «ultimo
// ciclo nel …», then «libera da malattia», «NED», negative controls) is history for every reader
// until a newer report opens it again. Near misses in the same words: a cycle still in progress,
// a hormone therapy that goes on after the chemotherapy, a relapse after the disease-free visit.
TEST_F(FaseDelTumore, TreatmentOverIsHistoryUntilANewerReportSaysOtherwise) {
  struct Case {
    const char* folder;
    bool underWay;
  } cases[] = {
      {"mammella_adiuvante_completata", false},
      {"colon_terminata_ned", false},
      {"mammella_ciclo_in_corso", true},
      {"mammella_letrozolo_prosegue", true},
      {"colon_ripresa_dopo_ned", true},
      // The last cycle dated years before, the regional nodes staged at the operation, then «libera
      // da malattia (NED) a 37 mesi dall'intervento»; near miss: a local relapse under
      // radiochemotherapy, the same words bounding only the distant sites («… a distanza»).
      {"retto_libera_da_anni", false},
      {"retto_recidiva_locale", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const FaseLetta& l = Of(c.folder);
    ASSERT_FALSE(l.diagnosi.empty());
    EXPECT_EQ(!l.tumori.empty(), c.underWay) << l.tumori;
    EXPECT_EQ(l.q1, c.underWay);
    // The prognosis rests on the tumour only while it is under way.
    const bool prognosisOnTheTumour = text::Contains(l.prognosi, "neoplas") || text::Contains(l.prognosi, "oncolog") ||
                                      text::Contains(l.prognosi, "tumore");
    EXPECT_EQ(prognosisOnTheTumour, c.underWay) << l.prognosi;
    if (!c.underWay)
      for (const std::string* t : {&l.anamnesi, &l.decorso})
        for (const char* going : {"in terapia chemioterapi", "in trattamento con chemioterapia", "chemioterapia in corso",
                                  "in trattamento oncologico"})
          EXPECT_FALSE(text::Contains(*t, going)) << *t;
  }
}

// A stage IV, an M1 or «con metastasi …» written for the patient's own tumour gives the metastatic
// voice, and the secondary sites stand once on the tumour's own line: never a comorbidity of it,
// never a marrow the reports do not write. Near misses: «M0», «stadio II», «escluse metastasi»,
// «nessuna localizzazione secondaria» keep a tumour under way without spread.
TEST_F(FaseDelTumore, SpreadWrittenForThePatientsTumourIsMetastatic) {
  struct Case {
    const char* folder;
    bool spread;
  } cases[] = {
      {"stadio_del_tumore/mammella_stadio_iv", true},
      {"stadio_del_tumore/polmone_con_metastasi_ossee", true},
      // «cT2 cN1 M1, stadio IV» with no site written.
      {"stadio_del_tumore/mammella_m1_senza_sedi", true},
      // The stage written on the metastases' line; the breast cancer healed beside it is history,
      // no second primary that could own them.
      {"tumori_di_due_organi/polmone_metastatico_mammella_guarita", true},
      {"stadio_del_tumore/mammella_stadio_ii_escluse", false},
      {"stadio_del_tumore/colon_m0_nessuna_secondaria", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const FaseLetta& l = Of(c.folder);
    ASSERT_FALSE(l.tumori.empty()) << l.contate;
    EXPECT_TRUE(l.q1);
    EXPECT_EQ(text::Contains(l.tumori, " 100;"), c.spread) << l.tumori;
    for (const std::string* t : {&l.anamnesi, &l.diagnosi, &l.decorso}) {
      EXPECT_FALSE(text::Contains(*t, "midollo")) << *t;
      EXPECT_FALSE(text::Contains(*t, "comorbidità con metastasi")) << *t;
      EXPECT_FALSE(text::Contains(*t, "comorbidita' con metastasi")) << *t;
      if (!c.spread) EXPECT_FALSE(text::Contains(*t, "metasta")) << *t;
    }
  }
}

// A relative's cancer, however fully staged in the family lines, is not the patient's: no tumour,
// no stage, no TNM in any text, the estimate or the questions. Near miss: the patient's own
// tumour written under the brother's metastatic one keeps its organ and stays without spread.
TEST_F(FaseDelTumore, ARelativesCancerGivesThePatientNothing) {
  struct Case {
    const char* folder;
    const char* own;  // the patient's own tumour's organ, "" for none
  } cases[] = {
      {"malattie_dei_parenti/tumori_dei_genitori", ""},
      {"malattie_dei_parenti/tumore_del_fratello_e_proprio", "prostat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const FaseLetta& l = Of(c.folder);
    ASSERT_FALSE(l.diagnosi.empty());
    EXPECT_EQ(l.q1, *c.own != '\0');
    EXPECT_EQ(l.tumori.empty(), *c.own == '\0') << l.tumori;
    EXPECT_FALSE(text::Contains(l.tumori, " 100;")) << l.tumori;
    for (const std::string* t : {&l.anamnesi, &l.diagnosi, &l.decorso}) {
      if (*c.own) EXPECT_TRUE(text::Contains(*t, c.own)) << *t;
      for (const char* relatives : {"mammell", "colon", "ovai", "ovari", "polmon", "cerebral", "metasta", "stadio iv",
                                    "pt3", "n1", "m1"})
        EXPECT_FALSE(text::Contains(*t, relatives)) << relatives << ": " << *t;
    }
  }
}

}  // namespace
}  // namespace breluna::analysis
