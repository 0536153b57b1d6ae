#include "app/server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/doc_ids.h"
#include "common/jsondoc.h"
#include "common/log.h"
#include "parser/external_tools.h"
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
    // Every file of the folder is a document of the picture, under an id of its own.
    s.analyze = [](const std::string& dir, const std::vector<std::string>&,
                   const analysis::ProgressFunc&) -> Result<analysis::FullAnalysis> {
      analysis::FullAnalysis a;
      analysis::DocRegistry ids;
      std::error_code ec;
      for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        analysis::Documento d;
        d.Nome = it->path().filename().string();
        d.DocID = ids.registerDoc(it->path().string());
        d.Valido = true;
        a.patient.Documenti.push_back(std::move(d));
      }
      return a;
    };
    s.quit = [] {};
    s.tools = [this] { return viewerTools; };
    api = std::make_unique<Api>(s);
    server = std::make_unique<LocalServer>(*api);
    auto u = server->Start();
    ASSERT_TRUE(u) << u.error().message;
    url = *u;
    host = "127.0.0.1:" + std::to_string(server->port());
    key = {{kSecretHeader, server->secret()}};
  }
  void TearDown() override {
    server.reset();
    unsetenv("TMPDIR");
    log::SetStderrEnabled(true);
  }
  // The id the open picture gives the document named `name`.
  std::string IdOf(const std::string& name) {
    Request r;
    r.method = "GET";
    r.path = "/api/profile";
    r.body = BodyFromString("");
    Json vm = Json::parse(api->Handle(r).body);
    for (const auto& d : vm["documenti"])
      if (d["nome"] == name) return d["doc_id"].get<std::string>();
    return "";
  }
  // Opens the folder as the page would, through the handler.
  int OpenFolder(const std::string& dir) {
    Request open;
    open.method = "POST";
    open.path = "/api/open";
    open.body = BodyFromString(R"({"dir":")" + dir + "\"}");
    return api->Handle(open).status;
  }
  httplib::Client Client() {
    httplib::Client c("127.0.0.1", server->port());
    c.set_read_timeout(30, 0);
    return c;
  }
  testutil::TempDir tmp;
  parser::Tools viewerTools;  // the viewer's programs: the installed ones unless a test sets its own
  std::unique_ptr<Api> api;
  std::unique_ptr<LocalServer> server;
  std::string url, host;
  httplib::Headers key;  // what the page sends with every request under /api/
  // The key plus one more header.
  httplib::Headers With(std::string name, std::string value) {
    httplib::Headers h = key;
    h.emplace(std::move(name), std::move(value));
    return h;
  }
};

TEST_F(ServerTest, OnlyTheLaunchedPageGetsIn) {
  ASSERT_TRUE(url.starts_with("http://127.0.0.1:"));
  ASSERT_NE(url.find("/#t="), std::string::npos) << url;
  // The address carries a launch token, never the key itself.
  const std::string token = url.substr(url.find("#t=") + 3);
  EXPECT_EQ(token.size(), 64u);
  EXPECT_NE(token, server->secret());
  EXPECT_EQ(server->secret().size(), 64u);
  std::string port = std::to_string(server->port());
  struct Case {
    std::string name;
    std::string path;
    httplib::Headers headers;
    int status;
  } cases[] = {
      {"no key", "/api/state", {}, 403},
      {"wrong key", "/api/state", {{kSecretHeader, std::string(64, '0')}}, 403},
      // A cookie reaches every port of the machine: the secret in one opens nothing.
      {"secret in a cookie", "/api/state", {{"Cookie", "breluna_t_" + port + "=" + server->secret()}}, 403},
      {"secret in the query", "/api/state?t=" + server->secret(), {}, 403},
      {"foreign host", "/api/state", With("Host", "evil.example:80"), 403},
      {"foreign host, page", "/", {{"Host", "evil.example:80"}}, 403},
      {"foreign origin", "/api/state", With("Origin", "http://evil.example"), 403},
      {"cross-site fetch", "/api/state", With("Sec-Fetch-Site", "cross-site"), 403},
      {"wrong secret in launch", "/?t=abc", {}, 403},
      {"the key in the launch query", "/?t=" + server->secret(), {}, 403},
      {"the launch token as key", "/api/state", {{kSecretHeader, token}}, 403},
      {"key", "/api/state", key, 200},
      {"localhost", "/api/state", With("Host", "localhost:" + port), 200},
      {"same origin", "/api/state", With("Origin", "http://" + host), 200},
      // The page's own files carry no patient data: they are served without the key.
      {"the page", "/", {}, 404},  // this test's handler has no files; the point is: not 403
  };
  auto c = Client();
  for (const auto& k : cases) {
    auto r = c.Get(k.path, k.headers);
    ASSERT_TRUE(r) << k.name;
    EXPECT_EQ(r->status, k.status) << k.name;
    EXPECT_TRUE(r->get_header_value("Set-Cookie").empty()) << k.name;
  }
}

// A report shown in a frame cannot send the key: its link carries a ticket that the page asked
// for with the key, good for this route only, for the one report it first served (a viewer asks
// for it again in ranges) and only for a short time.
TEST_F(ServerTest, ReportTicketsAreSingleUseAndShortLived) {
  testutil::TempDir folder;
  folder.Write("eco.pdf", "%PDF-1.4 referto");
  folder.Write("altro.pdf", "%PDF-1.4 un altro referto");
  Request open;
  open.method = "POST";
  open.path = "/api/open";
  open.body = BodyFromString(R"({"dir":")" + folder.path() + "\"}");
  ASSERT_EQ(api->Handle(open).status, 200);
  const std::string eco = IdOf("eco.pdf");
  auto c = Client();
  auto ticket = [&](const httplib::Headers& h) -> std::string {
    auto r = c.Post(kTicketPath, h, "", "text/plain");
    if (!r || r->status != 200) return "";
    return Json::parse(r->body)["ticket"].get<std::string>();
  };
  EXPECT_EQ(ticket({}), "");  // asking needs the key
  ASSERT_EQ(c.Get(kTicketPath, key)->status, 405);

  std::string t = ticket(key);
  ASSERT_EQ(t.size(), 64u);
  EXPECT_EQ(c.Get("/api/doc/detail?id=" + eco + "&ticket=" + t)->status, 403);  // another route
  EXPECT_EQ(c.Post("/api/clear?ticket=" + t, "", "text/plain")->status, 403);
  auto view = c.Get("/api/doc/view?id=" + eco + "&ticket=" + t, {{"Sec-Fetch-Site", "same-origin"}});
  ASSERT_TRUE(view);
  EXPECT_EQ(view->status, 200);
  EXPECT_EQ(view->body, "%PDF-1.4 referto");
  auto range = c.Get("/api/doc/view?id=" + eco + "&ticket=" + t, {{"Range", "bytes=0-3"}});
  ASSERT_TRUE(range);
  EXPECT_EQ(range->status, 206);  // the same report again, in a range
  EXPECT_EQ(range->body, "%PDF");
  EXPECT_EQ(c.Get("/api/doc/view?id=" + IdOf("altro.pdf") + "&ticket=" + t)->status, 403);  // another report
  EXPECT_EQ(c.Get("/api/doc/view?ticket=" + t)->status, 403);
  EXPECT_EQ(c.Get("/api/doc/view?id=" + eco + "&ticket=" + std::string(64, 'a'))->status, 403);

  LocalServer brief(*api);
  brief.SetLimits({.ticketLife = std::chrono::milliseconds(100)});
  ASSERT_TRUE(brief.Start());
  httplib::Client b("127.0.0.1", brief.port());
  auto r = b.Post(kTicketPath, {{kSecretHeader, brief.secret()}}, "", "text/plain");
  ASSERT_TRUE(r && r->status == 200);
  std::string late = Json::parse(r->body)["ticket"].get<std::string>();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(b.Get("/api/doc/view?id=" + eco + "&ticket=" + late)->status, 403);
  brief.Stop();
  brief.Wait();
}

// A ticket belongs to the patient it was asked for. Once another patient is opened it opens
// nothing: not a report of the new patient it was never used on, and not the report it served
// when the first folder is opened again and its reports keep their ids. A report's exclusion
// is no change of patient: the ticket goes on serving its report, in ranges too.
TEST_F(ServerTest, AReportTicketEndsWithItsPatient) {
  testutil::TempDir first, second;
  first.Write("spirometria.pdf", "%PDF-1.4 spirometria con test di broncodilatazione");
  first.Write("holter_pressorio.pdf", "%PDF-1.4 monitoraggio pressorio delle 24 ore");
  second.Write("visita_fisiatrica.pdf", "%PDF-1.4 visita fisiatrica, deambulazione con appoggio");
  ASSERT_EQ(OpenFolder(first.path()), 200);
  auto c = Client();
  auto ticket = [&] {
    auto r = c.Post(kTicketPath, key, "", "text/plain");
    return r && r->status == 200 ? Json::parse(r->body)["ticket"].get<std::string>() : std::string();
  };
  auto view = [&](const std::string& id, const std::string& t, httplib::Headers h = {}) {
    auto r = c.Get("/api/doc/view?id=" + id + "&ticket=" + t, h);
    return r ? r->status : -1;
  };
  const std::string spirometria = IdOf("spirometria.pdf");
  const std::string used = ticket(), unused = ticket();
  ASSERT_FALSE(used.empty());
  ASSERT_FALSE(unused.empty());
  EXPECT_EQ(view(spirometria, used), 200);

  // Near-miss: the physician excludes another report of the same patient.
  auto excluded = c.Post("/api/exclude", key, R"({"doc":")" + IdOf("holter_pressorio.pdf") + R"(","escluso":true})",
                         "application/json");
  ASSERT_TRUE(excluded);
  ASSERT_EQ(excluded->status, 200) << excluded->body;
  EXPECT_EQ(view(spirometria, used, {{"Range", "bytes=0-3"}}), 206);

  ASSERT_EQ(OpenFolder(second.path()), 200);
  EXPECT_EQ(view(IdOf("visita_fisiatrica.pdf"), unused), 403);
  ASSERT_EQ(OpenFolder(first.path()), 200);
  ASSERT_EQ(IdOf("spirometria.pdf"), spirometria);  // the folder's last picture, shown again
  EXPECT_EQ(view(spirometria, used), 403);
  EXPECT_EQ(view(spirometria, ticket()), 200);  // a ticket of the patient open now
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

// After an answer was read: whether the server then closes the connection (within 2 s).
bool ClosedAfter(int fd) {
  char buf[512];
  for (int i = 0; i < 40; ++i) {
    ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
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
  const std::string token = url.substr(url.find("#t=") + 3);
  auto c = Client();
  for (const auto& k : cases) {
    std::string sep = k.path.find('?') == std::string::npos ? "?" : "&";
    auto r = c.Get(k.path + sep + "t=" + token);
    ASSERT_TRUE(r) << k.path;
    EXPECT_EQ(r->status, 303) << k.path;
    EXPECT_EQ(r->get_header_value("Location"), k.location + "#t=" + token) << k.path;
    EXPECT_TRUE(r->get_header_value("Set-Cookie").empty()) << k.path;
  }
}

// The launch address opens the page once: its token is traded for the key by the first request
// that brings it from this server's page, and from then on neither the trade nor the redirect
// of the address found again (in the browser's history, on the screen) gives anything.
TEST_F(ServerTest, TheLaunchTokenIsTradedForTheKeyOnce) {
  const std::string token = url.substr(url.find("#t=") + 3);
  const std::string port = std::to_string(server->port());
  auto c = Client();
  auto trade = [&](httplib::Headers h) { return c.Post(kLaunchPath, h, "", "text/plain"); };
  struct Refused {
    const char* what;
    httplib::Headers headers;
    int status;
  } before[] = {
      {"no token", {}, 403},
      {"a wrong token", {{kLaunchHeader, std::string(64, 'a')}}, 403},
      {"the key in place of the token", {{kLaunchHeader, server->secret()}}, 403},
      {"from another site", {{kLaunchHeader, token}, {"Origin", "http://evil.example"}}, 403},
      {"cross-site", {{kLaunchHeader, token}, {"Sec-Fetch-Site", "cross-site"}}, 403},
  };
  for (const auto& k : before) {
    auto r = trade(k.headers);
    ASSERT_TRUE(r) << k.what;
    EXPECT_EQ(r->status, k.status) << k.what;
    EXPECT_EQ(r->body.find(server->secret()), std::string::npos) << k.what;
  }
  auto get = c.Get(kLaunchPath, {{kLaunchHeader, token}});
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 405);

  // None of those spent it: the page's own request gets the key, once.
  auto first = trade({{kLaunchHeader, token}, {"Origin", "http://127.0.0.1:" + port}, {"Sec-Fetch-Site", "same-origin"}});
  ASSERT_TRUE(first);
  ASSERT_EQ(first->status, 200) << first->body;
  EXPECT_EQ(Json::parse(first->body), Json({{"chiave", server->secret()}}));
  EXPECT_EQ(first->get_header_value("Cache-Control"), "no-store");
  EXPECT_TRUE(first->get_header_value("Set-Cookie").empty());

  auto again = trade({{kLaunchHeader, token}});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 403);
  EXPECT_EQ(Json::parse(again->body), Json({{"error", kLaunchSpent}}));
  auto redirect = c.Get("/?t=" + token);
  ASSERT_TRUE(redirect);
  EXPECT_EQ(redirect->status, 403);
  // The key it gave works.
  auto state = c.Get("/api/state", {{kSecretHeader, Json::parse(first->body)["chiave"].get<std::string>()}});
  ASSERT_TRUE(state);
  EXPECT_EQ(state->status, 200);
}

// Two pages racing with the same address: one gets the key, the other nothing.
TEST_F(ServerTest, ALaunchTokenRacedByTwoPagesGoesToOne) {
  const std::string token = url.substr(url.find("#t=") + 3);
  std::atomic<int> granted{0}, refused{0};
  std::vector<std::thread> pages;
  for (int i = 0; i < 8; ++i)
    pages.emplace_back([&] {
      auto c = Client();
      auto r = c.Post(kLaunchPath, {{kLaunchHeader, token}}, "", "text/plain");
      if (r && r->status == 200) ++granted;
      else if (r && r->status == 403) ++refused;
    });
  for (auto& t : pages) t.join();
  EXPECT_EQ(granted.load(), 1);
  EXPECT_EQ(refused.load(), 7);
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
  const std::string eco = IdOf("eco.pdf");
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
    httplib::Headers h = key;
    if (!k.range.empty()) h.emplace("Range", k.range);
    auto r = c.Get("/api/doc/view?id=" + eco, h);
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
  const httplib::Headers key2 = {{kSecretHeader, slow.secret()}};
  const std::string request = "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(slow.port()) +
                              "\r\n" + kSecretHeader + ": " + slow.secret() + "\r\nX-Pad: " + std::string(200, 'x') + "\r\n\r\n";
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
  auto answer = page.Get("/api/state", key2);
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

// Any local program may open connections by the hundred and leave them idle: those without the
// key are few at a time (the oldest closed to make room), so the page keeps working; and a
// request with the key whose body trickles in below the minimum rate is closed.
TEST_F(ServerTest, IdleConnectionsNeverLockThePageOutAndTricklingBodiesAreClosed) {
  LocalServer bounded(*api);
  bounded.SetLimits({.unauthenticatedHeaderTimeout = std::chrono::milliseconds(30000),
                     .unauthenticatedConnections = 8,
                     .bodyGrace = std::chrono::milliseconds(300),
                     .minBodyBytesPerSecond = 2000});
  ASSERT_TRUE(bounded.Start());
  std::vector<int> idle;
  for (int i = 0; i < 200; ++i) {
    int fd = Connect(bounded.port());
    ASSERT_GE(fd, 0);
    idle.push_back(fd);
  }
  httplib::Client page("127.0.0.1", bounded.port());
  page.set_connection_timeout(2, 0);
  page.set_read_timeout(2, 0);
  const httplib::Headers k = {{kSecretHeader, bounded.secret()}};
  for (int i = 0; i < 5; ++i) {
    auto start = std::chrono::steady_clock::now();
    auto r = page.Get("/api/state", k);
    ASSERT_TRUE(r) << httplib::to_string(r.error());
    EXPECT_EQ(r->status, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  }
  // Within a moment no more than the cap of idle ones is left open.
  int open = 0;
  for (int i = 0; i < 40; ++i) {
    open = 0;
    for (int fd : idle) open += ClosedByServer(fd) ? 0 : 1;
    if (open <= 8) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_LE(open, 8);
  for (int fd : idle) ::close(fd);

  // One byte every 100 ms of a body announced as a megabyte.
  int fd = Connect(bounded.port());
  ASSERT_GE(fd, 0);
  std::string head = "POST /api/upload HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(bounded.port()) + "\r\n" +
                     kSecretHeader + ": " + bounded.secret() +
                     "\r\nContent-Type: multipart/form-data; boundary=XyZ\r\nContent-Length: 1000000\r\n\r\n"
                     "--XyZ\r\nContent-Disposition: form-data; name=\"files\"; filename=\"lento.pdf\"\r\n\r\n";
  ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
  auto start = std::chrono::steady_clock::now();
  bool closed = false;
  while (!closed && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
    ::send(fd, "x", 1, MSG_NOSIGNAL);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    char buf[512];
    ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    closed = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) || (n > 0 && ClosedAfter(fd));
  }
  EXPECT_TRUE(closed) << "a trickling body kept its connection";
  ::close(fd);
  bounded.Stop();
  bounded.Wait();
}

// Whether the process `pid` has ended and been reaped, within `wait`.
bool ProcessGone(pid_t pid, std::chrono::milliseconds wait) {
  auto until = std::chrono::steady_clock::now() + wait;
  while (::kill(pid, 0) == 0) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return errno == ESRCH;
}

// A viewer that asked for a page image and then went away (the physician closed the report, or
// the page dropped a request it no longer needs): the drawing program is killed and reaped at
// once, not left to run out its time holding one of the few slots. A viewer that stays, asking
// at the same time, gets its image.
TEST_F(ServerTest, APageImageEndsWhenItsViewerGoesAway) {
  testutil::TempDir bin;
  const std::string pids = bin.path() + "/avviati.txt";
  // Page 7 never finishes; any other page takes a moment and is drawn.
  std::string tool = bin.Write("pdftoppm",
                               "#!/bin/sh\necho $$ >> '" + pids + "'\nfor a; do last=$a; done\n"
                               "if [ \"$2\" = 7 ]; then exec sleep 30; fi\nsleep 1\nprintf 'PNG' > \"$last.png\"\n");
  ::chmod(tool.c_str(), 0755);
  viewerTools = parser::Tools({{"pdftoppm", tool, "22.12.0", "test", ""}});
  testutil::TempDir folder;
  folder.Write("ecocardiogramma.pdf", "%PDF-1.4 ecocardiogramma transtoracico");
  ASSERT_EQ(OpenFolder(folder.path()), 200);
  const std::string id = IdOf("ecocardiogramma.pdf");

  int leaving = Connect(server->port());
  ASSERT_GE(leaving, 0);
  const std::string ask = "GET /api/doc/page?id=" + id + "&n=7 HTTP/1.1\r\nHost: " + host + "\r\n" + kSecretHeader +
                          ": " + server->secret() + "\r\n\r\n";
  ASSERT_EQ(::send(leaving, ask.data(), ask.size(), MSG_NOSIGNAL), static_cast<ssize_t>(ask.size()));
  auto start = std::chrono::steady_clock::now();
  while (testutil::ReadFile(pids).empty()) {
    ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << "the drawing never started";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const pid_t drawing = std::stoi(testutil::ReadFile(pids));

  std::optional<httplib::Result> stayed;
  std::thread staying([&] {
    auto c = Client();
    stayed.emplace(c.Get("/api/doc/page?id=" + id + "&n=2", key));
  });
  ::close(leaving);
  auto closed = std::chrono::steady_clock::now();
  EXPECT_TRUE(ProcessGone(drawing, std::chrono::seconds(10))) << "the drawing of a page nobody waits for goes on";
  auto ended = std::chrono::steady_clock::now() - closed;
  staying.join();
  ASSERT_TRUE(stayed && *stayed);
  EXPECT_EQ((*stayed)->status, 200) << (*stayed)->body;
  EXPECT_EQ((*stayed)->body, "PNG");
  RecordProperty("ms_from_close_to_kill",
                 static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(ended).count()));
}

// Another local program opens a few thousand connections as fast as it can and leaves them idle,
// without the key. The page's requests, made with the key right after the flood, are answered
// in well under a second each: the connections before them are taken off the queue faster than
// they arrive. The flood runs in a process of its own, as a neighbour's would.
TEST_F(ServerTest, AFloodOfIdleConnectionsNeverDelaysThePage) {
  constexpr int kFlood = 2500;
  int ready[2], hold[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(hold), 0);
  const int port = server->port();
  pid_t neighbour = ::fork();
  ASSERT_GE(neighbour, 0);
  if (neighbour == 0) {
    // Only calls safe after a fork: sockets, the pipes, the exit.
    ::close(ready[0]);
    ::close(hold[1]);
    int opened = 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < kFlood; ++i) {
      int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) ++opened;
    }
    (void)!::write(ready[1], &opened, sizeof opened);
    char c;
    (void)!::read(hold[0], &c, 1);  // until the test is done
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(hold[0]);
  auto floodStart = std::chrono::steady_clock::now();
  int opened = 0;
  ASSERT_EQ(::read(ready[0], &opened, sizeof opened), static_cast<ssize_t>(sizeof opened));
  auto floodTime = std::chrono::steady_clock::now() - floodStart;
  EXPECT_GE(opened, kFlood * 9 / 10) << "the neighbour could not open its connections";

  std::vector<long> ms;
  for (int i = 0; i < 5; ++i) {
    httplib::Client page("127.0.0.1", port);
    page.set_connection_timeout(5, 0);
    page.set_read_timeout(5, 0);
    auto start = std::chrono::steady_clock::now();
    auto r = page.Get("/api/state", key);
    ms.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    ASSERT_TRUE(r) << httplib::to_string(r.error());
    EXPECT_EQ(r->status, 200);
  }
  ::close(hold[1]);
  ::waitpid(neighbour, nullptr, 0);
  ::close(ready[0]);
  for (size_t i = 0; i < ms.size(); ++i) EXPECT_LT(ms[i], 800) << "request " << i << " after the flood";
  RecordProperty("flood_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(floodTime).count()));
  RecordProperty("first_page_request_ms", static_cast<int>(ms[0]));
}

// Two instances side by side: each opens only to its own key.
TEST_F(ServerTest, TwoInstancesKeepTheirOwnKeys) {
  LocalServer second(*api);
  ASSERT_TRUE(second.Start());
  httplib::Client c2("127.0.0.1", second.port());
  auto mine = c2.Get("/api/state", {{kSecretHeader, second.secret()}});
  auto theirs = c2.Get("/api/state", key);
  ASSERT_TRUE(mine && theirs);
  EXPECT_EQ(mine->status, 200);
  EXPECT_EQ(theirs->status, 403);
  second.Stop();
  second.Wait();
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
        "/api/upload", key, total,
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
