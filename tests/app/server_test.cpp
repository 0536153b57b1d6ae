#include "app/server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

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
    cookie = server->CookieName() + "=" + server->secret();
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
      {"wrong cookie", "/api/state", {{"Cookie", server->CookieName() + "=" + std::string(64, '0')}}, 403},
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

// A raw connection to the server (loopback only), for clients no library would behave like.
int Connect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Whether the server has closed the connection (without waiting).
bool ClosedByServer(int fd) {
  char c;
  ssize_t n = ::recv(fd, &c, 1, MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

TEST_F(ServerTest, LaunchRedirectStaysOnThisServer) {
  struct Case {
    std::string path, location;
  } cases[] = {
      {"/?view=lab", "/?view=lab"},
      {"//evil.example/", "/"},
      {"/%2F%2Fevil.example/", "/"},
      {"/%5Cevil.example/", "/"},
      {"/a%0D%0ASet-Cookie:%20x=1", "/"},
  };
  auto c = Client();
  for (const auto& k : cases) {
    std::string sep = k.path.find('?') == std::string::npos ? "?" : "&";
    auto r = c.Get(k.path + sep + "t=" + server->secret());
    ASSERT_TRUE(r) << k.path;
    EXPECT_EQ(r->status, 303) << k.path;
    EXPECT_EQ(r->get_header_value("Location"), k.location) << k.path;
  }
}

// The viewer answers a range once, on the file itself: bytes=1000-1099 are bytes 1000 to 1099.
TEST_F(ServerTest, ByteRangesAreAppliedOnce) {
  testutil::TempDir folder;
  std::string content;
  for (int i = 0; i < 3000; ++i) content += static_cast<char>('a' + i % 26);
  folder.Write("eco.pdf", content);
  Request open;
  open.method = "POST";
  open.path = "/api/open";
  open.body = BodyFromString(R"({"dir":")" + folder.path() + "\"}");
  ASSERT_EQ(api->Handle(open).status, 200);
  struct Case {
    std::string range;
    int status;
    std::string body, contentRange;
  } cases[] = {
      {"", 200, content, ""},
      {"bytes=1000-1099", 206, content.substr(1000, 100), "bytes 1000-1099/3000"},
      {"bytes=2990-", 206, content.substr(2990), "bytes 2990-2999/3000"},
      {"bytes=2990-5000", 206, content.substr(2990), "bytes 2990-2999/3000"},
      {"bytes=-5", 206, content.substr(2995), "bytes 2995-2999/3000"},
      {"bytes=5000-", 416, "intervallo non valido\n", "bytes */3000"},
      {"bytes=0-1,5-6", 200, content, ""},
  };
  auto c = Client();
  for (const auto& k : cases) {
    httplib::Headers h = {{"Cookie", cookie}};
    if (!k.range.empty()) h.emplace("Range", k.range);
    auto r = c.Get("/api/doc/view?name=eco.pdf", h);
    ASSERT_TRUE(r) << k.range;
    EXPECT_EQ(r->status, k.status) << k.range;
    EXPECT_EQ(r->body, k.body) << k.range;
    EXPECT_EQ(r->get_header_value("Content-Range"), k.contentRange) << k.range;
  }
}

// Clients that open connections and send their headers a byte at a time, or nothing: the page
// is still answered at once, and each such connection is closed once the header time is over.
TEST_F(ServerTest, SlowClientsNeitherStarveThePageNorStay) {
  LocalServer slow(*api);
  slow.SetLimits({.headerTimeout = std::chrono::milliseconds(1000), .keepAlive = std::chrono::milliseconds(1000)});
  ASSERT_TRUE(slow.Start());
  const std::string cookie2 = slow.CookieName() + "=" + slow.secret();
  const std::string request = "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(slow.port()) +
                              "\r\nCookie: " + cookie2 + "\r\nX-Pad: " + std::string(200, 'x') + "\r\n\r\n";
  std::vector<int> clients;
  for (int i = 0; i < 16; ++i) {
    int fd = Connect(slow.port());
    ASSERT_GE(fd, 0);
    clients.push_back(fd);
  }
  auto start = std::chrono::steady_clock::now();
  httplib::Client page("127.0.0.1", slow.port());
  page.set_connection_timeout(2, 0);
  page.set_read_timeout(2, 0);
  auto answer = page.Get("/api/state", {{"Cookie", cookie2}});
  ASSERT_TRUE(answer) << httplib::to_string(answer.error());
  EXPECT_EQ(answer->status, 200);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));

  // One byte every 200 ms (each read well within the per-read wait) for at most 5 seconds.
  size_t sent = 0;
  int open = static_cast<int>(clients.size());
  while (open > 0 && sent < 25) {
    open = 0;
    for (int fd : clients) {
      if (ClosedByServer(fd)) continue;
      ++open;
      ::send(fd, request.data() + sent, 1, MSG_NOSIGNAL);
    }
    ++sent;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_EQ(open, 0) << "slow connections still open after " << sent * 200 << " ms";
  for (int fd : clients) ::close(fd);
  slow.Stop();
  slow.Wait();
}

// One client holds a bounded number of connections: the next one is closed at once, and room
// comes back as its connections end.
TEST_F(ServerTest, ConnectionsPerClientAreBounded) {
  LocalServer bounded(*api);
  bounded.SetLimits({.connectionsPerClient = 3});
  ASSERT_TRUE(bounded.Start());
  std::vector<int> held;
  for (int i = 0; i < 3; ++i) held.push_back(Connect(bounded.port()));
  int extra = Connect(bounded.port());
  ASSERT_GE(extra, 0);
  bool closed = false;
  for (int i = 0; i < 40 && !closed; ++i) {  // at most 2 seconds
    closed = ClosedByServer(extra);
    if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(closed);
  for (int fd : held) EXPECT_FALSE(ClosedByServer(fd));
  ::close(extra);
  for (int fd : held) ::close(fd);

  httplib::Client page("127.0.0.1", bounded.port());
  page.set_read_timeout(2, 0);
  int status = 0;
  for (int i = 0; i < 40 && status != 200; ++i) {  // the held connections' ends are noticed within a moment
    auto r = page.Get("/api/state", {{"Cookie", bounded.CookieName() + "=" + bounded.secret()}});
    status = r ? r->status : 0;
    if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(status, 200);
  bounded.Stop();
  bounded.Wait();
}

// Two instances side by side: each tab keeps its own session.
TEST_F(ServerTest, TwoInstancesKeepTheirOwnSessions) {
  LocalServer second(*api);
  ASSERT_TRUE(second.Start());
  EXPECT_NE(second.CookieName(), server->CookieName());
  httplib::Client c2("127.0.0.1", second.port());
  auto launch = c2.Get("/?t=" + second.secret());
  ASSERT_TRUE(launch);
  std::string set = launch->get_header_value("Set-Cookie");
  EXPECT_TRUE(set.starts_with(second.CookieName() + "=")) << set;
  // The browser sends both cookies to 127.0.0.1 whatever the port: each server takes its own.
  std::string both = cookie + "; " + second.CookieName() + "=" + second.secret();
  auto first = Client().Get("/api/state", {{"Cookie", both}});
  auto other = c2.Get("/api/state", {{"Cookie", both}});
  ASSERT_TRUE(first && other);
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(other->status, 200);
  second.Stop();
  second.Wait();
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
