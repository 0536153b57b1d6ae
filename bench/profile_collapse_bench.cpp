// The four collapsing and deduplicating passes of the profile builder on a 200-condition list:
// progression families, the emergency-department symptom filter, the aggregator dedup and the
// multi-site collapse, each run on the list it would be given.
#include <benchmark/benchmark.h>

#include "start_once.h"

#include "common/msgfmt.h"
#include "common/timeutil.h"
#include "engine/refine/aggregator_dedup.h"
#include "engine/refine/multi_site_collapse.h"
#include "engine/refine/progression_families.h"
#include "engine/refine/transient_ps_symptom.h"

namespace {

using namespace breluna::engine;


// 200 conditions: members of several progression families over the years, explicit codes from
// emergency reports, fractures at several sites, subordinate and master conditions.
std::vector<ProfiloCondizione> TwoHundredConditions() {
  static const char* kRows[][3] = {
      {"irc", "Insufficienza renale cronica", "585.3"},
      {"cardiopatia_ischemica", "Cardiopatia ischemica", "414.01"},
      {"scompenso_cardiaco", "Scompenso cardiaco", "428.0"},
      {"neoplasia_attiva", "Carcinoma mammario", "174.9"},
      {"neoplasia_remissione", "Esiti di carcinoma mammario", "V10.3"},
      {"icd9_explicit_786.50", "Dolore toracico", "786.50"},
      {"esiti_frattura", "Frattura vertebra dorsale", "805.2"},
      {"esiti_frattura", "Frattura costale", "807.03"},
      {"frattura_pertrocanterica", "Frattura pertrocanterica", "820.21"},
      {"frattura_femore", "Frattura del collo del femore", "820.8"},
      {"osteopenia", "Osteopenia", "733.90"},
      {"osteoporosi", "Osteoporosi", "733.00"},
      {"ipertensione", "Ipertensione arteriosa", "401.9"},
  };
  std::vector<ProfiloCondizione> out;
  for (int i = 0; i < 200; ++i) {
    const auto& row = kRows[i % std::size(kRows)];
    ProfiloCondizione c;
    c.Nome = row[0];
    c.Label = breluna::Sprintf("%s %d", row[1], i);
    c.CodiceICD9 = row[2];
    c.Data = *breluna::MakeDate(2010 + i % 15, 1 + i % 12, 1);
    c.Sorgenti = {i % 5 == 0 ? "Verbale PS 12-03-2024.pdf" : breluna::Sprintf("referto_%d.pdf", i % 13)};
    out.push_back(std::move(c));
  }
  return out;
}

void BM_CollapsePassesTwoHundredConditions(benchmark::State& state) {
  if (!breluna::bench::StartOnce(state)) return;
  const auto conds = TwoHundredConditions();
  for (auto _ : state) {
    auto a = collapseProgressionFamilies(conds);
    auto b = ApplyTransientPSSymptomFilter(a);
    auto c = ApplyAggregatorDedup(b);
    benchmark::DoNotOptimize(ApplyMultiSiteCollapse(c));
  }
  state.counters["conditions"] = static_cast<double>(conds.size());
}
BENCHMARK(BM_CollapsePassesTwoHundredConditions)->Unit(benchmark::kMicrosecond);

}  // namespace
