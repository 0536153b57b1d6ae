// Devices, the senses and their grade on small folders of one patient each: a hearing aid, a
// denture or a walker is worn, never operated, while a joint replaced or a cochlear implant is an
// operation; sight takes the low-vision law's category from the better eye with correction or
// the binocular field, never from an acuity without correction or from one eye.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "analysis/folder_profile.h"
#include "common/clock.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "compose/composer.h"
#include "engine/inps/invalidita_stima.h"
#include "quiet_folder.h"

namespace breluna::analysis {
namespace {

struct SensiCartella {
  engine::ClinicalProfile profile;
  engine::InvaliditaStimaResult stima;
  std::string anamnesi, diagnosi, decorso;  // lower-cased
};

class SensiEAusili : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(StartQuietly()); }
  static const SensiCartella& Of(const std::string& folder) {
    static std::map<std::string, SensiCartella> cache;
    if (auto it = cache.find(folder); it != cache.end()) return it->second;
    ScopedClock clock{*MakeDate(2026, 3, 2)};
    auto got = QuietProfileOf("sensi_e_ausili/" + folder);
    EXPECT_TRUE(got.has_value()) << (got ? "" : got.error().message);
    SensiCartella c;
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

bool hasProcedure(const engine::ClinicalProfile& p, std::string_view nome) {
  return std::ranges::any_of(p.Procedure, [&](const engine::ProfiloProcedura& x) { return x.Nome == nome; });
}

std::string procedureNames(const engine::ClinicalProfile& p) {
  std::string s;
  for (const auto& x : p.Procedure) s += " " + x.Nome;
  return s;
}

// Hearing aids, dentures, glasses, a wrist orthosis and a walker are no operation: no procedure,
// no prosthesis carrier among the conditions, no surgery in the texts. A hip and a knee replaced
// and a cochlear implant are operations; the hearing aid only proposed beside them is none.
TEST_F(SensiEAusili, ADeviceWornIsNoOperation) {
  struct Case {
    std::string folder;
    std::vector<std::string> done, notDone;
  } cases[] = {
      {"ausili_portati", {}, {"protesi", "artroprotesi", "impianto_cocleare"}},
      {"protesi_impiantate", {"artroprotesi", "impianto_cocleare"}, {"protesi"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const SensiCartella& f = Of(c.folder);
    for (const auto& n : c.done) EXPECT_TRUE(hasProcedure(f.profile, n)) << n << " in:" << procedureNames(f.profile);
    for (const auto& n : c.notDone) EXPECT_FALSE(hasProcedure(f.profile, n)) << n << " in:" << procedureNames(f.profile);
  }
  const SensiCartella& worn = Of("ausili_portati");
  EXPECT_TRUE(std::ranges::none_of(worn.profile.Condizioni, [](const auto& c) { return c.Nome == "protesi_articolare"; }));
  for (const std::string* t : {&worn.anamnesi, &worn.decorso}) {
    EXPECT_FALSE(text::Contains(*t, "pregresso chirurgico")) << *t;
    EXPECT_FALSE(text::Contains(*t, "procedure eseguite")) << *t;
  }
}

}  // namespace
}  // namespace breluna::analysis
