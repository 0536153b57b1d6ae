// What the message-1750 work adds: its start-up entries (the evaluator's tables, the pilot
// pathologies and both province documents), one evaluation of the demonstration patient, and the
// final check of five certificate codes against the official catalogue.
#include <benchmark/benchmark.h>

#include "demo_folder.h"
#include "engine/inps/experimental_pathologies.h"
#include "engine/inps/province_italiane.h"
#include "engine/inps/province_sperimentali.h"
#include "engine/inps/mess1750_evaluator.h"
#include "engine/finish/icd9_catalogue_check.h"
#include "icd9/db.h"
#include "start_once.h"

namespace {

using namespace breluna;

void BM_Mess1750StartupEntries(benchmark::State& state) {
  if (!bench::StartOnce(state)) return;
  for (auto _ : state) {
    bool ok = engine::initMess1750Evaluator().has_value() && engine::initExperimentalPathologies().has_value() &&
              engine::loadExperimentalPathologies().has_value() && engine::loadProvinceItaliane().has_value() &&
              engine::loadProvinceSperimentali().has_value();
    if (!ok) {
      state.SkipWithError("a start-up entry failed");
      return;
    }
  }
}
BENCHMARK(BM_Mess1750StartupEntries)->Unit(benchmark::kMicrosecond);

void BM_EvaluateMess1750(benchmark::State& state) {
  auto profile = bench::DemoProfile(state);
  if (!profile) return;
  for (auto _ : state) benchmark::DoNotOptimize(engine::EvaluateMess1750(*profile, breluna::Now()));
}
BENCHMARK(BM_EvaluateMess1750)->Unit(benchmark::kMicrosecond);

void BM_PostProcessFiveCodes(benchmark::State& state) {
  static const auto db = icd9::BuildDB();
  if (!db) {
    state.SkipWithError("no ICD-9-CM catalogue");
    return;
  }
  const std::vector<engine::CodiceICD9> codes = {{.Codice = "4019"}, {.Codice = " 401.9"}, {.Codice = "v103"},
                                                 {.Codice = "250.00"}, {.Codice = "401.7"}};
  auto lookup = [](std::string_view code) -> std::pair<std::string, bool> {
    auto [c, found] = db->Lookup(code);
    return {c.Descrizione, found};
  };
  for (auto _ : state) benchmark::DoNotOptimize(engine::PostProcessCodiciICD9(codes, lookup));
}
BENCHMARK(BM_PostProcessFiveCodes)->Unit(benchmark::kMicrosecond);

}  // namespace
