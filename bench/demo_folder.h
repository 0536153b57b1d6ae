// The demonstration folder read once for the benchmarks that work on one patient's documents:
// the engine is started and every document is read and converted to the engine's record; or
// the folder's finished profile, for the benchmarks of the passes over it.
#pragma once
#include <memory>
#include <optional>
#include <vector>

#include <benchmark/benchmark.h>

#include "analysis/conversion.h"
#include "analysis/run_analysis.h"
#include "app/startup.h"
#include "common/log.h"
#include "engine/model/doc_parsed.h"
#include "parser/folder_scan.h"
#include "testutil.h"

namespace breluna::bench {

struct DemoFolder {
  std::vector<engine::DocParsed> docs;
  size_t textBytes = 0;
};

// Marks the benchmark skipped and returns nothing when the engine or the folder fails.
inline std::optional<DemoFolder> LoadDemoFolder(benchmark::State& state) {
  log::SetStderrEnabled(false);
  if (!app::RunStartup()) {
    state.SkipWithError("start-up failed");
    return std::nullopt;
  }
  auto read = parser::ParseDirectoryProgress(testutil::SourceDir() + "/demo/Referti demo", nullptr);
  if (!read) {
    state.SkipWithError("demo folder unreadable");
    return std::nullopt;
  }
  DemoFolder f;
  for (const auto& d : *read) {
    f.docs.push_back(analysis::parsedDocToDocParsed(d));
    f.textBytes += d.Testo.size();
  }
  return f;
}

// The demonstration folder's finished profile, as the analysis makes it (the engine started and,
// when asked, the folder's documents handed back); nothing, with the benchmark skipped, when the
// start, the folder or the analysis fails.
inline std::shared_ptr<engine::ClinicalProfile> DemoProfile(benchmark::State& state, DemoFolder* folder = nullptr) {
  auto loaded = LoadDemoFolder(state);
  if (!loaded) return nullptr;
  if (folder) *folder = std::move(*loaded);
  analysis::AnalysisRequest req;
  req.Dir = testutil::SourceDir() + "/demo/Referti demo";
  auto r = analysis::runAnalysis(analysis::Config{}, nullptr, req);
  if (!r.Profilo) state.SkipWithError("no profile");
  return r.Profilo;
}

}  // namespace breluna::bench
