// The condition confidence pass over the conditions of the demonstration profile.
#include <benchmark/benchmark.h>

#include "analysis/run_analysis.h"
#include "demo_folder.h"
#include "engine/refine/confidence.h"

namespace {

using namespace breluna;

void BM_ConfidencePass(benchmark::State& state) {
  if (!bench::LoadDemoFolder(state)) return;
  analysis::AnalysisRequest req;
  req.Dir = testutil::SourceDir() + "/demo/Referti demo";
  auto r = analysis::runAnalysis(analysis::Config{}, nullptr, req);
  if (!r.Profilo) {
    state.SkipWithError("no profile");
    return;
  }
  std::vector<engine::ProfiloCondizione> conds = r.Profilo->Condizioni;
  size_t derivations = 0;
  for (const auto& c : conds) derivations += c.Derivazioni.size();
  for (auto _ : state) {
    engine::applyConfidenceToProfile(conds);
    benchmark::DoNotOptimize(conds.data());
  }
  state.counters["conditions"] = static_cast<double>(conds.size());
  state.counters["derivations"] = static_cast<double>(derivations);
}
BENCHMARK(BM_ConfidencePass);

}  // namespace
