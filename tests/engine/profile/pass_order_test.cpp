// The profile builder's passes end to end on a small set of tags: what each removing pass drops
// is recorded in the order of the pass tables, the silent losses last; the ranking and the
// scores see the conditions of their moment; the flags set near the end reach the survivors only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "common/jsondoc.h"
#include "engine/pipeline/profile_passes.h"
#include "engine/started_engine.h"
#include "testutil.h"

namespace breluna::engine {
namespace {

ClinicalTag Cond(std::string nome, std::string file, std::string contesto, Time data) {
  ClinicalTag t;
  t.Categoria = "condizione";
  t.Nome = std::move(nome);
  t.Valore = "kw";
  t.Sorgente = std::move(file);
  t.Contesto = std::move(contesto);
  t.Data = data;
  return t;
}

// `withLymphoma`: the suspected lymphoma, which the uncertainty filter drops after the ranking.
std::vector<ClinicalTag> Fixture(bool withLymphoma = true) {
  Time d = *MakeDate(2025, 2, 10);
  std::vector<ClinicalTag> tags = {
      Cond("cardiopatia_ischemica", "a.pdf", "cardiopatia ischemica cronica", *MakeDate(2019, 5, 2)),  // collapsed into
      Cond("scompenso_cardiaco", "a.pdf", "scompenso cardiaco NYHA II", *MakeDate(2023, 3, 1)),      // the heart failure
      Cond("polineuropatia", "c.pdf", "polineuropatia sensitivo-motoria", d),  // a less specific code
      Cond("polineuropatia_diabetica", "c.pdf", "polineuropatia diabetica agli arti inferiori", d),
      Cond("diabete_tipo2", "c.pdf", "diabete mellito tipo 2 in metformina", d),
      Cond("diabete_tipo1", "c.pdf", "diabete", d),  // excluded by type 2 without a record
      Cond("ipertensione", "a.pdf", "ipertensione arteriosa", d),
      Cond("intrasportabilita", "a.pdf", "paziente intrasportabile", d),
  };
  if (withLymphoma) tags.push_back(Cond("linfoma", "b.pdf", "sospetto linfoma in corso di accertamenti", d));
  return tags;
}

// The filter names in the order of the pass tables, the final reconciliation last.
const std::vector<std::string> kTableOrder = {
    "aggregazione_oncologica", "famiglie_progressione", "neoplasia_nas",   "direct_evidence",
    "resolved_temporal",       "uncertainty",           "transient_ps_symptom", "aggregator_dedup",
    "etiology_chain_dedup",    "collasso_multisede",    "label_icd_sync",  "SCONOSCIUTO",
};

using PassOrderTest = testutil::StartedEngineIn2026;

TEST_F(PassOrderTest, RemovalsFollowTheTablesAndLateStepsSeeOnlyTheSurvivors) {
  ClinicalProfile p = BuildProfile(Fixture(), kToday);

  std::vector<std::string> got;
  for (const auto& f : p.FilteredConds) got.push_back(f.Cond.Nome + ":" + f.FilterName);
  ASSERT_FALSE(p.FilteredConds.empty());
  size_t last = 0;
  for (const auto& f : p.FilteredConds) {
    auto at = std::find(kTableOrder.begin(), kTableOrder.end(), f.FilterName);
    ASSERT_NE(at, kTableOrder.end()) << f.FilterName;  // never an in-place pass's name
    size_t pos = static_cast<size_t>(at - kTableOrder.begin());
    EXPECT_GE(pos, last) << ::testing::PrintToString(got);
    last = pos;
  }
  auto filteredAs = [&](std::string_view nome) -> const FilteredCond* {
    for (const auto& f : p.FilteredConds)
      if (f.Cond.Nome == nome) return &f;
    return nullptr;
  };
  for (auto [nome, filter] : {std::pair{"cardiopatia_ischemica", "famiglie_progressione"}, {"linfoma", "uncertainty"},
                              {"polineuropatia", "aggregator_dedup"}, {"diabete_tipo1", "SCONOSCIUTO"}}) {
    const FilteredCond* f = filteredAs(nome);
    ASSERT_NE(f, nullptr) << nome << " " << ::testing::PrintToString(got);
    EXPECT_EQ(f->FilterName, filter) << nome;
  }

  // The suspected lymphoma was dropped after the ranking and the scores: the Charlson index
  // still counts it, and its code left the ranked list with it, leaving empty the primary slot
  // it held (the same reports without it rank the same codes with one primary more).
  const FilteredCond* lymphoma = filteredAs("linfoma");
  auto primaries = [](const ClinicalProfile& q) {
    std::vector<std::string> codes;
    for (const auto& c : q.CodiciICD9) codes.push_back(c.Codice + (c.Primario ? "*" : ""));
    return codes;
  };
  ClinicalProfile without = BuildProfile(Fixture(false), kToday);
  EXPECT_EQ(p.CodiciICD9.size(), without.CodiciICD9.size());
  for (const auto& c : p.CodiciICD9) EXPECT_NE(c.Codice, lymphoma->Cond.CodiceICD9);
  auto primaryCount = [](const ClinicalProfile& q) {
    return std::count_if(q.CodiciICD9.begin(), q.CodiciICD9.end(), [](const CodiceICD9& c) { return c.Primario; });
  };
  EXPECT_EQ(primaryCount(p) + 1, primaryCount(without))
      << ::testing::PrintToString(primaries(p)) << " " << ::testing::PrintToString(primaries(without));
  auto charlsonFactors = [](const ClinicalProfile& q) { return q.ScoreClinici.at("Charlson").Fattori; };
  EXPECT_EQ(charlsonFactors(p).size(), charlsonFactors(without).size() + 1)
      << ::testing::PrintToString(charlsonFactors(p));

  // Confidence and checkbox-only flags are set after every removal, on the survivors.
  for (const auto& f : p.FilteredConds) {
    EXPECT_EQ(f.Cond.Confidence, 0) << f.Cond.Nome;
    EXPECT_FALSE(f.Cond.CheckboxOnly) << f.Cond.Nome;
  }
  for (const auto& c : p.Condizioni) {
    EXPECT_EQ(c.CheckboxOnly, c.Nome == "intrasportabilita") << c.Nome;
    EXPECT_GT(c.Confidence, 0) << c.Nome;
  }
}

// The whole profile of the fixture against its recorded form. BRELUNA_UPDATE_GOLDEN=1 rewrites
// the file after a deliberate change of the builder.
TEST_F(PassOrderTest, ProfileMatchesTheRecordedOne) {
  const std::string path = testutil::SourceDir() + "/tests/engine/profile/data/pass_order_profile.json";
  std::string got = DumpJSON(ToJson(BuildProfile(Fixture(), kToday)), 2) + "\n";
  if (const char* update = std::getenv("BRELUNA_UPDATE_GOLDEN"); update && std::string(update) == "1") {
    std::ofstream(path) << got;
    GTEST_SKIP() << "rewrote " << path;
  }
  EXPECT_EQ(got, testutil::ReadFile(path));
}

}  // namespace
}  // namespace breluna::engine
