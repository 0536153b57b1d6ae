// The profile of the demonstration folder: merging the tags of all its reports into one
// profile, and the same preceded by tagging them, as an analysis does; the pruning of its
// conditions' modifiers against the attached reports; the dating of its conditions (first
// diagnosis and history events); the cleaning of its section texts.
#include <benchmark/benchmark.h>

#include <map>

#include "demo_folder.h"
#include "engine/profile/anamnesis_dates.h"
#include "engine/tagging/attachable.h"
#include "engine/finish/demographics.h"
#include "engine/pipeline/profile_passes.h"
#include "engine/profile/modifier_pruning.h"
#include "engine/profile/causal_chains.h"
#include "engine/finish/code_ranking.h"
#include "engine/profile/merge_by_code.h"
#include "engine/knowledge/section_pii.h"
#include "engine/tagging/metatag.h"

namespace {

using breluna::engine::ClinicalTag;

std::vector<ClinicalTag> TagAll(const std::vector<breluna::engine::DocParsed>& docs) {
  std::vector<ClinicalTag> tags;
  for (const auto& d : docs)
    if (breluna::engine::IsAllegabileDoc(d))
      for (auto& t : breluna::engine::TagDocument(d)) tags.push_back(std::move(t));
  return tags;
}

void BM_ProfileDemoFolder(benchmark::State& state) {
  auto folder = breluna::bench::LoadDemoFolder(state);
  if (!folder) return;
  std::vector<ClinicalTag> tags = TagAll(folder->docs);
  for (auto _ : state) benchmark::DoNotOptimize(breluna::engine::BuildProfile(tags, breluna::Now()));
  state.counters["tags"] = static_cast<double>(tags.size());
}
BENCHMARK(BM_ProfileDemoFolder)->Unit(benchmark::kMicrosecond);

void BM_TagAndProfileDemoFolder(benchmark::State& state) {
  auto folder = breluna::bench::LoadDemoFolder(state);
  if (!folder) return;
  for (auto _ : state) benchmark::DoNotOptimize(breluna::engine::BuildProfile(TagAll(folder->docs), breluna::Now()));
  state.counters["docs"] = static_cast<double>(folder->docs.size());
}
BENCHMARK(BM_TagAndProfileDemoFolder)->Unit(benchmark::kMillisecond);

// Each iteration prunes a fresh copy of the built profile (copying and releasing are not timed).
void BM_PruneModifiersDemoProfile(benchmark::State& state) {
  auto folder = breluna::bench::LoadDemoFolder(state);
  if (!folder) return;
  breluna::engine::ClinicalProfile built = breluna::engine::BuildProfile(TagAll(folder->docs), breluna::Now());
  built.Documenti = folder->docs;
  breluna::engine::ClinicalProfile p;
  for (auto _ : state) {
    state.PauseTiming();
    p = built;  // the previous copy is also released here, untimed
    state.ResumeTiming();
    breluna::engine::PruneModifiersByClosestLeftKw(p);
    benchmark::DoNotOptimize(p);
  }
  state.counters["conditions"] = static_cast<double>(built.Condizioni.size());
}
BENCHMARK(BM_PruneModifiersDemoProfile)->Unit(benchmark::kMicrosecond);

// The dating of the built profile's conditions: the builder's run (no documents yet) and the
// driver's run with the reports, fiscal code and age attached. Copies are not timed.
void BM_CollectAllDatesDemoProfile(benchmark::State& state) {
  auto folder = breluna::bench::LoadDemoFolder(state);
  if (!folder) return;
  breluna::engine::ClinicalProfile built = breluna::engine::BuildProfile(TagAll(folder->docs), breluna::Now());
  breluna::engine::ClinicalProfile p;
  for (auto _ : state) {
    state.PauseTiming();
    p = built;
    state.ResumeTiming();
    breluna::engine::collectAllDates(p, breluna::Now());
    benchmark::DoNotOptimize(p);
  }
  state.counters["conditions"] = static_cast<double>(built.Condizioni.size());
}
BENCHMARK(BM_CollectAllDatesDemoProfile)->Unit(benchmark::kMicrosecond);

void BM_CollectAnamnesisEventsDemoProfile(benchmark::State& state) {
  auto folder = breluna::bench::LoadDemoFolder(state);
  if (!folder) return;
  breluna::engine::ClinicalProfile built = breluna::engine::BuildProfile(TagAll(folder->docs), breluna::Now());
  built.Documenti = folder->docs;
  built.Referti = breluna::engine::BuildRecord(folder->docs, {});
  std::vector<breluna::engine::DemografiaScritta> letture;
  for (const auto& r : built.Referti)
    if (r.LunghezzaTesto > 0) letture.push_back(r.Demografia);
  breluna::engine::SetDemographicsFromCF(built, "", letture, breluna::Now());
  breluna::engine::ClinicalProfile p;
  for (auto _ : state) {
    state.PauseTiming();
    p = built;
    state.ResumeTiming();
    breluna::engine::CollectAnamnesisEvents(p, breluna::Now());
    benchmark::DoNotOptimize(p);
  }
}
BENCHMARK(BM_CollectAnamnesisEventsDemoProfile)->Unit(benchmark::kMicrosecond);

// Steps 20 to 24 on the demonstration profile's conditions, each on its own: the merge by code
// with gravity, primary derivation and order; the causal-chain labels; the certificate code
// ranking (candidates, order, cap, flag).
void BM_MergeByCodeDemo(benchmark::State& state) {
  auto folder = breluna::bench::LoadDemoFolder(state);
  if (!folder) return;
  breluna::engine::ClinicalProfile p = breluna::engine::BuildProfile(TagAll(folder->docs), breluna::Now());
  std::map<std::string, breluna::engine::ProfiloCondizione> table;
  for (const auto& c : p.Condizioni) table[c.Nome] = c;
  for (auto _ : state) {
    auto t = table;
    breluna::engine::mergeByCode(t);
    benchmark::DoNotOptimize(breluna::engine::conditionTableToList(t, {}));
  }
  state.counters["conditions"] = static_cast<double>(table.size());
}
BENCHMARK(BM_MergeByCodeDemo)->Unit(benchmark::kMicrosecond);

void BM_CausalChainLabelsDemo(benchmark::State& state) {
  auto folder = breluna::bench::LoadDemoFolder(state);
  if (!folder) return;
  breluna::engine::ClinicalProfile p = breluna::engine::BuildProfile(TagAll(folder->docs), breluna::Now());
  for (auto _ : state) {
    auto conds = p.Condizioni;
    breluna::engine::applyCausalChainLabels(conds);
    benchmark::DoNotOptimize(conds);
  }
}
BENCHMARK(BM_CausalChainLabelsDemo)->Unit(benchmark::kMicrosecond);

void BM_RankCertificateCodesDemo(benchmark::State& state) {
  auto folder = breluna::bench::LoadDemoFolder(state);
  if (!folder) return;
  breluna::engine::ClinicalProfile p = breluna::engine::BuildProfile(TagAll(folder->docs), breluna::Now());
  for (auto _ : state) {
    breluna::engine::rankCertificateCodes(p, breluna::Now());
    benchmark::DoNotOptimize(p.CodiciICD9);
  }
  state.counters["codes"] = static_cast<double>(p.CodiciICD9.size());
}
BENCHMARK(BM_RankCertificateCodesDemo)->Unit(benchmark::kMicrosecond);

}  // namespace

// Personal data taken out of the report sections of the demonstration profile, as the texts
// that quote them do; "per_KB" is the time per KB of section text.
void BM_StripSectionPIIDemoSections(benchmark::State& state) {
  auto folder = breluna::bench::LoadDemoFolder(state);
  if (!folder) return;
  breluna::engine::ClinicalProfile p = breluna::engine::BuildProfile(TagAll(folder->docs), breluna::Now());
  std::vector<std::string> texts;
  for (const auto& [_, text] : p.Sezioni) texts.push_back(text);
  for (const auto& v : p.DiagnosiVerbatim) texts.push_back(v.Testo);
  double bytes = 0;
  for (const auto& t : texts) bytes += static_cast<double>(t.size());
  for (auto _ : state)
    for (const auto& t : texts) benchmark::DoNotOptimize(breluna::engine::StripSectionPII(t));
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
  state.counters["KB"] = bytes / 1024;
  state.counters["per_KB"] =
      benchmark::Counter(bytes / 1024, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_StripSectionPIIDemoSections)->Unit(benchmark::kMicrosecond);
