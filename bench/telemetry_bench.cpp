// The usage telemetry and the audit log: what the start event costs the starting thread, one
// tracked event, and an audit log growing to 1,000 entries (every entry rewrites the file).
#include <benchmark/benchmark.h>

#include "app/audit.h"
#include "app/telemetry_start.h"
#include "testutil.h"

namespace breluna::bench {
namespace {

// The start event as buildHandler fires it; no consent file, so nothing leaves.
void BM_TelemetryFireAppStart(benchmark::State& state) {
  testutil::TempDir config;
  app::Seams s = app::DefaultSeams();
  s.configDir = [dir = config.path()] { return dir; };
  for (auto _ : state) app::fireAppStart(s);
}
BENCHMARK(BM_TelemetryFireAppStart)->Unit(benchmark::kMicrosecond);

// One event into a full queue (the oldest gives way), as every event after the 500th.
void BM_TelemetryTrack(benchmark::State& state) {
  app::telemetry::Client c("https://127.0.0.1:1", "BR", "0.1.60", "anon-0000000000000000",
                           [](const app::HttpsCall&) -> Result<app::HttpsReply> { return Fail("mai"); });
  c.SetConsent(true);
  for (auto _ : state) c.Track("app_start", {{"os", "linux"}});
}
BENCHMARK(BM_TelemetryTrack);

// 1,000 entries logged one after the other into a fresh file.
void BM_AuditLog1000(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    testutil::TempDir dir;
    app::audit::Logger log(dir.path() + "/audit.json");
    state.ResumeTiming();
    for (int i = 0; i < 1000; ++i)
      if (!log.Log("Dott.ssa Maria Rossi", "copia_diagnosi", "Diabete mellito tipo 2 in terapia insulinica"))
        return state.SkipWithError("write failed");
  }
}
BENCHMARK(BM_AuditLog1000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace breluna::bench
