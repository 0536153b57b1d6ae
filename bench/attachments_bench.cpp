// The attachment step of one analysis (categories, slots, surrogates, missing documents and the
// coverage of every condition, implicit-coverage rules included) per KB of report text, on the
// demonstration folder or on the folder named by BRELUNA_BENCH_DIR (tools/make_bench_folder.py).
#include <cstdlib>

#include <benchmark/benchmark.h>

#include "analysis/conversion.h"
#include "analysis/selection.h"
#include "demo_folder.h"
#include "engine/inps/allegati.h"

namespace {

using namespace breluna;

void attachmentsOf(benchmark::State& state, const std::string& dir) {
  if (!bench::LoadDemoFolder(state)) return;
  auto read = parser::ParseDirectoryProgress(dir, nullptr);
  if (!read) return state.SkipWithError("folder unreadable");
  std::vector<engine::DocParsed> docs;
  size_t bytes = 0;
  for (const auto& d : *read) {
    docs.push_back(analysis::parsedDocToDocParsed(d));
    bytes += d.Testo.size();
  }
  docs = analysis::MergeScannedPages(std::move(docs));
  analysis::AnalysisRequest req;
  req.Dir = dir;
  analysis::AnalysisResult r = analysis::runAnalysis(analysis::Config{}, nullptr, req);
  if (!r.Profilo) return state.SkipWithError("no profile");
  std::vector<std::string> codes;
  for (const auto& c : r.Codici)
    if (c.Primario) codes.push_back(c.Codice);
  const Time ref = Now();
  for (auto _ : state)
    benchmark::DoNotOptimize(
        engine::BuildAllegatiWithFiltered(r.Profilo->Referti, codes, r.Profilo->Referti, r.Profilo->Condizioni, r.Profilo->FilteredConds, ref));
  state.counters["documents"] = static_cast<double>(docs.size());
  state.counters["conditions"] = static_cast<double>(r.Profilo->Condizioni.size());
  state.counters["per_KB"] = benchmark::Counter(static_cast<double>(bytes) / 1024.0,
                                                benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_BuildAllegatiDemoFolder(benchmark::State& state) { attachmentsOf(state, testutil::SourceDir() + "/demo/Referti demo"); }
BENCHMARK(BM_BuildAllegatiDemoFolder)->Unit(benchmark::kMicrosecond);

void BM_BuildAllegatiBenchFolder(benchmark::State& state) {
  const char* dir = std::getenv("BRELUNA_BENCH_DIR");
  if (!dir) return state.SkipWithError("BRELUNA_BENCH_DIR not set");
  attachmentsOf(state, dir);
}
BENCHMARK(BM_BuildAllegatiBenchFolder)->Unit(benchmark::kMicrosecond);

}  // namespace
