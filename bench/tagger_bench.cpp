// Tagging: the demonstration folder (documents read once, tagged on every iteration) and one
// invented 50 KB report; the quoting of objective-examination signs (56 patterns over every
// text); and the start of a whole process that loads the engine (`breluna-inspect knowledge`),
// timed from outside. (Its peak memory is read with `/usr/bin/time -f %M`: a spawned child's
// rusage also counts the benchmark's own pages.)
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "app/startup.h"
#include "common/log.h"
#include "demo_folder.h"
#include "engine/tagging/metatag.h"
#include "sample_reports.h"

extern char** environ;
#include "engine/tagging/obiettivita_signs.h"

namespace {

void BM_TagDemoFolder(benchmark::State& state) {
  auto folder = breluna::bench::LoadDemoFolder(state);
  if (!folder) return;
  for (auto _ : state) {
    for (const auto& d : folder->docs) benchmark::DoNotOptimize(breluna::engine::TagDocument(d));
  }
  state.counters["docs"] = static_cast<double>(folder->docs.size());
  state.counters["per_doc"] = benchmark::Counter(static_cast<double>(folder->docs.size()),
                                                 benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["per_KB"] = benchmark::Counter(static_cast<double>(folder->textBytes) / 1024.0,
                                                benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TagDemoFolder)->Unit(benchmark::kMillisecond);

void BM_TagReport50K(benchmark::State& state) {
  breluna::log::SetStderrEnabled(false);
  if (!breluna::app::RunStartup()) {
    state.SkipWithError("start-up failed");
    return;
  }
  breluna::engine::DocParsed doc;
  doc.NomeFile = "lettera_dimissione.pdf";
  doc.TipoReferto = "Lettera di dimissione";
  static const std::string report = breluna::bench::ClinicalReport(50 * 1024);
  doc.Testo = report;
  size_t tags = 0;
  for (auto _ : state) {
    auto t = breluna::engine::TagDocument(doc);
    tags = t.size();
    benchmark::DoNotOptimize(t);
  }
  state.counters["tags"] = static_cast<double>(tags);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.Testo.size()));
}
BENCHMARK(BM_TagReport50K)->Unit(benchmark::kMillisecond);

// The wall time of `breluna-inspect knowledge` (reader, ICD-9-CM catalogue and engine start,
// then the start-up trace printed).
void BM_ProcessStartInspectKnowledge(benchmark::State& state) {
  const char* argv[] = {BRELUNA_INSPECT, "knowledge", nullptr};
  for (auto _ : state) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
      state.SkipWithError("breluna-inspect did not start");
      return;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("breluna-inspect knowledge failed");
      return;
    }
  }
}
BENCHMARK(BM_ProcessStartInspectKnowledge)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_ObiettivitaSignsDemoFolder(benchmark::State& state) {
  auto folder = breluna::bench::LoadDemoFolder(state);
  if (!folder) return;
  size_t found = 0;
  for (auto _ : state) found = breluna::engine::ExtractObiettivitaSignsVerbatim(folder->docs).size();
  state.counters["signs"] = static_cast<double>(found);
  state.counters["per_KB"] = benchmark::Counter(static_cast<double>(folder->textBytes) / 1024.0,
                                                benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ObiettivitaSignsDemoFolder)->Unit(benchmark::kMicrosecond);

}  // namespace
