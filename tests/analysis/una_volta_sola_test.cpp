// One condition once, on small folders of one patient
// each: a generic form beside its specific one is that one (not listed, coded or counted).
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/folder_profile.h"
#include "common/clock.h"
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
    ScopedClock clock{*MakeDate(2026, 4, 15)};
    auto got = QuietProfileOf(folder);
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
      {"una_volta_sola/generica_e_specifica",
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
  const CartellaUnaVolta& generic = Of("una_volta_sola/generica_e_specifica");
  EXPECT_TRUE(std::ranges::none_of(generic.profile.CodiciICD9, [](const auto& e) { return e.Codice == "362.10"; }));
}

}  // namespace
}  // namespace breluna::analysis
