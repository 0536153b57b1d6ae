// The catalogue load alone and followed by the keyword expanders, with the shipped documents:
// the difference is what the expansion adds to the start.
#include <benchmark/benchmark.h>

#include "common/log.h"
#include "engine/knowledge/abbreviazione_k.h"
#include "engine/knowledge/conditions.h"
#include "engine/knowledge/frattura_qualificatori.h"
#include "engine/knowledge/keyword_expansion.h"
#include "engine/knowledge/medical_plural_expander.h"
#include "engine/knowledge/ortografia_accenti.h"
#include "engine/knowledge/ortografia_sigle.h"
#include "engine/knowledge/ortografia_trattino.h"

namespace {

using namespace breluna::engine;

void BM_CatalogueLoad(benchmark::State& state) {
  breluna::log::SetStderrEnabled(false);
  for (auto _ : state) {
    if (!loadConditions()) {
      state.SkipWithError("conditions.json");
      return;
    }
  }
  state.counters["keywords"] = double(CountCatalogueKeywords());
  state.counters["variantKeywords"] = double(CountVariantKeywords());
}
BENCHMARK(BM_CatalogueLoad)->Unit(benchmark::kMillisecond);

void BM_CatalogueLoadAndExpand(benchmark::State& state) {
  breluna::log::SetStderrEnabled(false);
  for (auto _ : state) {
    initMedicalPluralExpander();
    initOrtografiaAccenti();
    initOrtografiaSigle();
    initOrtografiaTrattino();
    bool ok = loadConditions() && loadMedicalPluralExpander() && espandiOrtografiaAccenti() &&
              espandiOrtografiaTrattino() && espandiOrtografiaSigle() && espandiAbbreviazioneK() &&
              expandFractureQualifiers() && expandKeywordsToPlural();
    if (!ok) {
      state.SkipWithError("expansion failed");
      return;
    }
  }
  state.counters["keywords"] = double(CountCatalogueKeywords());
  state.counters["variantKeywords"] = double(CountVariantKeywords());
}
BENCHMARK(BM_CatalogueLoadAndExpand)->Unit(benchmark::kMillisecond);

}  // namespace
