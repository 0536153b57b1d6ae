// What the reports write as over or incidental is history, not a condition now: the items of a
// GP's list of problems over, a fracture only called consolidated, a minor injury told inside a
// count of falls, a trouble written only as the reason a drug was stopped. None reaches the
// diagnosis, the course or the estimate. Near misses in similar words: a recurring thrombosis
// under anticoagulant, a fracture healed in a bad position with a limitation, a head injury with
// a subdural haematoma, a slow heart that took a pacemaker.
// One reactive mood disorder written with three names across reports is one diagnosis and one
// item of the estimate; a major depression beside a panic disorder stays two. A hemiplegia
// written on admission that the discharge calls a hemiparesis is the paresis, and a class NYHA IV
// on admission that is III at discharge is III; a plegia still written at discharge stays.
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/text.h"
#include "common/timeutil.h"
#include "compose/composer.h"
#include "engine/inps/invalidita_stima.h"
#include "quiet_folder.h"

namespace breluna::analysis {
namespace {

struct StatoLetto {
  std::set<std::string> condizioni;  // the profile's condition names
  std::string diagnosi, decorso, stimate;  // lower case; stimate: the admitted items' labels
  std::vector<std::string> voci;            // the admitted items' labels, lower case
};

class StatiDellaStoria : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { avviato_ = StartQuietly(); }
  void SetUp() override { ASSERT_TRUE(avviato_); }

  static const StatoLetto& Of(const std::string& folder) {
    static std::map<std::string, StatoLetto> letti;
    if (auto it = letti.find(folder); it != letti.end()) return it->second;
    auto got = QuietProfileOf("stati_della_storia/" + folder, StepsAt(*MakeDate(2026, 12, 1)));
    EXPECT_TRUE(got.has_value()) << folder;
    StatoLetto l;
    if (got) {
      const engine::ClinicalProfile& p = got->profile;
      for (const auto& c : p.Condizioni) l.condizioni.insert(c.Nome);
      l.diagnosi = text::ToLower(compose::ComposeDiagnosiRaggruppata(p));
      l.decorso = text::ToLower(compose::ComposeDecorsoV2(p).value_or(""));
      for (const auto& m : engine::BuildInvaliditaStima(p).Minorazioni) {
        l.voci.push_back(text::ToLower(m.Label));
        l.stimate += l.voci.back() + "; ";
      }
    }
    return letti.emplace(folder, std::move(l)).first->second;
  }
  static inline bool avviato_ = false;
};

TEST_F(StatiDellaStoria, WhatIsOverIsNoConditionNow) {
  struct Case {
    const char* folder;
    std::vector<std::string> restano;  // condition names that stay
    std::vector<std::string> escono;   // condition names that must not be there
    std::vector<std::string> parole;   // words no diagnosis, course or estimate may hold
  } cases[] = {
      // The embolism and the hip fracture under «PROBLEMI RISOLTI», the embolism again told
      // «risolta» with its anticoagulant stopped, the wrist fracture only «consolidata».
      {"risolti",
       {"ipertensione", "diabete_tipo2"},
       {"embolia_polmonare", "frattura_femore", "esiti_frattura"},
       {"embolia", "frattura", "femore"}},
      // Near miss: a recurring thrombosis under apixaban listed among the active problems, and
      // a wrist fracture consolidated in a bad position with a limitation, stay.
      {"in_corso", {"ipertensione", "esiti_frattura"}, {}, {}},
      // A minor head injury in one of three falls is an aside of the history.
      {"cadute_contate", {"ipertensione"}, {"trauma_cranico"}, {"trauma cranico"}},
      // Near miss: a concussive head injury with a subdural haematoma stays.
      {"trauma_con_ematoma", {"trauma_cranico", "commozione_cerebrale"}, {}, {}},
      // The slow heart that stopped donepezil and the low sodium that changed the
      // antidepressant are past side effects.
      {"farmaco_sospeso", {"alzheimer"}, {"bradicardia", "iponatriemia"}, {"bradicardia", "iponatriemia"}},
      // Near miss: a symptomatic sinus bradycardia that took a pacemaker stays.
      {"bradicardia_con_stimolatore", {"bradicardia"}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const StatoLetto& l = Of(c.folder);
    for (const auto& n : c.restano) EXPECT_TRUE(l.condizioni.contains(n)) << n;
    for (const auto& n : c.escono) EXPECT_FALSE(l.condizioni.contains(n)) << n;
    for (const auto& w : c.parole) {
      EXPECT_FALSE(text::Contains(l.diagnosi, w)) << w << " in " << l.diagnosi;
      EXPECT_FALSE(text::Contains(l.decorso, w)) << w << " in " << l.decorso;
      EXPECT_FALSE(text::Contains(l.stimate, w)) << w << " in " << l.stimate;
    }
  }
  // The near misses stay in the certificate's words too.
  EXPECT_TRUE(text::Contains(Of("in_corso").diagnosi, "trombosi venosa profonda"));
  EXPECT_TRUE(text::Contains(Of("in_corso").diagnosi, "frattura del polso sinistro"));
  EXPECT_TRUE(text::Contains(Of("trauma_con_ematoma").diagnosi, "traumatismo intracranico"));
}

TEST_F(StatiDellaStoria, OneMoodDisorderUnderManyNamesIsCountedOnce) {
  const auto psichiche = [](const StatoLetto& l) {
    int n = 0;
    for (const auto& v : l.voci)
      if (text::Contains(v, "adattamento") || text::Contains(v, "depress") || text::Contains(v, "ansios") ||
          text::Contains(v, "panico"))
        ++n;
    return n;
  };
  const StatoLetto& tre = Of("umore_tre_nomi");
  EXPECT_FALSE(tre.condizioni.contains("disturbo_adattamento"));
  EXPECT_EQ(psichiche(tre), 1) << tre.stimate;
  size_t nomi = 0;
  for (size_t at = tre.diagnosi.find("adattamento"); at != std::string::npos; at = tre.diagnosi.find("adattamento", at + 1))
    ++nomi;
  EXPECT_EQ(nomi, 1u) << tre.diagnosi;
  // Near miss: two distinct disorders stay two.
  const StatoLetto& due = Of("umore_due_disturbi");
  EXPECT_TRUE(due.condizioni.contains("depressione_maggiore"));
  EXPECT_TRUE(due.condizioni.contains("disturbo_panico"));
  EXPECT_EQ(psichiche(due), 2) << due.stimate;
}

TEST_F(StatiDellaStoria, TheDeficitAtDischargeIsTheCurrentOne) {
  struct Case {
    const char* folder;
    const char* scritto;  // the deficit the diagnosis and the course name
    const char* escluso;  // a deficit neither may name
  } cases[] = {
      {"ingresso_plegia_uscita_paresi", "emiparesi sinistra", "emiplegia"},
      // Near miss: a plegia still written at discharge stays.
      {"plegia_anche_alla_dimissione", "emiplegia sinistra", "emiparesi"},
      // The heart-failure class on admission is where the episode started: the class at
      // discharge is the current one, never a range of the two.
      {"nyha_ingresso_e_dimissione", "nyha iii", "nyha iv"},
      {"nyha_ingresso_e_dimissione", "nyha iii", "iii-iv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const StatoLetto& l = Of(c.folder);
    EXPECT_TRUE(text::Contains(l.diagnosi, c.scritto)) << l.diagnosi;
    EXPECT_TRUE(text::Contains(l.decorso, c.scritto)) << l.decorso;
    EXPECT_FALSE(text::Contains(l.diagnosi, c.escluso)) << l.diagnosi;
    EXPECT_FALSE(text::Contains(l.decorso, c.escluso)) << l.decorso;
  }
}

}  // namespace
}  // namespace breluna::analysis
