// The whole analysis of the demonstration folder (reading with the OCR caches in place, then
// every phase to the end), and the driver's own text tools over its documents: duplicate
// detection and the institutional-line stripping.
#include <benchmark/benchmark.h>

#include "analysis/duplicates.h"
#include "analysis/institutional_headers.h"
#include "analysis/run_analysis.h"
#include "demo_folder.h"

namespace {

using namespace breluna;

void BM_RunAnalysisDemoFolder(benchmark::State& state) {
  if (!breluna::bench::LoadDemoFolder(state)) return;
  analysis::AnalysisRequest req;
  req.Dir = testutil::SourceDir() + "/demo/Referti demo";
  for (auto _ : state) benchmark::DoNotOptimize(analysis::runAnalysis(analysis::Config{}, nullptr, req));
}
BENCHMARK(BM_RunAnalysisDemoFolder)->Unit(benchmark::kMillisecond);

void BM_DuplicatesAndHeadersDemoFolder(benchmark::State& state) {
  if (!breluna::bench::LoadDemoFolder(state)) return;
  auto read = parser::ParseDirectoryProgress(testutil::SourceDir() + "/demo/Referti demo", nullptr);
  if (!read) return state.SkipWithError("demo folder unreadable");
  for (auto _ : state) {
    benchmark::DoNotOptimize(analysis::detectDuplicateDocs(*read));
    for (const auto& d : *read) benchmark::DoNotOptimize(analysis::stripInstitutionalHeaders(d.Testo));
  }
}
BENCHMARK(BM_DuplicatesAndHeadersDemoFolder)->Unit(benchmark::kMicrosecond);

}  // namespace
