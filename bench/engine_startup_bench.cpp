// The engine's whole start (stage 1 and every wired step of stage 2) with the shipped documents.
// Tracked as the catalogue and the loaders grow.
#include <benchmark/benchmark.h>

#include "app/startup.h"
#include "start_once.h"
#include "common/log.h"
#include "engine/knowledge/conditions.h"
#include "engine/knowledge/lab_inference.h"
#include "engine/knowledge/lab_vocabulary.h"
#include "engine/pipeline/startup_steps.h"
#include "engine/refine/concept_graph.h"
#include "engine/refine/documentation_depth.h"
#include "engine/refine/drug_corroboration.h"
#include "engine/knowledge/drug_suspension.h"
#include "engine/refine/narrative_chronic.h"
#include "engine/refine/qualificatori_etichetta.h"
#include "engine/refine/rejection_reasons.h"
#include "engine/refine/severe_hallucination.h"
#include "engine/refine/branche_apparato.h"
#include "engine/tagging/formula_leucocitaria.h"
#include "engine/tagging/lab_matrix_guard.h"
#include "engine/tagging/lab_name_aliases.h"
#include "engine/tagging/lab_qualitative.h"
#include "engine/tagging/lab_unit_reconcile.h"

namespace {

void BM_EngineStartup(benchmark::State& state) {
  // The reader and the ICD-9-CM catalogue start first in the program; they are not measured.
  if (!breluna::bench::StartOnce(state)) return;
  for (auto _ : state) {
    auto s = breluna::engine::startup::Run();
    if (!s) {
      state.SkipWithError(s.error().message.c_str());
      return;
    }
  }
  state.counters["conditions"] = double(breluna::engine::conditionRules.size());
}
BENCHMARK(BM_EngineStartup)->Unit(benchmark::kMillisecond);

// The share of the start that the laboratory documents take: their eleven loaders in a row.
void BM_LabVocabularyLoaders(benchmark::State& state) {
  using namespace breluna::engine;
  const startup::Loader loaders[] = {loadLabInference,   loadLabRanges,          loadLabSynonyms,
                                     loadFSELabMapping,  loadLabAliases,         loadFormulaLeucocitaria,
                                     loadLabMatrixGuard, loadLabNameAliases,     loadLabQualitative,
                                     loadLabUnitConversions, loadLabAntiPrefix};
  for (auto _ : state) {
    for (const auto& load : loaders) {
      if (!load({})) {
        state.SkipWithError("a laboratory document did not load");
        return;
      }
    }
  }
}
BENCHMARK(BM_LabVocabularyLoaders)->Unit(benchmark::kMicrosecond);

// The share of the start that the body-system grouping and the reference documents take (the
// documents no analysis step reads: what they cost is start-up time only).
void BM_ReferenceDocumentLoaders(benchmark::State& state) {
  using namespace breluna::engine;
  if (!breluna::bench::StartOnce(state)) return;
  const startup::Loader loaders[] = {loadSpecialitaApparato, loadConceptGraph,       loadDocumentationDepth,
                                     loadDrugSuspension,     loadDrugCorroboration,  loadNarrativeChronic,
                                     loadRejectionReasons,   loadQualificatoriEtichetta, loadSevereHallucination};
  for (auto _ : state) {
    for (const auto& load : loaders) {
      if (!load({})) {
        state.SkipWithError("a reference document did not load");
        return;
      }
    }
  }
}
BENCHMARK(BM_ReferenceDocumentLoaders)->Unit(benchmark::kMicrosecond);

}  // namespace
