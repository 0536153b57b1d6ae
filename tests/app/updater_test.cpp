#include "app/updater.h"

#include <openssl/sha.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/api.h"
#include "common/log.h"
#include "fake_hub.h"
#include "testutil.h"

namespace breluna::app {
namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string Sha256Hex(const std::string& bytes, bool upper = false) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d);
  std::string out;
  for (unsigned char c : d) out += upper ? fmt::format("{:02X}", c) : fmt::format("{:02x}", c);
  return out;
}

class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testutil::WriteTestCertificate(certs.path() + "/hub.pem", certs.path() + "/hub.key", "IP:127.0.0.1");
    setenv("SSL_CERT_FILE", (certs.path() + "/hub.pem").c_str(), 1);
    setenv("TMPDIR", tmp.path().c_str(), 1);
    unsetenv("TORMEX_HUB_URL");
    hub = std::make_unique<testutil::FakeHub>(certs.path() + "/hub.pem", certs.path() + "/hub.key");
    setenv("QORVIS_URL", hub->Base().c_str(), 1);
    log::SetStderrEnabled(false);
  }
  void TearDown() override {
    hub.reset();
    for (const char* v : {"SSL_CERT_FILE", "TMPDIR", "QORVIS_URL", "TORMEX_HUB_URL"}) unsetenv(v);
    log::SetStderrEnabled(true);
  }
  Seams TestSeams() {
    Seams s = DefaultSeams();
    s.analyze = [](const std::string&, const std::vector<std::string>&, const analysis::ProgressFunc&) {
      return Result<analysis::FullAnalysis>(analysis::FullAnalysis{});
    };
    s.openWithOS = [this](const std::string& path) -> Status {
      launched.push_back(path);
      return {};
    };
    s.quit = [this] { quitAt = Clock::now().time_since_epoch().count(); };
    return s;
  }
  // The status and the body as sent, e.g. `200 {"current":"0.1.60","uptodate":true}`.
  static std::string Call(Api& api, const std::string& path) {
    Request r;
    r.method = path == "/api/update" ? "GET" : "POST";
    r.path = path;
    Response a = api.Handle(r);
    if (a.body.ends_with("\n")) a.body.pop_back();
    return std::to_string(a.status) + " " + a.body;
  }
  static Json Body(const std::string& answer) { return Json::parse(answer.substr(4), nullptr, false); }
  std::vector<std::string> SetupFiles() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(tmp.path()))
      if (e.path().filename().string().starts_with("BRELUNA-Setup-")) out.push_back(e.path().string());
    return out;
  }
  std::string Offer(const std::string& latest, const std::string& file, const std::string& sha) {
    return Json{{"latest", latest}, {"up_to_date", false}, {"url", hub->Base() + "/dl/" + file}, {"sha256", sha}, {"size", 10}}
        .dump();
  }

  testutil::TempDir certs, tmp;
  std::unique_ptr<testutil::FakeHub> hub;
  std::vector<std::string> launched;
  std::atomic<Clock::rep> quitAt = 0;  // when the end came; 0 before
};

TEST_F(UpdaterTest, CheckReportsTheHubAnswerAsItStands) {
  std::string nineKiB = R"({"latest":"0.1.100","url":"https://x/y","pad":")" + std::string(9 * 1024, 'p') + R"("})";
  struct Case {
    std::string hub, latest, url;
    bool upToDate;
  } cases[] = {
      {R"({"latest":"0.1.60","up_to_date":false})", "0.1.60", "", false},
      {R"({"latest":"0.1.100","up_to_date":true,"url":"https://h/s.deb","size":3})", "0.1.100", "https://h/s.deb", true},
      {"<html>non JSON</html>", "", "", false},
      {nineKiB, "", "", false},  // cut at 8 KiB: it no longer decodes
      {R"({"latest":7,"up_to_date":"no","url":null})", "", "", false},
  };
  Api api(TestSeams());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hub.substr(0, 60));
    hub->Answer(c.hub);
    std::string a = Call(api, "/api/update");
    EXPECT_TRUE(a.starts_with("200 ")) << a;
    Json j = Body(a);
    EXPECT_EQ(j["current"], "0.1.60");
    EXPECT_EQ(j["reachable"], true);
    EXPECT_EQ(j["latest"], c.latest);
    EXPECT_EQ(j["url"], c.url);
    EXPECT_EQ(j["up_to_date"], c.upToDate);
  }
  EXPECT_EQ(hub->LastQuery(), "br|linux|0.1.60");
}

TEST_F(UpdaterTest, ApplyInstallsOnlyAVersionAboveOurs) {
  std::string sha = Sha256Hex(hub->installer);
  struct Case {
    std::string hub;
    bool installs;
  } cases[] = {
      {R"({"latest":"0.1.60","up_to_date":false})", false},
      {"non JSON", false},
      {Offer("0.1.59", "setup.deb", sha), false},  // never a downgrade
      {Offer("0.1.6", "setup.deb", sha), false},
      {Offer("", "setup.deb", sha), false},
      {Offer("0.1.x", "setup.deb", sha), false},
      {Json{{"latest", "0.2.0"}, {"up_to_date", true}, {"url", hub->Base() + "/dl/setup.deb"}, {"sha256", sha}}.dump(), false},
      {Offer("0.1.100", "setup.deb", sha), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hub.substr(0, 60));
    launched.clear();
    hub->downloads = 0;
    hub->Answer(c.hub);
    Seams s = TestSeams();
    s.installEndDelayMs = 0;
    Api api(s);
    std::string a = Call(api, "/api/update/apply");
    if (c.installs) {
      EXPECT_EQ(a, R"(200 {"latest":"0.1.100","ok":true})");
      EXPECT_EQ(launched.size(), 1u);
    } else {
      EXPECT_EQ(a, R"(200 {"current":"0.1.60","uptodate":true})");
      EXPECT_EQ(hub->downloads, 0);
      EXPECT_TRUE(launched.empty());
    }
  }
}

TEST_F(UpdaterTest, ApplyFailuresLaunchNothingAndLeaveNoFile) {
  std::string sha = Sha256Hex(hub->installer);
  const std::string integrity = "verifica integrità fallita: l'installer scaricato non corrisponde (sha256).";
  struct Case {
    std::string hub, error;
    int downloads;
  } cases[] = {
      {Offer("0.1.100", "setup.deb", ""), integrity, 1},
      {Offer("0.1.100", "setup.deb", Sha256Hex("altro")), integrity, 1},
      {Offer("0.1.100", "missing.deb", sha), "download non riuscito (HTTP 404)", 1},
      {Json{{"latest", "0.1.100"}, {"url", "http://127.0.0.1:1/dl/setup.deb"}, {"sha256", sha}}.dump(),
       "download fallito: https richiesto", 0},
      {Json{{"latest", "0.1.100"}, {"sha256", sha}}.dump(), "URL installer non disponibile", 0},
  };
  Api api(TestSeams());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hub.substr(0, 80));
    hub->downloads = 0;
    hub->Answer(c.hub);
    EXPECT_EQ(Call(api, "/api/update/apply"), "500 " + (Json{{"error", c.error}}).dump());
    EXPECT_EQ(hub->downloads, c.downloads);
    EXPECT_TRUE(launched.empty());
    EXPECT_TRUE(SetupFiles().empty());
  }
  EXPECT_EQ(quitAt, 0);
}

TEST_F(UpdaterTest, VerifiedInstallerIsStartedOnceAndTheProgramEnds) {
  hub->Answer(Offer("0.1.100", "setup.deb", Sha256Hex(hub->installer, /*upper=*/true)));
  Api api(TestSeams());
  Request up;
  up.method = "POST";
  up.path = "/api/upload";
  up.headers.emplace("content-type", "multipart/form-data; boundary=XyZ");
  up.body = BodyFromString(
      "--XyZ\r\nContent-Disposition: form-data; name=\"files\"; filename=\"referto.pdf\"\r\n\r\nx\r\n--XyZ--\r\n");
  ASSERT_EQ(api.Handle(up).status, 200);
  auto uploads = [&] {
    int n = 0;
    for (const auto& e : fs::directory_iterator(tmp.path())) n += e.path().filename().string().starts_with("breluna_ref_");
    return n;
  };
  ASSERT_GE(uploads(), 1);  // the folder and its claim

  auto t0 = Clock::now();
  EXPECT_EQ(Call(api, "/api/update/apply"), R"(200 {"latest":"0.1.100","ok":true})");
  ASSERT_EQ(launched.size(), 1u);
  EXPECT_EQ(SetupFiles(), launched);  // it stays: the installer runs from it
  EXPECT_TRUE(launched[0].ends_with(".deb"));
  EXPECT_EQ(testutil::ReadFile(launched[0]), hub->installer);
  struct stat st;
  ASSERT_EQ(stat(launched[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  for (int i = 0; i < 60 && !quitAt; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_NE(quitAt, 0);
  EXPECT_GE(Clock::time_point(Clock::duration(quitAt)) - t0, std::chrono::milliseconds(1500));
  EXPECT_EQ(uploads(), 0);  // no patient copy outlives the program
}

TEST_F(UpdaterTest, UnreachableOrUnverifiedHubIsNotReached) {
  testutil::WriteTestCertificate(certs.path() + "/other.pem", certs.path() + "/other.key", "IP:127.0.0.1");
  struct Case {
    std::string name, base, certFile;
  } cases[] = {
      {"certificate not trusted", hub->Base(), certs.path() + "/other.pem"},
      {"host name not in the certificate", hub->Base("localhost"), certs.path() + "/hub.pem"},
      {"plain http", "http://127.0.0.1:1", certs.path() + "/hub.pem"},
      {"no hub configured", "", certs.path() + "/hub.pem"},
  };
  hub->Answer(Offer("0.1.100", "setup.deb", Sha256Hex(hub->installer)));
  Api api(TestSeams());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setenv("QORVIS_URL", c.base.c_str(), 1);
    setenv("SSL_CERT_FILE", c.certFile.c_str(), 1);
    auto t0 = Clock::now();
    EXPECT_EQ(Call(api, "/api/update"), R"(200 {"current":"0.1.60","reachable":false})");
    std::string a = Call(api, "/api/update/apply");
    EXPECT_TRUE(a.starts_with(R"(500 {"error":"hub non raggiungibile: )")) << a;
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(5));
    if (c.base.starts_with("http:")) {
      EXPECT_EQ(a, R"(500 {"error":"hub non raggiungibile: https richiesto"})");
    }
  }
  EXPECT_EQ(hub->VersionQueries(), 0);
  hub->Stop();
  setenv("QORVIS_URL", hub->Base().c_str(), 1);
  EXPECT_EQ(Call(api, "/api/update"), R"(200 {"current":"0.1.60","reachable":false})");
  EXPECT_TRUE(launched.empty());
}

TEST_F(UpdaterTest, ApplyReportsAFileThatCannotBeMadeOrStarted) {
  hub->Answer(Offer("0.1.100", "setup.deb", Sha256Hex(hub->installer)));
  UpdateApplyOutcome o = UpdateApply(HttpsFetch, [](const std::string&) -> Status { return {}; }, tmp.path() + "/manca");
  EXPECT_EQ(o.status, 500);
  EXPECT_TRUE(o.answer["error"].get<std::string>().starts_with("creazione file installer: ")) << o.answer;

  o = UpdateApply(HttpsFetch, [](const std::string&) -> Status { return std::unexpected(Error{"xdg-open assente"}); },
                  tmp.path());
  EXPECT_EQ(o.answer, (Json{{"error", "avvio installer fallito: xdg-open assente"}}));
  EXPECT_FALSE(o.started);
  EXPECT_TRUE(SetupFiles().empty());
}

TEST_F(UpdaterTest, ClientPostsAndKeepsItsTimeLimit) {
  auto r = HttpsFetch({.url = hub->Base() + "/api/telemetry", .method = "POST", .body = R"({"eventi":[]})",
                       .contentType = "application/json", .timeout = std::chrono::seconds(10)});
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->status, 202);
  EXPECT_EQ(r->body, R"(application/json {"eventi":[]})");

  auto t0 = Clock::now();
  r = HttpsFetch({.url = hub->Base() + "/slow", .timeout = std::chrono::milliseconds(300)});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "tempo scaduto");
  EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(1200));
}

TEST(UpdaterPure, HubBaseFollowsTheVariables) {
  struct Case {
    const char *qorvis, *tormex, *want;
  } cases[] = {
      {"https://a.example/", "https://b.example", "https://a.example"},
      {"", "https://b.example", "https://b.example"},
      {nullptr, nullptr, "https://hub.breluna.invalid"},
  };
  for (const auto& c : cases) {
    c.qorvis ? setenv("QORVIS_URL", c.qorvis, 1) : unsetenv("QORVIS_URL");
    c.tormex ? setenv("TORMEX_HUB_URL", c.tormex, 1) : unsetenv("TORMEX_HUB_URL");
    EXPECT_EQ(hubBaseURL(), c.want);
  }
  unsetenv("QORVIS_URL");
  unsetenv("TORMEX_HUB_URL");
  EXPECT_EQ(VersionQueryURL(), "https://hub.breluna.invalid/api/version?product=br&os=linux&current=0.1.60");
}

TEST(UpdaterPure, VersionsCompareAsDottedNumbers) {
  struct Case {
    const char *a, *b;
    int want;
  } cases[] = {
      {"0.1.100", "0.1.60", 1}, {"0.1.59", "0.1.60", -1}, {"0.1.60", "0.1.60", 0}, {"0.1.60.0", "0.1.60", 0},
      {"0.2", "0.1.60", 1},     {"1.0.0-beta", "0.1.60", -1}, {"", "0.1.60", -1}, {"0..1", "0.1.60", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(CompareVersions(c.a, c.b), c.want) << c.a << " vs " << c.b;
}

}  // namespace
}  // namespace breluna::app
