#include "app/server.h"

#include <httplib.h>

#include <fstream>

#include <gtest/gtest.h>

#include "common/log.h"
#include "testutil.h"

namespace breluna::app {
namespace {

// Resident memory of this process in KiB.
long RssKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return 0;
}

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log::SetStderrEnabled(false);
    setenv("TMPDIR", tmp.path().c_str(), 1);
    Seams s = DefaultSeams();
    s.analyze = [](const std::string&, const std::vector<std::string>&, const analysis::ProgressFunc&) -> Result<analysis::FullAnalysis> {
      return analysis::FullAnalysis{};
    };
    s.quit = [] {};
    api = std::make_unique<Api>(s);
    server = std::make_unique<LocalServer>(*api);
    auto u = server->Start();
    ASSERT_TRUE(u) << u.error().message;
    url = *u;
    host = "127.0.0.1:" + std::to_string(server->port());
    cookie = "breluna_t=" + server->secret();
  }
  void TearDown() override {
    server.reset();
    unsetenv("TMPDIR");
    log::SetStderrEnabled(true);
  }
  httplib::Client Client() {
    httplib::Client c("127.0.0.1", server->port());
    c.set_read_timeout(30, 0);
    return c;
  }
  testutil::TempDir tmp;
  std::unique_ptr<Api> api;
  std::unique_ptr<LocalServer> server;
  std::string url, host, cookie;
};

TEST_F(ServerTest, OnlyTheLaunchedPageGetsIn) {
  ASSERT_TRUE(url.starts_with("http://127.0.0.1:"));
  EXPECT_EQ(server->secret().size(), 64u);
  struct Case {
    std::string name;
    std::string path;
    httplib::Headers headers;
    int status;
  } cases[] = {
      {"no cookie", "/api/state", {}, 403},
      {"wrong cookie", "/api/state", {{"Cookie", "breluna_t=" + std::string(64, '0')}}, 403},
      {"foreign host", "/api/state", {{"Cookie", cookie}, {"Host", "evil.example:80"}}, 403},
      {"foreign origin", "/api/state", {{"Cookie", cookie}, {"Origin", "http://evil.example"}}, 403},
      {"cross-site fetch", "/api/state", {{"Cookie", cookie}, {"Sec-Fetch-Site", "cross-site"}}, 403},
      {"wrong secret in launch", "/?t=abc", {}, 403},
      {"cookie", "/api/state", {{"Cookie", "x=1; " + cookie}}, 200},
      {"localhost", "/api/state", {{"Cookie", cookie}, {"Host", "localhost:" + std::to_string(server->port())}}, 200},
      {"same origin", "/api/state",
       {{"Cookie", cookie}, {"Origin", "http://" + host}, {"Sec-Fetch-Site", "same-origin"}}, 200},
  };
  auto c = Client();
  for (const auto& k : cases) {
    auto r = c.Get(k.path, k.headers);
    ASSERT_TRUE(r) << k.name;
    EXPECT_EQ(r->status, k.status) << k.name;
  }
}

TEST_F(ServerTest, LaunchAddressSetsTheCookieAndDropsTheSecret) {
  auto c = Client();
  auto r = c.Get("/?view=lab&t=" + server->secret());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 303);
  EXPECT_EQ(r->get_header_value("Location"), "/?view=lab");
  std::string set = r->get_header_value("Set-Cookie");
  EXPECT_TRUE(set.starts_with(cookie + ";")) << set;
  EXPECT_NE(set.find("HttpOnly"), std::string::npos);
  EXPECT_NE(set.find("SameSite=Strict"), std::string::npos);
  auto s = c.Get("/api/state", {{"Cookie", cookie}});
  ASSERT_TRUE(s);
  EXPECT_EQ(s->body, "{\"loaded\":false}\n");
}

// A 150 MB upload streams to disk; one byte over the cap answers 413.
TEST_F(ServerTest, LargeUploadsStreamToDisk) {
  auto c = Client();
  auto post = [&](size_t size) {
    const std::string head =
        "--XyZ\r\nContent-Disposition: form-data; name=\"files\"; filename=\"grande.pdf\"\r\n\r\n";
    const std::string tail = "\r\n--XyZ--\r\n";
    size_t total = head.size() + size + tail.size();
    std::string chunk(1 << 20, 'x');
    return c.Post(
        "/api/upload", {{"Cookie", cookie}}, total,
        [&](size_t offset, size_t length, httplib::DataSink& sink) {
          size_t end = offset + length;
          while (offset < end) {
            if (offset < head.size()) {
              sink.write(head.data() + offset, head.size() - offset);
              offset = head.size();
            } else if (offset < head.size() + size) {
              size_t n = std::min({chunk.size(), head.size() + size - offset, end - offset});
              sink.write(chunk.data(), n);
              offset += n;
            } else {
              sink.write(tail.data() + (offset - head.size() - size), total - offset);
              offset = total;
            }
          }
          return true;
        },
        "multipart/form-data; boundary=XyZ");
  };
  {
    auto small = post(10);
    ASSERT_TRUE(small) << httplib::to_string(small.error());
    EXPECT_EQ(small->status, 200) << small->body;
  }
  long before = RssKiB();
  auto r = post(150u << 20);
  ASSERT_TRUE(r) << httplib::to_string(r.error());
  EXPECT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(r->body, "{\"conditions\":0,\"files\":1,\"ok\":true}\n");
  EXPECT_LT(RssKiB() - before, 32 * 1024) << "resident memory grew with the upload";
  auto over = post(kMaxUploadFile + 1);
  ASSERT_TRUE(over);
  EXPECT_EQ(over->status, 413);
}

}  // namespace
}  // namespace breluna::app
