// The invalidity percentage lookup: its costliest single lookup and the start-up steps that load
// its documents.
#include <benchmark/benchmark.h>

#include "engine_started.h"

#include "app/startup.h"
#include "common/log.h"
#include "engine/inps/inps_pct_lookup.h"
#include "engine/inps/inps_pct_variant_overrides.h"

namespace {

using namespace breluna::engine;

ProfiloCondizione Cond(std::string nome, std::string codice, int gravity) {
  ProfiloCondizione c;
  c.Nome = std::move(nome);
  c.Label = c.Nome;
  c.CodiceICD9 = std::move(codice);
  c.Gravity = gravity;
  return c;
}

using breluna::bench::EngineStarted;

// Fibromyalgia: its code is not on the no-DM list (the whole list is scanned), its mapping has
// no decree voice, so the concurrent rule looks up every other musculoskeletal condition.
void BM_InpsLookupNoDMMissConcurrent(benchmark::State& state) {
  if (!EngineStarted()) {
    state.SkipWithError("start-up failed");
    return;
  }
  ClinicalProfile p;
  p.Condizioni = {Cond("ipertensione", "401.9", 3), Cond("diabete_tipo2", "250.00", 4),
                  Cond("osteoporosi", "733.00", 3),  Cond("spondiloartrosi", "721.90", 2),
                  Cond("gonartrosi_coxartrosi", "715.96", 3), Cond("fibromialgia", "729.1", 3),
                  Cond("frattura_femore", "820.8", 6)};
  const ProfiloCondizione c = p.Condizioni[5];
  for (auto _ : state) benchmark::DoNotOptimize(LookupInpsPctWithProfile(p, c));
}
BENCHMARK(BM_InpsLookupNoDMMissConcurrent);

// Stage-2 steps 30-32: the invalidating rules, the DM table with its mapping, the overrides.
void BM_InpsStartupSteps(benchmark::State& state) {
  if (!EngineStarted()) {
    state.SkipWithError("start-up failed");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(loadInvalidanteRules());
    benchmark::DoNotOptimize(loadInpsPctTables());
    benchmark::DoNotOptimize(loadInpsPctVariantOverrides());
  }
}
BENCHMARK(BM_InpsStartupSteps)->Unit(benchmark::kMillisecond);

}  // namespace
