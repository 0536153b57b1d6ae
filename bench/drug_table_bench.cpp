// The drug table and the therapy and procedure keywords: what the drug table adds to the start,
// and what steps 14-15 of the tagger add per document (the demonstration folder tagged with the
// shipped keyword lists and with both lists empty).
#include <benchmark/benchmark.h>

#include "common/jsondoc.h"
#include "common/text.h"
#include "demo_folder.h"
#include "engine/knowledge/startup.h"
#include "engine/knowledge/therapy_vocabulary.h"
#include "engine/tagging/farmaci_atc.h"
#include "engine/tagging/metatag.h"

namespace {

void BM_LoadFarmaciATC(benchmark::State& state) {
  breluna::log::SetStderrEnabled(false);
  for (auto _ : state) {
    auto r = breluna::engine::loadFarmaciATC();
    if (!r) {
      state.SkipWithError(r.error().error.message.c_str());
      return;
    }
  }
  state.counters["entries"] = double(breluna::engine::farmaciATC().size());
}
BENCHMARK(BM_LoadFarmaciATC)->Unit(benchmark::kMillisecond);

void BM_ResolveFarmaco(benchmark::State& state) {
  breluna::log::SetStderrEnabled(false);
  if (!breluna::engine::loadFarmaciATC()) return;
  const char* names[] = {"Eliquis 5 mg", "METFORMINA", "Sinemet cpr", "Lasix 25 mg cpr.", "nessuno"};
  for (auto _ : state)
    for (const char* n : names) benchmark::DoNotOptimize(breluna::engine::ResolveFarmaco(n));
  state.SetItemsProcessed(state.iterations() * 5);
}
BENCHMARK(BM_ResolveFarmaco);

// Per document, arg 1: the shipped keyword lists; arg 0: both lists empty (steps 14-15 find
// nothing to do).
void BM_TagDemoFolderKeywords(benchmark::State& state) {
  auto folder = breluna::bench::LoadDemoFolder(state);
  if (!folder) return;
  bool withKeywords = state.range(0) != 0;
  if (!withKeywords) {
    const breluna::jsondoc::Source empty = [](std::string_view n) -> std::optional<std::string> {
      if (n == "therapy_keywords.json" || n == "procedure_keywords.json") return "[]";
      return std::nullopt;
    };
    (void)breluna::engine::loadTherapyKeywords(empty);
    (void)breluna::engine::loadProcedureKeywords(empty);
  }
  for (auto _ : state)
    for (const auto& d : folder->docs) benchmark::DoNotOptimize(breluna::engine::TagDocument(d));
  (void)breluna::engine::loadTherapyKeywords();
  (void)breluna::engine::loadProcedureKeywords();
  state.counters["per_doc"] = benchmark::Counter(static_cast<double>(folder->docs.size()),
                                                 benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TagDemoFolderKeywords)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The scans alone: both keyword indexes over the lower-cased text of every demonstration document.
void BM_TherapyProcedureScans(benchmark::State& state) {
  auto folder = breluna::bench::LoadDemoFolder(state);
  if (!folder) return;
  std::vector<std::string> lower;
  for (const auto& d : folder->docs) lower.push_back(breluna::text::ToLowerKeep(d.Testo));
  for (auto _ : state)
    for (const auto& l : lower) {
      benchmark::DoNotOptimize(breluna::engine::therapyKeywordIndex().Scan(l));
      benchmark::DoNotOptimize(breluna::engine::procedureKeywordIndex().Scan(l));
    }
  state.counters["per_doc"] = benchmark::Counter(static_cast<double>(folder->docs.size()),
                                                 benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TherapyProcedureScans)->Unit(benchmark::kMicrosecond);

}  // namespace
