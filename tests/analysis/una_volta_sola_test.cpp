// One condition once, and no symptom beside its own disease, on small folders of one patient
// each: a generic form beside its specific one is that one (not listed, coded or counted), a walking
// disorder or a language disorder that a written disease explains is no diagnosis of its own, a
// head injury of a fall with a negative CT is the fall's event, not a disease; the joints and
// sides of a replaced joint and of an arthrosis stay apart, and a severe arthrosis weighs.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/folder_profile.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "compose/composer.h"
#include "engine/inps/invalidita_stima.h"
#include "quiet_folder.h"

namespace breluna::analysis {
namespace {

struct CartellaUnaVolta {
  engine::ClinicalProfile profile;
  engine::InvaliditaStimaResult stima;
  std::string anamnesi, diagnosi, decorso;  // lower-cased
};

class UnaVoltaSola : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(StartQuietly()); }
  void SetUp() override { log::SetStderrEnabled(false); }
  void TearDown() override { log::SetStderrEnabled(true); }
  static const CartellaUnaVolta& Of(const std::string& folder) {
    static std::map<std::string, CartellaUnaVolta> cache;
    if (auto it = cache.find(folder); it != cache.end()) return it->second;
    auto got = QuietProfileOf(folder, StepsAt(*MakeDate(2026, 4, 15)));
    EXPECT_TRUE(got.has_value()) << (got ? "" : got.error().message);
    CartellaUnaVolta c;
    if (got) {
      c.profile = got->profile;
      c.stima = engine::BuildInvaliditaStima(c.profile);
      c.anamnesi = text::ToLower(compose::ComposeAnamnesiV2(c.profile).value_or(""));
      c.diagnosi = text::ToLower(compose::ComposeDiagnosiRaggruppata(c.profile));
      c.decorso = text::ToLower(compose::ComposeDecorsoV2(c.profile).value_or(""));
    }
    return cache.emplace(folder, std::move(c)).first->second;
  }
};

bool listsCondition(const engine::ClinicalProfile& p, std::string_view nome) {
  return std::ranges::any_of(p.Condizioni, [&](const engine::ProfiloCondizione& c) { return c.Nome == nome; });
}

std::string conditionNamesOf(const engine::ClinicalProfile& p) {
  std::string s;
  for (const auto& c : p.Condizioni) s += " " + c.Nome + "[" + c.CodiceICD9 + "]";
  return s;
}

bool countedInEstimate(const engine::InvaliditaStimaResult& s, std::string_view nome) {
  return std::ranges::any_of(s.Minorazioni, [&](const auto& m) { return m.CondNome == nome; });
}

bool namedInEstimate(const engine::InvaliditaStimaResult& s, std::string_view nome) {
  return countedInEstimate(s, nome) || std::ranges::any_of(s.Escluse, [&](const auto& e) { return e.Nome == nome; });
}

size_t timesWritten(std::string_view haystack, std::string_view needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string_view::npos; at = haystack.find(needle, at + needle.size())) ++n;
  return n;
}

// A retinopathy an eye visit writes without its kind, in a diabetic whose diabetologist writes a
// proliferative diabetic retinopathy, is that retinopathy: the profile, its codes and the
// estimate do not hold it beside the diabetic one, and the texts write the retinopathy once. The
// GP's bare «Cardiopatia» and «Nefropatia» beside the heart and kidney disease the specialists
// name add nothing either. Two specific diseases of two organs (the eye and the kidney) stay two.
TEST_F(UnaVoltaSola, AGenericFormBesideItsSpecificOneIsThatOne) {
  struct Case {
    const char* folder;
    std::vector<std::string> listed, notListed;
    std::vector<std::string> written;  // lower-case words the diagnosi writes
  } cases[] = {
      {"una_volta_sola/generica_e_diabetica",
       {"retinopatia_diabetica", "nefropatia_diabetica", "cardiopatia_ischemica"},
       {"retinopatia"},
       {"retinopatia diabetica proliferante", "nefropatia", "cardiopatia ischemica cronica"}},
      {"una_volta_sola/organi_diversi",
       {"retinopatia_diabetica", "nefropatia_diabetica"},
       {},
       {"retinopatia diabetica non proliferante", "nefropatia"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const CartellaUnaVolta& f = Of(c.folder);
    for (const auto& n : c.listed) EXPECT_TRUE(listsCondition(f.profile, n)) << n << " in:" << conditionNamesOf(f.profile);
    for (const auto& n : c.notListed) {
      EXPECT_FALSE(listsCondition(f.profile, n)) << n << " in:" << conditionNamesOf(f.profile);
      EXPECT_FALSE(namedInEstimate(f.stima, n)) << n;
    }
    for (const auto& w : c.written) EXPECT_TRUE(text::Contains(f.diagnosi, w)) << w << " in: " << f.diagnosi;
    for (const std::string* t : {&f.diagnosi, &f.anamnesi}) {
      EXPECT_EQ(timesWritten(*t, "retinopatia"), 1u) << *t;
      EXPECT_FALSE(text::Contains(*t, "cardiopatia;") || text::Contains(*t, "cardiopatia.")) << *t;
    }
  }
  const CartellaUnaVolta& generic = Of("una_volta_sola/generica_e_diabetica");
  EXPECT_TRUE(std::ranges::none_of(generic.profile.CodiciICD9, [](const auto& e) { return e.Codice == "362.10"; }));
}

// A walking disorder beside the severe coxarthrosis the patient walks on crutches with, or beside
// the hemiparesis of a stroke, and a language disorder beside the aphasia of that stroke, are how
// the disease shows itself: the texts write the disease, never the disorder as a diagnosis, the
// prognosis is the disease's, and the estimate does not count the disorder again. A walking
// disorder of an old man with no disease that explains it stays the diagnosis and is counted.
TEST_F(UnaVoltaSola, ASymptomItsDiseaseExplainsIsNoDiagnosis) {
  struct Case {
    const char* folder;
    std::vector<std::string> notWritten, written;  // lower-case words of the three texts
    std::string symptom;                            // its condition name
    bool counted;
  } cases[] = {
      {"sintomo_della_malattia/cammino_e_coxartrosi", {"disturbo della deambulazione"}, {"coxartrosi"},
       "disturbi_deambulazione", false},
      {"sintomo_della_malattia/cammino_e_emiparesi",
       {"disturbo della deambulazione", "disturbo specifico del linguaggio"}, {"emiparesi", "afasia"},
       "disturbi_deambulazione", false},
      {"sintomo_della_malattia/cammino_senza_causa", {}, {"disturbo della deambulazione"}, "disturbi_deambulazione", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const CartellaUnaVolta& f = Of(c.folder);
    for (const std::string* t : {&f.diagnosi, &f.anamnesi, &f.decorso}) {
      for (const auto& w : c.notWritten) EXPECT_FALSE(text::Contains(*t, w)) << w << " in: " << *t;
      for (const auto& w : c.written) EXPECT_TRUE(text::Contains(*t, w)) << w << " in: " << *t;
    }
    EXPECT_EQ(countedInEstimate(f.stima, c.symptom), c.counted);
  }
}

// A fall with a head injury whose CT finds nothing leaves the fracture of the same fall as the
// disease: the head injury is not listed nor written as a diagnosis. A fall whose CT finds a
// subdural haematoma keeps the head injury beside the lesion.
TEST_F(UnaVoltaSola, AHeadInjuryWithANegativeScanIsTheFallsEvent) {
  const CartellaUnaVolta& negative = Of("sintomo_della_malattia/caduta_con_tac_negativa");
  EXPECT_FALSE(listsCondition(negative.profile, "trauma_cranico")) << conditionNamesOf(negative.profile);
  EXPECT_FALSE(text::Contains(negative.diagnosi, "trauma cranico")) << negative.diagnosi;
  EXPECT_FALSE(text::Contains(negative.anamnesi, "trauma cranico")) << negative.anamnesi;
  EXPECT_TRUE(text::Contains(negative.diagnosi, "frattura del collo del femore")) << negative.diagnosi;

  const CartellaUnaVolta& bleed = Of("sintomo_della_malattia/caduta_con_ematoma");
  EXPECT_TRUE(listsCondition(bleed.profile, "trauma_cranico")) << conditionNamesOf(bleed.profile);
  EXPECT_TRUE(listsCondition(bleed.profile, "lesione_intracranica")) << conditionNamesOf(bleed.profile);
  EXPECT_TRUE(text::Contains(bleed.diagnosi, "trauma cranico")) << bleed.diagnosi;
}

// A hip replaced years ago and the other hip's arthrosis today are two facts: the arthrosis's
// line does not take the operation the prosthesis's line says, nor is the operation listed again,
// and the estimate counts two joints (a knee arthrosis beside the other knee's replacement too).
// An arthrosis and a prosthesis of the same hip and side are counted once.
TEST_F(UnaVoltaSola, TheJointsAndSidesStayApart) {
  struct Case {
    const char* folder;
    std::vector<std::string> notInAnamnesi;
    std::vector<std::string> counted, notCounted;
  } cases[] = {
      {"sedi_delle_articolazioni/anca_operata_e_anca_malata",
       {"coxartrosi, artroprotesi", "procedure eseguite: artroprotesi"},
       {"gonartrosi_coxartrosi", "protesi_articolare"},
       {}},
      {"sedi_delle_articolazioni/ginocchio_severo_e_protesi_opposta", {}, {"gonartrosi_coxartrosi"}, {}},
      {"sedi_delle_articolazioni/stessa_anca_operata", {"coxartrosi, artroprotesi"}, {"protesi_articolare"}, {"gonartrosi_coxartrosi"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const CartellaUnaVolta& f = Of(c.folder);
    for (const auto& w : c.notInAnamnesi) EXPECT_FALSE(text::Contains(f.anamnesi, w)) << w << " in: " << f.anamnesi;
    for (const auto& n : c.counted) EXPECT_TRUE(countedInEstimate(f.stima, n)) << n;
    for (const auto& n : c.notCounted) EXPECT_FALSE(countedInEstimate(f.stima, n)) << n;
  }
  const CartellaUnaVolta& hips = Of("sedi_delle_articolazioni/anca_operata_e_anca_malata");
  EXPECT_TRUE(text::Contains(hips.anamnesi, "coxartrosi")) << hips.anamnesi;
  EXPECT_TRUE(text::Contains(hips.anamnesi, "protesi d'anca")) << hips.anamnesi;
}

// The grade a report writes of a knee arthrosis («di grado severo», IV grade) and the two
// crutches it walks with reach the texts: the arthrosis is among the invalidating conditions
// and the decorso names it severe, beside a heart disease and the other knee's prosthesis. A
// mild one, walked on without aids, is neither.
TEST_F(UnaVoltaSola, ASevereJointDiseaseWithAidsWeighs) {
  const CartellaUnaVolta& severe = Of("sedi_delle_articolazioni/ginocchio_severo_e_protesi_opposta");
  const std::string invalidanti = severe.diagnosi.substr(0, severe.diagnosi.find("altre patologie"));
  EXPECT_TRUE(text::Contains(invalidanti, "gonartrosi destra severa")) << severe.diagnosi;
  EXPECT_TRUE(text::Contains(severe.decorso, "gonartrosi destra severa")) << severe.decorso;
  EXPECT_TRUE(text::Contains(severe.decorso, "bastoni canadesi")) << severe.decorso;

  const CartellaUnaVolta& mild = Of("sedi_delle_articolazioni/ginocchio_lieve_e_protesi_opposta");
  const std::string mildInvalidanti = mild.diagnosi.substr(0, mild.diagnosi.find("altre patologie"));
  EXPECT_FALSE(text::Contains(mildInvalidanti, "gonartrosi")) << mild.diagnosi;
  for (const std::string* t : {&mild.diagnosi, &mild.decorso}) {
    EXPECT_FALSE(text::Contains(*t, "severa")) << *t;
    EXPECT_FALSE(text::Contains(*t, "bastoni")) << *t;
  }
}

}  // namespace
}  // namespace breluna::analysis
