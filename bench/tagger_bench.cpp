// Tagging the demonstration folder: the documents are read once, then tagged on every iteration.
#include <benchmark/benchmark.h>

#include "app/startup.h"
#include "common/log.h"
#include "engine/doc_parsed.h"
#include "engine/metatag.h"
#include "parser/folder_scan.h"
#include "testutil.h"

namespace {

void BM_TagDemoFolder(benchmark::State& state) {
  breluna::log::SetStderrEnabled(false);
  if (!breluna::app::RunStartup()) {
    state.SkipWithError("start-up failed");
    return;
  }
  auto docs = breluna::parser::ParseDirectoryProgress(breluna::testutil::SourceDir() + "/demo/Referti demo", nullptr);
  if (!docs) {
    state.SkipWithError("demo folder unreadable");
    return;
  }
  std::vector<breluna::engine::DocParsed> parsed;
  size_t bytes = 0;
  for (const auto& d : *docs) {
    parsed.push_back(breluna::engine::FromParsedDocument(d));
    bytes += d.Testo.size();
  }
  for (auto _ : state) {
    for (const auto& d : parsed) benchmark::DoNotOptimize(breluna::engine::TagDocument(d));
  }
  state.counters["docs"] = static_cast<double>(parsed.size());
  state.counters["per_doc"] = benchmark::Counter(static_cast<double>(parsed.size()),
                                                 benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["per_KB"] = benchmark::Counter(static_cast<double>(bytes) / 1024.0,
                                                benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TagDemoFolder)->Unit(benchmark::kMillisecond);

}  // namespace
