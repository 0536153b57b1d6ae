// The start-up cost of the composer configuration and the five relevance and ranking documents
// (knowledge steps 5, 6, 12, 20, 28, 30): each iteration parses and decodes all six.
#include <benchmark/benchmark.h>

#include "engine/knowledge/compose_config.h"
#include "engine/knowledge/relevance_tables.h"

namespace {

void BM_ComposeAndRelevanceLoaders(benchmark::State& state) {
  using namespace breluna::engine;
  for (auto _ : state) {
    for (auto load : {loadSelectionRates, loadSubsumptionRules, loadDiagnosisSynonyms, loadComposeConfig,
                      loadInpsRelevance, loadClinicalMutex}) {
      if (!load({})) {
        state.SkipWithError("a loader failed");
        return;
      }
    }
  }
}
BENCHMARK(BM_ComposeAndRelevanceLoaders)->Unit(benchmark::kMicrosecond);

}  // namespace
