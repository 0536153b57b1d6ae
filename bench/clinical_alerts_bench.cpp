// The profile's clinical scores (own stages, extended scores and the scale check, as the
// builder's score step runs them) and the clinical alerts, per call, on the finished profile of
// the demonstration folder.
#include <benchmark/benchmark.h>

#include "demo_folder.h"
#include "engine/finish/clinical_scores.h"
#include "engine/scores/scores.h"
#include "engine/scores/scale_consistency.h"
#include "engine/scores/clinical_alerts.h"

namespace {

using namespace breluna;

void BM_ClinicalScoresStep(benchmark::State& state) {
  auto p = bench::DemoProfile(state);
  if (!p) return;
  std::map<std::string, engine::ProfiloValore> labs;
  for (const auto& v : p->ValoriLab) labs[v.Nome] = v;
  std::set<std::string> conds;
  for (const auto& c : p->Condizioni) conds.insert(c.Nome);
  engine::ClinicalProfile work = *p;
  for (auto _ : state) {
    work.ScoreClinici = engine::calcScoreClinici(labs, conds);
    mergeScoreEstesi(work, labs, conds);
    engine::EnforceScaleConsistency(work.ScoreClinici);
    benchmark::DoNotOptimize(work.ScoreClinici);
  }
  state.counters["scores"] = static_cast<double>(work.ScoreClinici.size());
}
BENCHMARK(BM_ClinicalScoresStep)->Unit(benchmark::kMicrosecond);

void BM_GeneraClinicalAlerts(benchmark::State& state) {
  auto p = bench::DemoProfile(state);
  if (!p) return;
  size_t n = 0;
  for (auto _ : state) {
    auto alerts = engine::GeneraClinicalAlerts(*p);
    n = alerts.size();
    benchmark::DoNotOptimize(alerts);
  }
  state.counters["alerts"] = static_cast<double>(n);
}
BENCHMARK(BM_GeneraClinicalAlerts)->Unit(benchmark::kMicrosecond);

}  // namespace
