// The fiscal code: what the cadastral tables add to the start, and the two passes over one
// patient's folder that look for the patient's code (the coherence check before tagging and the
// scored detection of the demographics).
#include <benchmark/benchmark.h>

#include "analysis/selection.h"
#include "demo_folder.h"
#include "engine/tagging/anagrafica_extractor.h"
#include "engine/knowledge/fiscal_code.h"

namespace {

namespace engine = breluna::engine;
namespace analysis = breluna::analysis;

// The stage-1 step that reads the cadastral tables and compiles the extractor's expressions.
void BM_CadastralTablesStartup(benchmark::State& state) {
  for (auto _ : state) {
    auto r = engine::initAnagraficaExtractor();
    if (!r) {
      state.SkipWithError(r.error().error.message.c_str());
      return;
    }
  }
  state.counters["codes"] = static_cast<double>(engine::municipalities().size() + engine::foreignCountries().size());
}
BENCHMARK(BM_CadastralTablesStartup)->Unit(benchmark::kMillisecond);

void BM_CheckCFCoerenzaDemoFolder(benchmark::State& state) {
  auto folder = breluna::bench::LoadDemoFolder(state);
  if (!folder) return;
  std::vector<analysis::DocInput> inputs;
  for (const auto& d : folder->docs) inputs.push_back({d.NomeFile, d.Testo, {}});
  for (auto _ : state) benchmark::DoNotOptimize(analysis::CheckCFCoerenza(inputs));
  state.counters["docs"] = static_cast<double>(inputs.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * folder->textBytes));
}
BENCHMARK(BM_CheckCFCoerenzaDemoFolder)->Unit(benchmark::kMicrosecond);

void BM_DetectPatientCFScoredDemoFolder(benchmark::State& state) {
  auto folder = breluna::bench::LoadDemoFolder(state);
  if (!folder) return;
  std::vector<std::string> texts;
  for (const auto& d : folder->docs)
    if (!d.Testo.empty()) texts.push_back(d.Testo);
  for (auto _ : state) benchmark::DoNotOptimize(engine::DetectPatientCFScored(texts));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * folder->textBytes));
}
BENCHMARK(BM_DetectPatientCFScoredDemoFolder)->Unit(benchmark::kMicrosecond);

}  // namespace
