// The usage telemetry against a local https hub: consent, the bounded queue, what a refused
// batch does to the queue, the batch's wire form, the device identifier, and that nothing but
// the start event ever reaches the hub.
#include "app/telemetry.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <numeric>
#include <regex>
#include <thread>

#include <fmt/format.h>
#include <openssl/sha.h>
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "app/ring_log.h"
#include "app/telemetry_start.h"
#include "common/log.h"
#include "fake_hub.h"
#include "testutil.h"

namespace breluna::app {
namespace {
using namespace std::chrono_literals;
using telemetry::Client;

bool Eventually(const std::function<bool()>& cond, std::chrono::milliseconds limit = 5s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

std::vector<std::string> Types(const std::vector<telemetry::Event>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e.Type);
  return out;
}

// The event types of every batch the hub received, in order.
std::vector<std::string> TypesSent(testutil::FakeHub& hub) {
  std::vector<std::string> out;
  for (const std::string& b : hub.Batches()) {
    Json batch = Json::parse(b);
    for (const Json& e : batch["events"]) out.push_back(e["type"]);
  }
  return out;
}

std::vector<std::string> Numbered(const std::string& prefix, int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i < to; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

class TelemetryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testutil::WriteTestCertificate(certs.path() + "/hub.pem", certs.path() + "/hub.key", "IP:127.0.0.1");
    setenv("SSL_CERT_FILE", (certs.path() + "/hub.pem").c_str(), 1);
    hub = std::make_unique<testutil::FakeHub>(certs.path() + "/hub.pem", certs.path() + "/hub.key");
    setenv("QORVIS_URL", hub->Base().c_str(), 1);
    unsetenv("TORMEX_HUB_URL");
  }
  void TearDown() override {
    hub.reset();
    for (const char* v : {"SSL_CERT_FILE", "QORVIS_URL"}) unsetenv(v);
  }
  std::unique_ptr<Client> Consenting(HttpsClient https = HttpsFetch) {
    auto c = telemetry::NewClient(hubBaseURL(), "BR", kAppVersion, std::move(https));
    c->SetConsent(true);
    return c;
  }

  testutil::TempDir certs;
  std::unique_ptr<testutil::FakeHub> hub;
};

TEST_F(TelemetryTest, WithoutConsentNothingIsQueuedOrSent) {
  auto c = telemetry::NewClient(hubBaseURL(), "BR", kAppVersion);
  EXPECT_FALSE(c->Consent());
  for (int i = 0; i < 3; ++i) c->Track("app_start", {{"os", "linux"}});
  EXPECT_TRUE(c->Queued().empty());
  EXPECT_TRUE(c->Flush());
  // With consent, an event without a type is refused as well.
  c->SetConsent(true);
  c->Track("");
  EXPECT_TRUE(c->Flush());
  EXPECT_TRUE(hub->Batches().empty());
}

TEST_F(TelemetryTest, TheQueueKeepsTheNewest500) {
  auto c = Consenting();
  for (int i = 0; i < 501; ++i) c->Track("e" + std::to_string(i));
  EXPECT_EQ(Types(c->Queued()), Numbered("e", 1, 501));
}

TEST_F(TelemetryTest, ConsentWithdrawnForgetsTheQueueForGood) {
  auto c = Consenting();
  for (int i = 0; i < 40; ++i) c->Track("e" + std::to_string(i));
  c->SetConsent(false);
  EXPECT_TRUE(c->Queued().empty());
  c->SetConsent(true);
  EXPECT_TRUE(c->Queued().empty());
  EXPECT_TRUE(c->Flush());
  EXPECT_TRUE(hub->Batches().empty());
}

// Statuses below 400 deliver; the others, and every transport failure, put the batch back in
// front with its order kept.
TEST_F(TelemetryTest, EachOutcomeOfABatch) {
  struct Case {
    int status;
    std::string base;  // "" for the hub
    std::string error;  // "" when delivered
  } cases[] = {
      {200, "", ""},
      {204, "", ""},
      {302, "", ""},
      {400, "", "telemetry: HTTP Bad Request"},
      {404, "", "telemetry: HTTP Not Found"},
      {500, "", "telemetry: HTTP Internal Server Error"},
      {599, "", "telemetry: HTTP "},
      {200, "http://127.0.0.1:1", "https richiesto"},
      {200, "https://127.0.0.1:1", "connessione non riuscita"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.status) + " " + k.base);
    hub->batchStatus = k.status;
    size_t before = hub->Batches().size();
    auto c = std::make_unique<Client>(k.base.empty() ? hub->Base() : k.base, "BR", std::string(kAppVersion), "anon-x",
                                      HttpsFetch);
    c->SetConsent(true);
    c->Track("primo", {{"n", 1}});
    c->Track("secondo");
    c->Track("terzo", Json::object());
    Status s = c->Flush();
    if (k.error.empty()) {
      ASSERT_TRUE(s) << s.error().message;
      EXPECT_TRUE(c->Queued().empty());
      ASSERT_EQ(hub->Batches().size(), before + 1);
      // "data" only where the event has some.
      EXPECT_EQ(Json::parse(hub->Batches().back())["events"],
                Json::parse(R"([{"type":"primo","data":{"n":1}},{"type":"secondo"},{"type":"terzo"}])"));
    } else {
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error().message, k.error);
      EXPECT_EQ(Types(c->Queued()), (std::vector<std::string>{"primo", "secondo", "terzo"}));
      // Sent again once the hub takes it, still in order.
      if (k.base.empty()) {
        hub->batchStatus = 202;
        EXPECT_TRUE(c->Flush());
        EXPECT_EQ(Json::parse(hub->Batches().back())["events"].size(), 3u);
      }
    }
  }
}

TEST_F(TelemetryTest, ARefusedBatchGoesBeforeTheEventsTrackedMeanwhile) {
  hub->batchStatus = 503;
  Client* self = nullptr;
  // 300 events arrive while the batch is at the hub.
  auto c = Consenting([&self](const HttpsCall& call) {
    for (int i = 0; i < 300; ++i) self->Track("nuovo" + std::to_string(i));
    return HttpsFetch(call);
  });
  self = c.get();
  for (int i = 0; i < 300; ++i) c->Track("vecchio" + std::to_string(i));
  Status s = c->Flush();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message, "telemetry: HTTP Service Unavailable");
  std::vector<std::string> want = Numbered("vecchio", 100, 300);
  for (auto& n : Numbered("nuovo", 0, 300)) want.push_back(n);
  EXPECT_EQ(Types(c->Queued()), want);
}

TEST_F(TelemetryTest, TheDeadlineCutsTheRequestShort) {
  hub->batchHoldMs = 3000;
  auto c = Consenting();
  c->Track("app_start");
  auto t0 = std::chrono::steady_clock::now();
  Status s = c->Flush(t0 + 300ms);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message, "tempo scaduto");
  EXPECT_EQ(Types(c->Queued()), std::vector<std::string>{"app_start"});
  // A deadline already past sends nothing.
  hub->batchHoldMs = 0;
  size_t before = hub->Batches().size();
  EXPECT_FALSE(c->Flush(std::chrono::steady_clock::now() - 1ms));
  EXPECT_EQ(hub->Batches().size(), before);
  EXPECT_EQ(c->Queued().size(), 1u);
}

// Several threads tracking while others flush: every event reaches the hub exactly once, and
// within each batch each thread's events keep the order it tracked them in (two batches in
// flight at once may reach the hub in either order).
TEST_F(TelemetryTest, TrackingAndFlushingAtOnceLoseAndReorderNothing) {
  auto c = Consenting();
  std::atomic<bool> done = false;
  std::vector<std::thread> flushers;
  for (int f = 0; f < 2; ++f)
    flushers.emplace_back([&] {
      while (!done) (void)c->Flush();
    });
  std::vector<std::thread> trackers;
  for (int t = 0; t < 4; ++t)
    trackers.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) c->Track("t" + std::to_string(t) + "-" + std::to_string(i));
    });
  for (auto& t : trackers) t.join();
  done = true;
  for (auto& f : flushers) f.join();
  ASSERT_TRUE(c->Flush());
  std::map<std::string, std::vector<int>> seen;
  for (const std::string& b : hub->Batches()) {
    std::map<std::string, int> last;
    Json batch = Json::parse(b);
    for (const Json& e : batch["events"]) {
      std::string type = e["type"];
      size_t dash = type.find('-');
      std::string thread = type.substr(0, dash);
      int n = std::stoi(type.substr(dash + 1));
      if (last.contains(thread)) {
        EXPECT_GT(n, last[thread]) << type;
      }
      last[thread] = n;
      seen[thread].push_back(n);
    }
  }
  ASSERT_EQ(seen.size(), 4u);
  std::vector<int> want(100);
  std::iota(want.begin(), want.end(), 0);
  for (auto& [thread, numbers] : seen) {
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, want) << thread;
  }
}

TEST_F(TelemetryTest, TheFlusherSendsOnEachTickLogsFailuresAndFlushesOnceWhenStopped) {
  initLogging();
  ringLog().clear();
  log::SetStderrEnabled(false);
  hub->batchStatus = 500;
  {
    std::stop_source stop;
    auto c = Consenting();
    c->Start(stop.get_token(), 50ms);
    c->Track("uno");
    ASSERT_TRUE(Eventually([&] {
      for (const auto& l : ringLog().recent())
        if (l.find("[telemetry] flush error: telemetry: HTTP Internal Server Error") != std::string::npos) return true;
      return false;
    }));
    hub->batchStatus = 202;
    ASSERT_TRUE(Eventually([&] { return c->Queued().empty(); }));
    EXPECT_EQ(TypesSent(*hub).back(), "uno");
  }
  // One hour between ticks: only the end of the token sends what is queued.
  size_t before = hub->Batches().size();
  std::stop_source stop;
  auto c = Consenting();
  c->Start(stop.get_token());
  c->Track("ultimo");
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(hub->Batches().size(), before);
  stop.request_stop();
  ASSERT_TRUE(Eventually([&] { return hub->Batches().size() == before + 1; }));
  EXPECT_EQ(TypesSent(*hub).back(), "ultimo");
  // A client destroyed with its flusher running sends nothing more.
  {
    auto d = Consenting();
    d->Start(std::stop_token());
    d->Track("perso");
  }
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(hub->Batches().size(), before + 1);
  log::SetStderrEnabled(true);
}

TEST_F(TelemetryTest, TheStartEventBatchIsExactlyAppVersionDeviceAndOneEvent) {
  auto c = Consenting();
  SendAppStart(*c);
  ASSERT_EQ(hub->Batches().size(), 1u);
  EXPECT_EQ(hub->Batches()[0], R"({"app":"BR","app_version":"0.1.60","device":")" + stableDeviceID() +
                                   R"(","events":[{"type":"app_start","data":{"os":"linux"}}]})");
  EXPECT_EQ(hub->BatchContentType(), "application/json");
  // Without a hub address the built-in one is used.
  std::string url;
  auto builtIn = telemetry::NewClient("", "BR", kAppVersion, [&url](const HttpsCall& call) -> Result<HttpsReply> {
    url = call.url;
    return HttpsReply{.status = 202};
  });
  builtIn->SetConsent(true);
  SendAppStart(*builtIn);
  EXPECT_EQ(url, std::string(kDefaultHubURL) + "/api/telemetry/batch");
  // Without consent the start event is neither queued nor sent.
  auto off = telemetry::NewClient(hubBaseURL(), "BR", kAppVersion);
  SendAppStart(*off);
  EXPECT_EQ(hub->Batches().size(), 1u);
}

TEST(TelemetryConsent, OnlyAFileBeginningWithOneConsents) {
  testutil::TempDir dir;
  struct Case {
    std::optional<std::string> content;  // nullopt: no file
    bool consent;
  } cases[] = {
      {"1", true}, {"1\n", true}, {"10", true}, {"1\r\n", true},  {"", false},
      {"0", false}, {" 1", false}, {"yes", false}, {"\n1", false}, {std::nullopt, false},
  };
  int n = 0;
  for (const Case& k : cases) {
    std::string path = dir.path() + "/c" + std::to_string(n++) + "/telemetry-consent.txt";
    if (k.content) dir.Write(path.substr(dir.path().size() + 1), *k.content);
    EXPECT_EQ(telemetryConsent(path), k.consent) << (k.content ? *k.content : "(none)");
  }
  // A folder by that name grants nothing.
  dir.Mkdir("d/telemetry-consent.txt");
  EXPECT_FALSE(telemetryConsent(dir.path() + "/d/telemetry-consent.txt"));
  Seams s;
  s.configDir = [&] { return dir.path() + "/BRELUNA"; };
  EXPECT_EQ(telemetryConsentPath(s), dir.path() + "/BRELUNA/telemetry-consent.txt");
}

TEST(DeviceID, TheFirstInterfaceUpNotLoopbackWithAnAddress) {
  using Mac = std::vector<unsigned char>;
  const Mac eth = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, other = {0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
  struct Case {
    std::string name;
    std::optional<std::vector<NetInterface>> list;
    std::string mac, id;
  } cases[] = {
      {"loopback up, one down, then one up",
       std::vector<NetInterface>{{"lo", true, true, Mac(6, 0)}, {"wlan0", false, false, other}, {"eth0", true, false, eth}},
       "00:11:22:33:44:55", "anon-64581a1820dd9480"},
      {"up without an address is passed over",
       std::vector<NetInterface>{{"tun0", true, false, {}}, {"eth0", true, false, eth}, {"eth1", true, false, other}},
       "00:11:22:33:44:55", "anon-64581a1820dd9480"},
      {"only loopback and down", std::vector<NetInterface>{{"lo", true, true, Mac(6, 0)}, {"eth0", false, false, eth}},
       "", "anon-08299d648a0140fd"},
      {"none", std::vector<NetInterface>{}, "", "anon-08299d648a0140fd"},
      {"list unreadable", std::nullopt, "", "anon-08299d648a0140fd"},
  };
  const std::string salt(64, '7');
  for (const Case& k : cases) {
    std::string mac = primaryMAC([&] { return k.list; });
    EXPECT_EQ(mac, k.mac) << k.name;
    EXPECT_EQ(DeviceIDFor(mac, salt), k.id) << k.name;
  }
  // This machine's identifier: the same form, the same at every call.
  std::string id = stableDeviceID();
  EXPECT_TRUE(std::regex_match(id, std::regex("anon-[0-9a-f]{16}"))) << id;
  EXPECT_EQ(id, DeviceIDFor(primaryMAC(), deviceSalt(perUserFolder())));
  EXPECT_EQ(stableDeviceID(), id);
}

// The identifier cannot be traced back to the network card: hashing every candidate address
// without the salt never meets it, two installations with the same card differ, and the salt is
// random, private and kept.
TEST(DeviceID, SaltedDigestWithARandomSaltKeptPrivately) {
  testutil::TempDir a, b, planted;
  const std::string mac = "00:11:22:33:44:55";
  std::string saltA = deviceSalt(a.path() + "/BRELUNA");
  std::string saltB = deviceSalt(b.path() + "/BRELUNA");
  EXPECT_TRUE(std::regex_match(saltA, std::regex("[0-9a-f]{64}"))) << saltA;
  EXPECT_NE(saltA, saltB);
  EXPECT_EQ(deviceSalt(a.path() + "/BRELUNA"), saltA);  // kept across runs
  struct stat st {};
  ASSERT_EQ(::stat((a.path() + "/BRELUNA/device-salt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(DeviceIDFor(mac, saltA), DeviceIDFor(mac, saltB));
  // What anyone could compute from the address alone (the same text hashed without a key, or
  // under an empty or guessable one) is not the identifier.
  for (const std::string& guess : {std::string(), std::string(64, '0'), std::string(64, 'f')})
    EXPECT_NE(DeviceIDFor(mac, saltA), DeviceIDFor(mac, guess));
  unsigned char d[32];
  for (std::string text : {mac + "|windows|QZ-VELT", mac + "|linux|QZ-VELT", mac}) {
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), d);
    std::string plain = "anon-";
    for (int i = 0; i < 8; ++i) plain += fmt::format("{:02x}", d[i]);
    EXPECT_NE(DeviceIDFor(mac, saltA), plain) << text;
  }
  // A link planted where the salt goes is neither followed nor taken as the salt.
  std::string victim = planted.Write("bersaglio", std::string(64, 'a'));
  std::filesystem::create_directories(planted.path() + "/BRELUNA");
  ASSERT_EQ(::symlink(victim.c_str(), (planted.path() + "/BRELUNA/device-salt").c_str()), 0);
  std::string s = deviceSalt(planted.path() + "/BRELUNA");
  EXPECT_NE(s, std::string(64, 'a'));
  EXPECT_EQ(testutil::ReadFile(victim), std::string(64, 'a'));
}

// The program's own client, made once per process: with consent the start event reaches the
// hub, and nothing else is queued.
TEST(TelemetryProgram, OnlyTheStartEventEverLeaves) {
  testutil::TempDir certs, config;
  testutil::WriteTestCertificate(certs.path() + "/hub.pem", certs.path() + "/hub.key", "IP:127.0.0.1");
  setenv("SSL_CERT_FILE", (certs.path() + "/hub.pem").c_str(), 1);
  testutil::FakeHub hub(certs.path() + "/hub.pem", certs.path() + "/hub.key");
  setenv("QORVIS_URL", hub.Base().c_str(), 1);
  config.Write("BRELUNA/telemetry-consent.txt", "1\n");
  Seams s = DefaultSeams();
  s.configDir = [&] { return config.path() + "/BRELUNA"; };

  Client& c = initTelemetry(s);
  if (!c.Consent()) GTEST_SKIP() << "an earlier test of this process made the client; run this suite alone";
  hub.batchHoldMs = 2000;
  auto t0 = std::chrono::steady_clock::now();
  fireAppStart(s);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);  // the start does not wait for the hub
  ASSERT_TRUE(Eventually([&] { return hub.Batches().size() == 1; }));
  hub.batchHoldMs = 0;
  // Later callers get the same client, whatever they pass.
  Seams other = s;
  other.configDir = [] { return std::string("/nonexistent"); };
  EXPECT_EQ(&initTelemetry(other), &c);

  EXPECT_TRUE(c.Queued().empty());
  EXPECT_TRUE(c.Flush());
  for (const std::string& b : hub.Batches()) {
    Json j = Json::parse(b);
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"app", "app_version", "device", "events"}));
    EXPECT_EQ(j["events"], Json::parse(R"([{"type":"app_start","data":{"os":"linux"}}])"));
  }
  EXPECT_EQ(hub.Batches().size(), 1u);
  for (const char* v : {"SSL_CERT_FILE", "QORVIS_URL"}) unsetenv(v);
}

}  // namespace
}  // namespace breluna::app
