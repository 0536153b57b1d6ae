// The profile of the demonstration folder: merging the tags of all its reports into one
// profile, and the same preceded by tagging them, as an analysis does.
#include <benchmark/benchmark.h>

#include "demo_folder.h"
#include "engine/profile/attachable.h"
#include "engine/profile/build_profile.h"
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
  for (auto _ : state) benchmark::DoNotOptimize(breluna::engine::BuildProfile(tags));
  state.counters["tags"] = static_cast<double>(tags.size());
}
BENCHMARK(BM_ProfileDemoFolder)->Unit(benchmark::kMicrosecond);

void BM_TagAndProfileDemoFolder(benchmark::State& state) {
  auto folder = breluna::bench::LoadDemoFolder(state);
  if (!folder) return;
  for (auto _ : state) benchmark::DoNotOptimize(breluna::engine::BuildProfile(TagAll(folder->docs)));
  state.counters["docs"] = static_cast<double>(folder->docs.size());
}
BENCHMARK(BM_TagAndProfileDemoFolder)->Unit(benchmark::kMillisecond);

}  // namespace
