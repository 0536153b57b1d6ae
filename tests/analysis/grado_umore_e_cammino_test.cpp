// A mood disorder graded as its reports write the current episode, and a walk as the reports
// write it, on small folders of one patient each: the psychotic features of an episode are that
// episode's, the estimate's voice and the certificate's texts read one grade of the illness now,
// and a patient who walks only with an aid or another's help still walks. Each group has its
// near-miss, where similar words mean what they say and nothing may change.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/text.h"
#include "common/timeutil.h"
#include "engine/inps/invalidita_stima.h"
#include "engine/sections/functional_status.h"
#include "quiet_folder.h"

namespace breluna::analysis {
namespace {

// What one folder gives: the profile's labels and codes, the texts the application writes, the
// functional status, and the estimate's admitted items.
struct UmoreCamminoLetto {
  std::vector<std::string> etichette;  // «Label [code]»
  std::string diagnosi, decorso, anamnesi, statoFunzionale;  // lower case
  std::vector<engine::MinoraIP> voci;
};

class UmoreECammino : public QuietFolderTest {
 protected:
  static const UmoreCamminoLetto& Of(const std::string& folder) {
    static std::map<std::string, UmoreCamminoLetto> cache;
    if (auto it = cache.find(folder); it != cache.end()) return it->second;
    UmoreCamminoLetto l;
    const FullAnalysis full = QuietAnalysisOf(folder, StepsAt(*MakeDate(2026, 6, 15)));
    l.diagnosi = text::ToLower(full.texts.Diagnosi);
    l.decorso = text::ToLower(full.texts.Decorso);
    l.anamnesi = text::ToLower(full.texts.Anamnesi);
    if (full.profile) {
      for (const auto& c : full.profile->Condizioni) l.etichette.push_back(c.Label + " [" + c.CodiceICD9 + "]");
      l.statoFunzionale = text::ToLower(engine::assessFunctionalStatus(*full.profile));
      l.voci = engine::BuildInvaliditaStima(*full.profile).Minorazioni;
    } else {
      ADD_FAILURE() << folder << ": no profile";
    }
    return cache.emplace(folder, std::move(l)).first->second;
  }
};

std::string elencoUmore(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += "\n  " + x;
  return s;
}

std::string vociUmore(const std::vector<engine::MinoraIP>& v) {
  std::string s;
  for (const auto& m : v) s += "\n  " + m.CondNome + " " + std::to_string(m.IPPct) + (m.Fallback ? " (fallback)" : "");
  return s;
}

// The item of one condition the estimate admits, or null.
const engine::MinoraIP* voceDi(const UmoreCamminoLetto& l, std::string_view nome) {
  auto it = std::ranges::find(l.voci, nome, &engine::MinoraIP::CondNome);
  return it == l.voci.end() ? nullptr : &*it;
}

// Psychotic symptoms written with the current episode of a bipolar disorder or of a recurrent
// depression, years after an onset with a major depressive episode, qualify that episode: no
// psychosis of its own, neither a «psicosi di tipo depressivo» nor a 298 code, nor an item of the
// estimate, nor the relational impairment a psychosis would write. A depression whose diagnosis
// is itself psychotic keeps its psychotic features, in its label and in its severe voice.
TEST_F(UmoreECammino, PsychoticFeaturesBelongToTheirEpisode) {
  struct Case {
    const char* folder;
    std::vector<std::string> inEtichette;  // a label holding these words
    double pct;                            // the mood disorder's item; 0: not graded here
    const char* condizione;
  } cases[] = {
      {"grado_psichico/psicotici_nella_fase_mista", {"Disturbo bipolare"}, 0, "disturbo_bipolare"},
      {"grado_psichico/psicotici_nella_recidiva", {"Disturbo depressivo maggiore", "sintomi psicotici"}, 71,
       "depressione_maggiore"},
      {"grado_psichico/depressione_psicotica_scritta", {"Disturbo depressivo maggiore", "sintomi psicotici"}, 71,
       "depressione_maggiore"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const auto& l = Of(c.folder);
    EXPECT_TRUE(std::ranges::any_of(l.etichette, [&](const std::string& e) {
      return std::ranges::all_of(c.inEtichette, [&](const std::string& w) { return text::Contains(e, w); });
    })) << elencoUmore(l.etichette);
    EXPECT_FALSE(std::ranges::any_of(l.etichette, [](const std::string& e) {
      return text::Contains(text::ToLower(e), "psicosi") || text::Contains(e, "[298");
    })) << elencoUmore(l.etichette);
    for (const std::string* t : {&l.diagnosi, &l.decorso, &l.anamnesi})
      EXPECT_FALSE(text::Contains(*t, "psicosi")) << *t;
    EXPECT_FALSE(text::Contains(l.statoFunzionale, "capacità relazionali")) << l.statoFunzionale;
    EXPECT_EQ(voceDi(l, "psicosi"), nullptr) << vociUmore(l.voci);
    const engine::MinoraIP* v = voceDi(l, c.condizione);
    ASSERT_NE(v, nullptr) << vociUmore(l.voci);
    if (c.pct == 0) continue;
    EXPECT_EQ(v->IPPct, c.pct) << vociUmore(l.voci);
    EXPECT_FALSE(v->Fallback) << vociUmore(l.voci);
  }
}

// The grade of the illness now, one for the estimate's voice and the decorso's picture: the
// moderate current episode written in words over a severe one of 2018; the scales of the current
// episode (MADRS 27, PHQ-9 17) read as moderate where no word grades it; a bipolar disorder with a
// compulsory third admission, a suicide attempt and the job lost, graded severe and not left to
// its mildest voice; one admitted now for a mixed episode with psychotic features, its work kept,
// graded medium. Near-miss: a mild episode in partial remission, beside a severe one of
// years ago, stays mild and writes no medium or severe picture.
TEST_F(UmoreECammino, TheCurrentEpisodeGradesTheIllness) {
  struct Case {
    const char* folder;
    const char* condizione;
    double pct;
    std::vector<const char*> nelDecorso, fuoriDalDecorso;
  } cases[] = {
      {"grado_psichico/moderata_ora_grave_anni_fa", "depressione_maggiore", 41, {"media gravita'"}, {"severo"}},
      {"grado_psichico/scale_del_momento", "depressione_maggiore", 41, {"media gravita'"}, {"severo"}},
      {"grado_psichico/bipolare_ricoveri_e_tso", "disturbo_bipolare", 71, {"quadro clinico severo"}, {"media gravita'"}},
      {"grado_psichico/psicotici_nella_fase_mista", "disturbo_bipolare", 36, {"media gravita'"}, {"severo"}},
      {"grado_psichico/lieve_in_parziale_remissione", "depressione_maggiore", 30, {}, {"media gravita'", "severo"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const auto& l = Of(c.folder);
    const engine::MinoraIP* v = voceDi(l, c.condizione);
    ASSERT_NE(v, nullptr) << vociUmore(l.voci);
    EXPECT_EQ(v->IPPct, c.pct) << vociUmore(l.voci);
    EXPECT_FALSE(v->Fallback) << vociUmore(l.voci);
    for (const char* w : c.nelDecorso) EXPECT_TRUE(text::Contains(l.decorso, w)) << w << "\n" << l.decorso;
    for (const char* w : c.fuoriDalDecorso) EXPECT_FALSE(text::Contains(l.decorso, w)) << w << "\n" << l.decorso;
  }
}

// A walk the reports write with an aid and a watcher, two crutches for short stretches, or a
// walker and another person's help, after a free walk denied («non deambula senza ausili»,
// «non e' in grado di deambulare in autonomia», «non deambula autonomamente ma con...»), is a
// patient who walks: the functional status and the decorso keep the aid and the help and never
// say «non deambulante». Near-miss: a patient who does not walk alone and moves in a wheelchair
// does not walk.
TEST_F(UmoreECammino, AWalkWithAnAidIsAWalk) {
  struct Case {
    const char* folder;
    std::vector<const char*> stato, fuori;
  } cases[] = {
      {"cammino_scritto/girello_e_sorveglianza", {"deambula con girello e la sorveglianza", "aiuto di una persona"},
       {"non deambulante"}},
      {"cammino_scritto/stampelle_brevi_tratti", {"deambula con due stampelle", "con l'aiuto di una persona"},
       {"non deambulante"}},
      {"cammino_scritto/deambulatore_e_aiuto", {"deambula con deambulatore", "con l'aiuto di una persona"},
       {"non deambulante"}},
      {"cammino_scritto/carrozzina_senza_cammino", {"non deambulante", "in carrozzina"}, {"deambula con"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const auto& l = Of(c.folder);
    for (const char* w : c.stato) EXPECT_TRUE(text::Contains(l.statoFunzionale, w)) << w << "\n" << l.statoFunzionale;
    for (const char* w : c.fuori) {
      EXPECT_FALSE(text::Contains(l.statoFunzionale, w)) << w << "\n" << l.statoFunzionale;
      EXPECT_FALSE(text::Contains(l.decorso, w)) << w << "\n" << l.decorso;
    }
  }
}

}  // namespace
}  // namespace breluna::analysis
