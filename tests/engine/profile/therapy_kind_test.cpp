// The kind of a therapy in the profile comes from the therapy keyword table.
#include <gtest/gtest.h>

#include "engine/pipeline/startup_steps.h"
#include "engine/pipeline/profile_passes.h"

namespace breluna::engine {
namespace {

TEST(ProfileTherapyKind, FromTheKeywordTable) {
  ASSERT_TRUE(startup::Run().has_value());
  std::vector<ClinicalTag> tags;
  for (const char* nome : {"chemioterapia", "dialisi", "ossigenoterapia", "ace_inibitore", "non_in_tabella"}) {
    ClinicalTag t;
    t.Categoria = "terapia";
    t.Nome = nome;
    t.Valore = nome;
    t.Sorgente = "a.pdf";
    tags.push_back(t);
  }
  std::map<std::string, std::string> kinds;
  for (const auto& t : BuildProfile(tags, Now()).Terapie) kinds[t.Nome] = t.Tipo;
  EXPECT_EQ(kinds, (std::map<std::string, std::string>{{"ace_inibitore", "farmaco"},
                                                       {"chemioterapia", "trattamento_oncologico"},
                                                       {"dialisi", "trattamento_sostitutivo"},
                                                       {"non_in_tabella", "farmaco"},
                                                       {"ossigenoterapia", "supporto_respiratorio"}}));
}

}  // namespace
}  // namespace breluna::engine
