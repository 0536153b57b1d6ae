// The certificate texts of small folders say what the reports and the decided facts say: the
// functional status line only where the reports document a limitation, the objective examination
// only from what the physician examined, a condition's line with its class and figures in their
// place and the clinical picture never graded against the grade the line writes.
#include <gtest/gtest.h>

#include <re2/re2.h>

#include <map>

#include "analysis/folder_profile.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "compose/composer.h"
#include "compose/old_format.h"
#include "engine/sections/functional_status.h"
#include "quiet_folder.h"
#include "testutil.h"

namespace breluna::analysis {
namespace {

struct TestiDaiFatti {
  std::string statoFunzionale, obiettivita, diagnosi, decorso, anamnesi;
};

class TextsFromDecidedFacts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(StartQuietly()); }
  static const TestiDaiFatti& Of(const std::string& folder) {
    static std::map<std::string, TestiDaiFatti> cache;
    if (auto it = cache.find(folder); it != cache.end()) return it->second;
    auto got = QuietProfileOf(folder, StepsAt(*MakeDate(2026, 6, 15)));
    EXPECT_TRUE(got.has_value()) << (got ? "" : got.error().message);
    TestiDaiFatti t;
    if (got) {
      t.statoFunzionale = engine::assessFunctionalStatus(got->profile);
      t.obiettivita = compose::ComposeObiettivitaV2(got->profile).value_or("");
      t.diagnosi = compose::ComposeDiagnosiRaggruppata(got->profile);
      t.decorso = compose::ComposeDecorsoV2(got->profile).value_or("");
      t.anamnesi = compose::ComposeAnamnesiV2(got->profile).value_or("");
    }
    return cache.emplace(folder, std::move(t)).first->second;
  }
};

// How many times `what` stands in `in`, both lower-cased.
size_t TimesWrittenInTesti(const std::string& in, std::string_view what) {
  const std::string l = text::ToLower(in), w = text::ToLower(what);
  size_t n = 0;
  for (size_t at = l.find(w); at != std::string::npos; at = l.find(w, at + w.size())) ++n;
  return n;
}

// A diabetes and the kidney disease two reports give to it, each report repeating the other's
// words («con nefropatia», «G3b», «da diabete mellito tipo 2»), are written once as the pair in the
// anamnesi, the diagnosi and the decorso's picture, the BPCO's GOLD stage beside it. The near miss:
// a kidney disease the reports give to the hypertension, beside a diabetes without organ damage,
// stays a line of its own, with both stages.
TEST_F(TextsFromDecidedFacts, DiabetesAndItsKidneySaidOnce) {
  const auto& pair = Of("diabete_e_rene_una_volta");
  for (const auto& [part, t] : {std::pair{"anamnesi", pair.anamnesi}, std::pair{"diagnosi", pair.diagnosi},
                                std::pair{"decorso", pair.decorso.substr(0, pair.decorso.find("Prognosi"))}}) {
    SCOPED_TRACE(part);
    EXPECT_EQ(TimesWrittenInTesti(t, "diabete mellito tipo 2 complicato da nefropatia diabetica (MRC stadio G3b"), 1u) << t;
    for (std::string_view once : {"diabete mellito", "nefropatia", "G3b"})
      EXPECT_EQ(TimesWrittenInTesti(t, once), 1u) << once << "\n" << t;
    EXPECT_EQ(TimesWrittenInTesti(t, "malattia renale cronica"), 0u) << t;
    if (std::string_view(part) != "anamnesi") EXPECT_EQ(TimesWrittenInTesti(t, "GOLD 3"), 1u) << t;
  }

  const auto& apart = Of("rene_da_pressione_col_diabete");
  for (const auto& [part, t] : {std::pair{"anamnesi", apart.anamnesi}, std::pair{"diagnosi", apart.diagnosi}}) {
    SCOPED_TRACE(part);
    EXPECT_EQ(TimesWrittenInTesti(t, "complicato da nefropatia diabetica"), 0u) << t;
    EXPECT_EQ(TimesWrittenInTesti(t, "diabete mellito tipo 2"), 1u) << t;
    EXPECT_EQ(TimesWrittenInTesti(t, "G3b"), 1u) << t;
  }
  EXPECT_EQ(TimesWrittenInTesti(apart.diagnosi, "GOLD 3"), 1u) << apart.diagnosi;
}

// The diagnosi's invalidating group is the estimate's: an essential hypertension whose only
// organ damage the reports give to the diabetes (its nephropathy) is among the other conditions,
// while the kidney disease leads. The near miss: a hypertension that made its heart hypertrophic
// is written as the hypertensive heart disease, which stays invalidating.
TEST_F(TextsFromDecidedFacts, InvalidatingGroupFollowsTheEstimate) {
  struct Case {
    const char* folder;
    std::vector<const char*> invalidanti, altre;  // lower-case words of each group
  } cases[] = {
      {"invalidanti_pressione_e_rene_diabetico", {"nefropatia diabetica", "g3b"}, {"ipertensione arteriosa"}},
      {"invalidanti_pressione_e_cuore_ipertrofico", {"cardiopatia ipertensiva"}, {"diabete mellito"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string d = text::ToLower(Of(c.folder).diagnosi);
    const size_t split = d.find("altre patologie rilevate:");
    ASSERT_TRUE(d.starts_with("patologie con rilevanza invalidante: ")) << d;
    const std::string inv = d.substr(0, split), altre = split == std::string::npos ? "" : d.substr(split);
    for (const char* w : c.invalidanti) EXPECT_TRUE(text::Contains(inv, w)) << w << "\n" << d;
    for (const char* w : c.altre) {
      EXPECT_TRUE(text::Contains(altre, w)) << w << "\n" << d;
      EXPECT_FALSE(text::Contains(inv, w)) << w << "\n" << d;
    }
  }
}

// No sentence guessed from the number of diagnoses (reduced global capacity, a picture
// «severamente compromesso» by many diseases) where the reports document no limitation, and no
// line at all guessed from the diagnoses (a knee arthrosis's walking difficulty) where they say
// the patient is autonomous. The near miss: the same diseases with a Barthel of 40 and a denied
// autonomy give the status line drawn from the Barthel.
TEST_F(TextsFromDecidedFacts, FunctionalStatusOnlyFromADocumentedLimitation) {
  static const RE2 guessed(
      R"((?i)capacit\S+ funzionale globale|severamente compromesso|coesistenza di multiple|significativa limitazione dell'autonomia)");
  struct Case {
    const char* folder;
    const char* want;  // words the line must hold, "" for an empty line
  } cases[] = {
      {"stato_autonomo_scritto", ""},
      {"stato_nulla_scritto", ""},
      {"stato_barthel_basso", "Barthel 40/100 (04/2026)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string& line = Of(c.folder).statoFunzionale;
    EXPECT_FALSE(RE2::PartialMatch(line, guessed)) << line;
    if (*c.want) EXPECT_TRUE(text::Contains(line, c.want)) << line;
    else EXPECT_EQ(line, "");
  }
}

// The objective examination quotes what the physician examined: not the findings of an OCT or a
// CT written in the same report, and never the list of diagnoses in their place. The near miss:
// the visus and the ocular pressure measured at the visit stay, each with its word.
TEST_F(TextsFromDecidedFacts, ObjectiveExaminationOnlyFromTheExamination) {
  const std::string& eye = Of("obiettivita_con_immagini").obiettivita;
  for (const char* kept : {"visus OD 2/10", "visus OS 1/10", "Tono oculare 21 mmHg"})
    EXPECT_TRUE(text::Contains(eye, kept)) << kept << "\n" << eye;
  for (const char* imaging : {"OCT", "fibre nervose", "atrofia", "TC encefalo", "Rilievi documentati"})
    EXPECT_FALSE(text::Contains(eye, imaging)) << imaging << "\n" << eye;
  // A visit with no examination written gives no list of diagnoses instead.
  const std::string& kidney = Of("invalidanti_pressione_e_rene_diabetico").obiettivita;
  EXPECT_FALSE(text::Contains(kidney, "Rilievi documentati")) << kidney;
  EXPECT_FALSE(text::Contains(text::ToLower(kidney), "malattia renale")) << kidney;
}

// A condition's line, and the prognosis naming it, write its class without the month it was
// measured in and its course word after its name, never after a figure; the clinical picture
// agrees with the grade its line writes. The near miss: a line that writes no grade keeps the
// picture of its gravity.
TEST_F(TextsFromDecidedFacts, LineResidueAndPictureFollowTheLine) {
  static const RE2 datedLabel(R"(NYHA [IV]+(?:-[IV]+)? \(\d{2}/\d{4}\))");
  static const RE2 courseAfterFigure(R"((?i)(?:\d%?|\)|\b[IV]{1,3})\s+cronic[oa])");
  const TestiDaiFatti& heart = Of("cuore_classe_e_frazione");
  for (const std::string* t : {&heart.diagnosi, &heart.decorso}) {
    EXPECT_TRUE(text::Contains(*t, "NYHA III")) << *t;
    EXPECT_FALSE(RE2::PartialMatch(*t, datedLabel)) << *t;
    EXPECT_FALSE(RE2::PartialMatch(*t, courseAfterFigure)) << *t;
  }
  // A kidney the line stages G4, the severe stage, is no picture of medium gravity; the heart
  // whose line writes no grade keeps the picture of its gravity.
  const std::string kidney = text::ToLower(Of("rene_stadio_grave").decorso);
  EXPECT_TRUE(text::Contains(kidney, "stadio g4")) << kidney;
  EXPECT_FALSE(text::Contains(kidney, "media gravita'")) << kidney;
  EXPECT_TRUE(text::Contains(heart.decorso, "media gravita'")) << heart.decorso;
}

}  // namespace
}  // namespace breluna::analysis
