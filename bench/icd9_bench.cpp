// The ICD-9-CM catalogue database built from the official diagnoses and one ranked search over
// all of them, and the start-up time of the knowledge documents of qualifiers, markers, coverage,
// score conversions, alert rules and the four documents loaded without being consulted, plus
// the chapters document.
#include <benchmark/benchmark.h>

#include "engine/knowledge/alert_rules.h"
#include "engine/knowledge/diagnosis_exclusions.h"
#include "engine/knowledge/diagnosis_qualifiers.h"
#include "engine/knowledge/farmaci_italiani.h"
#include "engine/knowledge/hedging_rules.h"
#include "engine/knowledge/implicit_coverage.h"
#include "engine/knowledge/molecular_markers.h"
#include "engine/knowledge/score_conversions.h"
#include "engine/knowledge/score_definitions.h"
#include "icd9/chapters.h"
#include "icd9/db.h"

namespace {

using namespace breluna;

void BM_ICD9BuildDB(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(icd9::BuildDB());
}
BENCHMARK(BM_ICD9BuildDB)->Unit(benchmark::kMillisecond);

void BM_ICD9Search(benchmark::State& state) {
  auto db = icd9::BuildDB();
  if (!db) return state.SkipWithError("no database");
  for (auto _ : state) benchmark::DoNotOptimize(db->Search("scompenso cardiaco cronico", 0));
}
BENCHMARK(BM_ICD9Search)->Unit(benchmark::kMillisecond);

// What these documents add to the start.
void BM_StartupAddedDocuments(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(engine::loadHedgingRules());
    benchmark::DoNotOptimize(engine::loadDiagnosisExclusions());
    benchmark::DoNotOptimize(engine::loadAlertRules());
    benchmark::DoNotOptimize(engine::loadScoreDefinitions());
    benchmark::DoNotOptimize(engine::loadFarmaciItaliani());
    benchmark::DoNotOptimize(engine::loadScoreConversions());
    benchmark::DoNotOptimize(engine::loadDiagnosisQualifiers());
    benchmark::DoNotOptimize(engine::loadMolecularMarkers());
    benchmark::DoNotOptimize(engine::loadImplicitCoverage());
    benchmark::DoNotOptimize(icd9::loadChapters());
  }
}
BENCHMARK(BM_StartupAddedDocuments)->Unit(benchmark::kMillisecond);

}  // namespace
