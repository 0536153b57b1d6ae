// The local API: the cached view-model script, and uploads through the real server with the
// peak resident memory they leave.
#include <httplib.h>

#include <fstream>

#include <benchmark/benchmark.h>

#include "app/api.h"
#include "app/server.h"
#include "app/startup.h"
#include "common/log.h"
#include "testutil.h"

namespace breluna::bench {
namespace {

long StatusKiB(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(key)) return std::stol(line.substr(std::string(key).size()));
  return 0;
}

// /api/profile.js once the demonstration folder's analysis is cached.
void BM_ApiProfileJsCached(benchmark::State& state) {
  log::SetStderrEnabled(false);
  if (!app::RunStartup()) return state.SkipWithError("start-up failed");
  app::Api api;
  app::Request open;
  open.method = "POST";
  open.path = "/api/open";
  open.body = app::BodyFromString(R"({"dir":")" + testutil::SourceDir() + "/demo/Referti demo\"}");
  if (api.Handle(open).status != 200) return state.SkipWithError("analysis failed");
  app::Request r;
  r.path = "/api/profile.js";
  size_t bytes = 0;
  for (auto _ : state) {
    app::Response a = api.Handle(r);
    bytes = a.body.size();
    benchmark::DoNotOptimize(a);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ApiProfileJsCached)->Unit(benchmark::kMicrosecond);

// One upload of N MiB in one file part through 127.0.0.1; the analysis is left out.
void BM_ApiUploadThroughServer(benchmark::State& state) {
  log::SetStderrEnabled(false);
  testutil::TempDir tmp;
  setenv("TMPDIR", tmp.path().c_str(), 1);
  app::Seams seams = app::DefaultSeams();
  seams.analyze = [](const std::string&, const std::vector<std::string>&, const analysis::ProgressFunc&) -> Result<analysis::FullAnalysis> {
    return analysis::FullAnalysis{};
  };
  app::Api api(seams);
  app::LocalServer server(api);
  if (!server.Start()) return state.SkipWithError("server failed");
  httplib::Client c("127.0.0.1", server.port());
  c.set_read_timeout(60, 0);
  const size_t size = static_cast<size_t>(state.range(0)) << 20;
  const std::string head = "--XyZ\r\nContent-Disposition: form-data; name=\"files\"; filename=\"f.pdf\"\r\n\r\n";
  const std::string tail = "\r\n--XyZ--\r\n";
  const std::string chunk(1 << 20, 'x');
  long rssBefore = StatusKiB("VmRSS:");
  for (auto _ : state) {
    auto r = c.Post(
        "/api/upload", {{"Cookie", "breluna_t=" + server.secret()}}, head.size() + size + tail.size(),
        [&](size_t offset, size_t, httplib::DataSink& sink) {
          if (offset == 0) sink.write(head.data(), head.size());
          for (size_t done = 0; done < size; done += chunk.size()) sink.write(chunk.data(), std::min(chunk.size(), size - done));
          sink.write(tail.data(), tail.size());
          return true;
        },
        "multipart/form-data; boundary=XyZ");
    if (!r || r->status != 200) return state.SkipWithError("upload failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  state.counters["rss_growth_MiB"] = (StatusKiB("VmRSS:") - rssBefore) / 1024.0;
  state.counters["peak_rss_MiB"] = StatusKiB("VmHWM:") / 1024.0;
  server.Stop();
  unsetenv("TMPDIR");
}
BENCHMARK(BM_ApiUploadThroughServer)->Arg(150)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace breluna::bench
