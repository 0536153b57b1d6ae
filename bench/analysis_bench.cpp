// The whole analysis of the demonstration folder (reading with the OCR caches in place, then
// every phase to the end), the driver's own text tools over its documents (duplicate detection
// and the institutional-line stripping), and the page's view model of a profile with its JSON.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "analysis/duplicates.h"
#include "analysis/institutional_headers.h"
#include "analysis/profile_to_viewmodel.h"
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

namespace {

// The view model of a folder's profile and its JSON, per call; the folder is the demonstration
// one, or the one named by BRELUNA_BENCH_DIR (tools/make_bench_folder.py writes one).
void viewModelOf(benchmark::State& state, const std::string& dir) {
  if (!breluna::bench::LoadDemoFolder(state)) return;
  analysis::AnalysisRequest req;
  req.Dir = dir;
  analysis::AnalysisResult r = analysis::runAnalysis(analysis::Config{}, nullptr, req);
  if (!r.Profilo) return state.SkipWithError("no profile");
  size_t bytes = 0;
  for (auto _ : state) {
    analysis::Patient p = analysis::profileToViewModel(*r.Profilo);
    p.Documenti = analysis::mapDocumenti(r.InfoDocumenti, *r.Profilo);
    bytes = DumpJSONForPage(analysis::ToJson(p)).size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["json_bytes"] = static_cast<double>(bytes);
  state.counters["conditions"] = static_cast<double>(r.Profilo->Condizioni.size());
}

void BM_ViewModelDemoFolder(benchmark::State& state) { viewModelOf(state, testutil::SourceDir() + "/demo/Referti demo"); }
BENCHMARK(BM_ViewModelDemoFolder)->Unit(benchmark::kMicrosecond);

void BM_ViewModelBenchFolder(benchmark::State& state) {
  const char* dir = std::getenv("BRELUNA_BENCH_DIR");
  if (!dir) return state.SkipWithError("BRELUNA_BENCH_DIR not set");
  viewModelOf(state, dir);
}
BENCHMARK(BM_ViewModelBenchFolder)->Unit(benchmark::kMicrosecond);

}  // namespace
