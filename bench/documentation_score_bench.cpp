// The documentation score and the old-format certificate suggestions of the demonstration
// patient, per call, and the report-text scan of the attendance suggestion (IADL/BADL counts)
// per KB of text that holds none, so both expressions read the whole text.
#include <benchmark/benchmark.h>

#include "analysis/steps.h"
#include "demo_folder.h"
#include "engine/inps/documentation_score.h"
#include "engine/inps/vecchio_cert_suggestions.h"
#include "sample_reports.h"
#include "start_once.h"

namespace {

using namespace breluna;
using namespace breluna::engine;

void BM_DocumentationScoreDemo(benchmark::State& state) {
  if (!bench::LoadDemoFolder(state)) return;
  // The score's input exactly as the analysis hands it over.
  std::optional<ScoreInput> captured;
  analysis::Steps t = analysis::RealSteps();
  t.Score = [&](const ScoreInput& in) {
    captured = in;
    return Engine{}.Score(in);
  };
  {
    analysis::AnalysisRequest req;
    req.Dir = testutil::SourceDir() + "/demo/Referti demo";
    analysis::runAnalysis(analysis::Config{}, nullptr, req, t);
  }
  if (!captured) {
    state.SkipWithError("the analysis did not score");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(Engine{}.Score(*captured));
  state.counters["documents"] = static_cast<double>(captured->Referti.size());
  state.counters["codes"] = static_cast<double>(captured->Codici.size());
}
BENCHMARK(BM_DocumentationScoreDemo)->Unit(benchmark::kMicrosecond);

// The four suggestions as the profile pass calls them.
void BM_OldFormatSuggestionsDemo(benchmark::State& state) {
  auto profile = bench::DemoProfile(state);
  if (!profile) return;
  for (auto _ : state) {
    benchmark::DoNotOptimize(SuggerisciFinalitaRilascio(*profile));
    benchmark::DoNotOptimize(SuggerisciAccompagnamento(*profile));
    benchmark::DoNotOptimize(SuggerisciDisabilitaIntellettiva(*profile));
    benchmark::DoNotOptimize(SuggerisciCheckboxes(*profile));
  }
  size_t bytes = 0;
  for (const auto& d : profile->Documenti) bytes += d.Testo.size();
  state.counters["conditions"] = static_cast<double>(profile->Condizioni.size());
  state.counters["text_KB"] = static_cast<double>(bytes) / 1024.0;
}
BENCHMARK(BM_OldFormatSuggestionsDemo)->Unit(benchmark::kMicrosecond);

void BM_IadlBadlScan(benchmark::State& state) {
  if (!bench::StartOnce(state)) return;
  ClinicalProfile p;
  p.Documenti.push_back({.NomeFile = "lettera.pdf", .Testo = bench::ClinicalReport(static_cast<size_t>(state.range(0)))});
  if (!SuggerisciAccompagnamento(p).AttiQuotidianiReasons.empty()) state.SkipWithError("the text holds a count");
  for (auto _ : state) benchmark::DoNotOptimize(SuggerisciAccompagnamento(p));
  state.counters["per_KB"] = benchmark::Counter(static_cast<double>(p.Documenti[0].Testo.size()) / 1024.0,
                                                benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_IadlBadlScan)->Arg(20 * 1024)->Unit(benchmark::kMicrosecond);

}  // namespace
