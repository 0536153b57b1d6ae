// The folder scan over 200 small generated files of the kinds a patient's folder holds.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/startup.h"
#include "start_once.h"
#include "common/log.h"
#include "parser/folder_scan.h"
#include "testutil.h"

namespace {

void BM_FolderScan200(benchmark::State& state) {
  if (!breluna::bench::StartOnce(state)) return;
  breluna::testutil::TempDir dir;
  for (int i = 0; i < 200; ++i) {
    std::string name = fmt::format("{:03}", i);
    switch (i % 4) {
      case 0: dir.Write("referto_" + name + ".rtf", "{\\rtf1\\ansi Referto di controllo " + name + "\\par}"); break;
      case 1: dir.Write("Esami/lab_" + name + ".pdf", "%PDF-1.4\n% referto " + name + "\n"); break;
      case 2: dir.Write("nota_" + name + ".txt", "non letto"); break;
      default: dir.Write("immagine_" + name + ".png", "\x89PNG\r\n\x1a\n"); break;
    }
  }
  for (auto _ : state) {
    auto docs = breluna::parser::ParseDirectoryProgress(dir.path(), nullptr);
    benchmark::DoNotOptimize(docs);
  }
  state.counters["per_file"] = benchmark::Counter(200, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FolderScan200)->Unit(benchmark::kMillisecond);

}  // namespace
