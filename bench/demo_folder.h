// The demonstration folder read once for the benchmarks that work on one patient's documents:
// the engine is started and every document is read and converted to the engine's record.
#pragma once
#include <optional>
#include <vector>

#include <benchmark/benchmark.h>

#include "analysis/conversion.h"
#include "app/startup.h"
#include "common/log.h"
#include "engine/tagging/doc_parsed.h"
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

}  // namespace breluna::bench
