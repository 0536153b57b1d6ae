// The update routes against a local https hub: the check's round trip, and a 50 MiB installer
// downloaded, written and hashed in one pass, with the growth of the peak resident memory it
// causes (flat: the installer is never held in memory).
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/api.h"
#include "app/updater.h"
#include "common/log.h"
#include "fake_hub.h"
#include "testutil.h"

namespace breluna::bench {
namespace {

long PeakKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  return 0;
}

std::string GeneratedSha256(uint64_t size) {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  EVP_DigestInit_ex(md, EVP_sha256(), nullptr);
  std::string buf(64 * 1024, '\0');
  for (uint64_t off = 0; off < size; off += buf.size()) {
    size_t n = std::min<uint64_t>(buf.size(), size - off);
    for (size_t i = 0; i < n; ++i) buf[i] = testutil::GeneratedByte(off + i);
    EVP_DigestUpdate(md, buf.data(), n);
  }
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(md, d, &len);
  EVP_MD_CTX_free(md);
  std::string hex;
  for (unsigned i = 0; i < len; ++i) hex += fmt::format("{:02x}", d[i]);
  return hex;
}

struct HubFixture {
  testutil::TempDir dir;
  std::unique_ptr<testutil::FakeHub> hub;
  HubFixture() {
    log::SetStderrEnabled(false);
    testutil::WriteTestCertificate(dir.path() + "/hub.pem", dir.path() + "/hub.key", "IP:127.0.0.1");
    setenv("SSL_CERT_FILE", (dir.path() + "/hub.pem").c_str(), 1);
    hub = std::make_unique<testutil::FakeHub>(dir.path() + "/hub.pem", dir.path() + "/hub.key");
    setenv("QORVIS_URL", hub->Base().c_str(), 1);
  }
  ~HubFixture() {
    hub.reset();
    unsetenv("QORVIS_URL");
    unsetenv("SSL_CERT_FILE");
  }
};

// /api/update through the handler: one https exchange with a fresh connection each time.
void BM_UpdateCheckFakeHub(benchmark::State& state) {
  HubFixture f;
  f.hub->Answer(R"({"latest":"0.1.100","up_to_date":false,"url":"https://h/s.deb"})");
  app::Api api;
  app::Request r;
  r.path = "/api/update";
  for (auto _ : state) {
    app::Response a = api.Handle(r);
    if (a.body.find("\"reachable\":true") == std::string::npos) return state.SkipWithError("hub not reached");
  }
}
BENCHMARK(BM_UpdateCheckFakeHub)->Unit(benchmark::kMillisecond)->UseRealTime();

// The installer's download, file and digest; the opener only deletes the verified file.
void BM_InstallerDownload50MiB(benchmark::State& state) {
  HubFixture f;
  const uint64_t size = 50ull << 20;
  f.hub->generatedSize = size;
  f.hub->Answer(Json{{"latest", "0.1.100"}, {"url", f.hub->Base() + "/dl/setup.deb"}, {"sha256", GeneratedSha256(size)}}
                    .dump());
  auto open = [](const std::string& path) -> Status {
    unlink(path.c_str());
    return {};
  };
  long before = PeakKiB();
  for (auto _ : state) {
    auto o = app::UpdateApply(app::HttpsFetch, open, f.dir.path());
    if (!o.started) return state.SkipWithError(o.answer.dump().c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  state.counters["peak_rss_growth_KiB"] = static_cast<double>(PeakKiB() - before);
}
BENCHMARK(BM_InstallerDownload50MiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace breluna::bench
