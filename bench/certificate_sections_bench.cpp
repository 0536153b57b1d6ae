// The certificate builders' shared passes: the semantic deduplication of a 200-condition list
// with the shipped rules, the certificate-type detector and the tumour-marker phrase on the
// demonstration profile.
#include <benchmark/benchmark.h>

#include "common/msgfmt.h"
#include "demo_folder.h"
#include "engine/knowledge/relevance_tables.h"
#include "engine/sections/aggravamento.h"
#include "engine/profile/semantic_dedup.h"
#include "engine/sections/tumor_marker_narrative.h"
#include "start_once.h"

namespace {

using namespace breluna::engine;

// 200 conditions named after both sides of the shipped rules, so that most rules find their two
// conditions, plus a primary tumour with metastases to merge.
std::vector<ProfiloCondizione> TwoHundredConditions() {
  std::vector<ProfiloCondizione> out;
  const auto& rules = subsumptionRules();
  out.push_back({.Nome = "neoplasia_attiva", .Label = "Adenocarcinoma del polmone"});
  out.push_back({.Nome = "neoplasia_metastatica", .Label = "Metastasi epatiche"});
  out.push_back({.Nome = "neoplasia_metastatica", .Label = "Localizzazioni secondarie ossee"});
  for (size_t i = 0; out.size() < 200; ++i) {
    const auto& r = rules[i % rules.size()];
    const std::string& nome = (i / rules.size()) % 2 == 0 ? r.Parent : r.Child;
    if (nome.empty()) continue;
    out.push_back({.Nome = nome, .Label = breluna::Sprintf("%s %d", nome, static_cast<int>(i))});
  }
  return out;
}

void BM_SemanticDedupTwoHundredConditions(benchmark::State& state) {
  if (!breluna::bench::StartOnce(state)) return;
  auto conds = TwoHundredConditions();
  size_t kept = 0;
  for (auto _ : state) {
    auto r = semanticDedupConditions(conds);
    kept = r.list().size();
    benchmark::DoNotOptimize(kept);
  }
  state.counters["conditions"] = static_cast<double>(conds.size());
  state.counters["kept"] = static_cast<double>(kept);
}
BENCHMARK(BM_SemanticDedupTwoHundredConditions)->Unit(benchmark::kMicrosecond);

void BM_DetectTipoCertificatoDemo(benchmark::State& state) {
  auto profile = breluna::bench::DemoProfile(state);
  if (!profile) return;
  for (auto _ : state) benchmark::DoNotOptimize(DetectTipoCertificato(*profile));
  state.counters["sections"] =
      static_cast<double>(profile->NarrativeVerbatim.size() + profile->DiagnosiVerbatim.size());
}
BENCHMARK(BM_DetectTipoCertificatoDemo)->Unit(benchmark::kMicrosecond);

void BM_TumorMarkerNarrativeDemo(benchmark::State& state) {
  auto profile = breluna::bench::DemoProfile(state);
  if (!profile) return;
  for (auto _ : state) benchmark::DoNotOptimize(BuildTumorMarkerNarrativeText(*profile));
}
BENCHMARK(BM_TumorMarkerNarrativeDemo)->Unit(benchmark::kMicrosecond);

}  // namespace
