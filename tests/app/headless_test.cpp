// The program itself, started with --headless: its start, its page and its quit.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "common/jsondoc.h"
#include "fake_hub.h"
#include "testutil.h"

extern char** environ;

namespace breluna::app {
namespace {
namespace fs = std::filesystem;

// `breluna --headless FOLDER` with TMPDIR set, standard output on a pipe and standard error
// closed (as when started without a console). Its per-user folder lies under `configHome`
// (TMPDIR unless given), so the user's own settings (a telemetry consent among them) play no part.
class HeadlessProgram {
 public:
  HeadlessProgram(const std::string& tmpdir, const std::string& folder, const std::string& configHome = "") {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addclose(&fa, fds[1]);
    posix_spawn_file_actions_addclose(&fa, 2);
    std::vector<std::string> env = {"TMPDIR=" + tmpdir, "XDG_CONFIG_HOME=" + (configHome.empty() ? tmpdir : configHome)};
    for (char** e = environ; *e; ++e)
      if (!std::string_view(*e).starts_with("TMPDIR=") && !std::string_view(*e).starts_with("XDG_CONFIG_HOME="))
        env.emplace_back(*e);
    std::vector<char*> envp, argv;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string bin = BRELUNA_BINARY, flag = "--headless", dir = folder;
    argv = {bin.data(), flag.data(), dir.data(), nullptr};
    if (posix_spawn(&pid_, bin.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    out_ = fds[0];
  }
  ~HeadlessProgram() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  // The first line of standard output, "" after 60 seconds without one.
  std::string FirstLine() {
    std::string line;
    char c;
    while (line.find('\n') == std::string::npos) {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 60000) <= 0 || read(out_, &c, 1) != 1) return "";
      line += c;
    }
    line.pop_back();
    return line;
  }
  // The exit status, or -1 when the process has not ended within the time.
  int Wait(std::chrono::seconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int status;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

// The upload folders (their lock files aside).
std::vector<std::string> UploadFolders(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string n = e.path().filename().string();
    if (n.starts_with("breluna_ref_") && !n.ends_with(".lock")) out.push_back(n);
  }
  return out;
}

// Everything an instance may leave in the temporary folder: upload and OCR folders, lock files.
std::vector<std::string> Leftovers(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string n = e.path().filename().string();
    if (n.starts_with("breluna_ref_") || n.starts_with("tormex-ocr-")) out.push_back(n);
  }
  return out;
}

// The key the launch address's single-use token is traded for, as the page trades it; "" when
// the trade is refused.
std::string TradeLaunchToken(int port, const std::string& token) {
  httplib::Client c("127.0.0.1", port);
  c.set_read_timeout(30, 0);
  auto r = c.Post("/api/avvio", {{"X-Breluna-Avvio", token}}, "", "text/plain");
  if (!r || r->status != 200) return "";
  return Json::parse(r->body).value("chiave", "");
}

// A started instance reached through its launch address: its port and the key the page sends.
struct Session {
  int port = 0;
  httplib::Headers key;
};
Session Launch(HeadlessProgram& prog) {
  Session s;
  std::string url = prog.FirstLine();
  if (!url.starts_with("http://127.0.0.1:") || url.find("#t=") == std::string::npos) return s;
  s.port = std::stoi(url.substr(std::strlen("http://127.0.0.1:")));
  s.key = {{"X-Breluna-Chiave", TradeLaunchToken(s.port, url.substr(url.find("#t=") + 3))}};
  return s;
}

// The head of a multipart upload of one file whose content never ends (the test stops sending).
std::string UploadHead(int port, const std::string& key) {
  std::string part = "--XyZ\r\nContent-Disposition: form-data; name=\"files\"; filename=\"lungo.pdf\"\r\n\r\n%PDF-1.4 ";
  return "POST /api/upload HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nX-Breluna-Chiave: " + key +
         "\r\nContent-Type: multipart/form-data; boundary=XyZ\r\nContent-Length: 100000000\r\n\r\n" + part;
}

int ConnectLoopback(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Polls (every 20 ms, at most `limit`) until the condition holds.
bool Eventually(const std::function<bool()>& cond, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST(Headless, StartsCleanServesThePageAndQuitsWithStatusZero) {
  testutil::TempDir tmp, elsewhere;
  tmp.Write("breluna_ref_x/referto.txt", "left by an earlier run");
  std::string target = elsewhere.Write("kept.txt", "kept");
  ASSERT_EQ(symlink(elsewhere.path().c_str(), (tmp.path() + "/breluna_ref_link").c_str()), 0);

  HeadlessProgram prog(tmp.path(), "/percorso/Referti demo");
  std::string url = prog.FirstLine();
  ASSERT_TRUE(url.starts_with("http://127.0.0.1:")) << url;
  // The stale folder and the link are gone before the page can be reached; the link's target stays.
  EXPECT_TRUE(UploadFolders(tmp.path()).empty());
  EXPECT_EQ(testutil::ReadFile(target), "kept");

  // The launch address keeps the folder for the page's open flow in its query and the secret in
  // its fragment, which the browser never sends: the page is served without it, the API not.
  size_t port_at = std::strlen("http://127.0.0.1:");
  int port = std::stoi(url.substr(port_at));
  std::string launch = url.substr(url.find('/', port_at));
  ASSERT_TRUE(launch.starts_with("/?dir=%2Fpercorso%2FReferti%20demo#t=")) << launch;
  httplib::Headers h = {{"X-Breluna-Chiave", TradeLaunchToken(port, launch.substr(launch.find("#t=") + 3))}};
  httplib::Client c("127.0.0.1", port);
  c.set_read_timeout(60, 0);

  auto page = c.Get(launch.substr(0, launch.find('#')));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_TRUE(page->get_header_value("Set-Cookie").empty());
  EXPECT_NE(page->body.find("js/start.js"), std::string::npos);
  auto start = c.Get("/js/start.js");
  ASSERT_TRUE(start);
  EXPECT_NE(start->body.find("/api/profile.js"), std::string::npos);
  auto keyless = c.Get("/api/diag");
  ASSERT_TRUE(keyless);
  EXPECT_EQ(keyless->status, 403);

  // The closed standard error is taken by nothing the program opens (a socket or a file would
  // receive the log lines); the log still reaches the diagnostics.
  std::error_code ec;
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(prog.pid()) + "/fd/2", ec), "/dev/null");
  auto diag = c.Get("/api/diag", h);
  ASSERT_TRUE(diag);
  EXPECT_NE(diag->body.find("[breluna] avvio · log diagnostico attivo (RAM)"), std::string::npos) << diag->body;

  // A readable report: a folder without one is an analysis failure.
  const std::string report = "{\\rtf1\\ansi Visita cardiologica: paziente con ipertensione arteriosa in terapia.\\par}";
  httplib::MultipartFormDataItems form = {{"files", report, "appunti.rtf", "application/rtf"}};
  auto up = c.Post("/api/upload", h, form);
  ASSERT_TRUE(up);
  EXPECT_EQ(up->status, 200) << up->body;
  auto uploads = UploadFolders(tmp.path());
  ASSERT_EQ(uploads.size(), 1u);
  // Nothing meant for the closed standard error lands in a file the program opened.
  EXPECT_EQ(testutil::ReadFile(tmp.path() + "/" + uploads[0] + "/appunti.rtf"), report);
  auto state = c.Get("/api/state", h);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->body, "{\"loaded\":true}\n");

  auto quit = c.Post("/api/quit", h, "", "application/json");
  ASSERT_TRUE(quit);
  EXPECT_EQ(quit->body, R"({"ok":true})");
  EXPECT_EQ(prog.Wait(std::chrono::seconds(30)), 0);
  EXPECT_TRUE(UploadFolders(tmp.path()).empty());
}

// Ended by SIGTERM in the middle of an upload: the partial copies go with the program.
TEST(Headless, TerminationDuringAnUploadLeavesNothingBehind) {
  testutil::TempDir tmp;
  HeadlessProgram prog(tmp.path(), "");
  Session s = Launch(prog);
  ASSERT_GT(s.port, 0);
  int fd = ConnectLoopback(s.port);
  ASSERT_GE(fd, 0);
  std::string head = UploadHead(s.port, s.key.begin()->second);
  ASSERT_EQ(send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
  ASSERT_TRUE(Eventually([&] { return UploadFolders(tmp.path()).size() == 1; }, std::chrono::seconds(10)));
  kill(prog.pid(), SIGTERM);
  EXPECT_EQ(prog.Wait(std::chrono::seconds(30)), 128 + SIGTERM);
  EXPECT_TRUE(Leftovers(tmp.path()).empty());
  close(fd);
}

// Two instances share the temporary folder: a new one's start-up sweep never takes the running
// one's upload; a killed one's upload (no chance to clean up) goes at the next start.
TEST(Headless, SecondInstanceSparesTheFirstAndSweepsAKilledOne) {
  testutil::TempDir tmp;
  auto upload = [&](const Session& s) {
    httplib::Client c("127.0.0.1", s.port);
    c.set_read_timeout(60, 0);
    httplib::MultipartFormDataItems items = {
        {"files", "{\\rtf1 Visita di controllo: paziente iperteso in terapia con ramipril.}", "nota.rtf", "application/rtf"}};
    auto r = c.Post("/api/upload", s.key, items);
    return r && r->status == 200;
  };
  auto first = std::make_unique<HeadlessProgram>(tmp.path(), "");
  Session s1 = Launch(*first);
  ASSERT_GT(s1.port, 0);
  ASSERT_TRUE(upload(s1));
  auto uploads = UploadFolders(tmp.path());
  ASSERT_EQ(uploads.size(), 1u);

  HeadlessProgram second(tmp.path(), "");
  Session s2 = Launch(second);
  ASSERT_GT(s2.port, 0);
  EXPECT_EQ(UploadFolders(tmp.path()), uploads);  // the first instance's folder survived the sweep
  auto state = httplib::Client("127.0.0.1", s1.port).Get("/api/profile", s1.key);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->status, 200);

  kill(first->pid(), SIGKILL);
  EXPECT_EQ(first->Wait(std::chrono::seconds(30)), 128 + SIGKILL);
  EXPECT_EQ(UploadFolders(tmp.path()), uploads);  // a killed process cleans nothing
  HeadlessProgram third(tmp.path(), "");
  ASSERT_GT(Launch(third).port, 0);
  EXPECT_TRUE(UploadFolders(tmp.path()).empty());
  EXPECT_TRUE(Leftovers(tmp.path()).empty());
}

// A folder whose reading hangs (a PDF tool that never ends, as with a huge scan), then another
// folder opened from the page: the first analysis is cancelled at once and its tool killed with
// whatever it started; the second folder's picture is the one shown, and its answer counts the
// reports it could not read (a link, a FIFO, a sparse 3 GB file) but not a copy it read once.
TEST(Headless, ANewOpenCancelsTheRunningAnalysisAndCountsWhatWasNotRead) {
  testutil::TempDir tmp, tools, slow, good;
  std::string pidFile = tools.path() + "/pdftotext.pid";
  std::string tool = tools.Write("pdftotext",
                                 "#!/bin/sh\ncase \"$1\" in -v) echo 'pdftotext version 25.12.0'; exit 0;; esac\n"
                                 "echo $$ > '" + pidFile + "'\nexec sleep 60\n");
  ASSERT_EQ(chmod(tool.c_str(), 0755), 0);
  setenv("TORMEX_TOOLS_DIR", tools.path().c_str(), 1);
  slow.Write("scansione.pdf", "%PDF-1.4 una scansione lunghissima");
  const std::string letter = "{\\rtf1\\ansi Paziente con diabete mellito tipo 2 in terapia con metformina.\\par}";
  good.Write("diabete.rtf", letter);
  good.Write("diabete copia.rtf", letter);
  ASSERT_EQ(symlink("/etc/passwd", (good.path() + "/passwd.rtf").c_str()), 0);
  ASSERT_EQ(mkfifo((good.path() + "/attesa.pdf").c_str(), 0600), 0);
  std::string huge = good.Write("enorme.pdf", "%PDF-1.4\n");
  ASSERT_EQ(truncate(huge.c_str(), 3ll << 30), 0);

  HeadlessProgram prog(tmp.path(), "");
  unsetenv("TORMEX_TOOLS_DIR");
  Session s = Launch(prog);
  ASSERT_GT(s.port, 0);
  auto open = [&](const std::string& dir) {
    httplib::Client c("127.0.0.1", s.port);
    c.set_read_timeout(120, 0);
    return c.Post("/api/open", s.key, Json{{"dir", dir}}.dump(), "application/json");
  };
  std::optional<httplib::Result> first;
  std::thread t([&] { first.emplace(open(slow.path())); });
  ASSERT_TRUE(Eventually([&] { return !testutil::ReadFile(pidFile).empty(); }, std::chrono::seconds(30)));
  pid_t hung = std::stoi(testutil::ReadFile(pidFile));
  auto start = std::chrono::steady_clock::now();
  auto second = open(good.path());
  t.join();
  ASSERT_TRUE(first && *first && second);
  EXPECT_EQ((*first)->status, 409);
  EXPECT_EQ(Json::parse((*first)->body),
            Json({{"cartella", slow.path()}, {"error", "Analisi annullata: i referti da analizzare sono cambiati"}}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_TRUE(Eventually([&] { return kill(hung, 0) != 0; }, std::chrono::seconds(5))) << "the tool outlived its analysis";

  ASSERT_EQ(second->status, 200) << second->body;
  Json answer = Json::parse(second->body);
  EXPECT_EQ(answer["avviso"], "3 referti non letti");
  EXPECT_EQ(answer["nonLetti"], 3);
  EXPECT_GE(answer["conditions"].get<int>(), 1);
  auto profile = httplib::Client("127.0.0.1", s.port).Get("/api/profile", s.key);
  ASSERT_TRUE(profile);
  ASSERT_EQ(profile->status, 200) << profile->body;
  Json patient = Json::parse(profile->body);
  std::map<std::string, std::string> docs;
  for (const auto& d : patient["documenti"])
    docs[d["nome"].get<std::string>()] = d.value("errore", "") + d.value("esclusoMotivo", "");
  EXPECT_EQ(docs, (std::map<std::string, std::string>{
                      {"attesa.pdf", "non letto: FIFO: non è un file regolare"},
                      {"diabete copia.rtf", "copia identica di diabete.rtf"},  // its name marks the copy
                      {"diabete.rtf", ""},
                      {"enorme.pdf", "enorme.pdf: file troppo grande (3072.0 MB, limite 200.0 MB)"},
                      {"passwd.rtf", "non letto: collegamento simbolico: non seguito"},
                  }));
}

// The usage telemetry of the real program, at a local hub that holds each batch for 5 seconds:
// without a consent file nothing is sent; with one, the start event is sent once, and the page
// is served at once while that request is still open.
TEST(Headless, TelemetryLeavesOnlyWithConsentAndNeverHoldsUpThePage) {
  testutil::TempDir tmp, certs, config;
  testutil::WriteTestCertificate(certs.path() + "/hub.pem", certs.path() + "/hub.key", "IP:127.0.0.1");
  testutil::FakeHub hub(certs.path() + "/hub.pem", certs.path() + "/hub.key");
  hub.batchHoldMs = 5000;
  setenv("SSL_CERT_FILE", (certs.path() + "/hub.pem").c_str(), 1);
  setenv("QORVIS_URL", hub.Base().c_str(), 1);
  {
    HeadlessProgram prog(tmp.path(), "", config.path());
    ASSERT_GT(Launch(prog).port, 0);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(hub.Batches().empty());
  }
  config.Write("BRELUNA/telemetry-consent.txt", "1");
  HeadlessProgram prog(tmp.path(), "", config.path());
  Session s = Launch(prog);
  ASSERT_GT(s.port, 0);
  // The batch is still at the hub when the program is already serving.
  ASSERT_TRUE(Eventually([&] { return hub.batchesOpen == 1; }, std::chrono::seconds(4)));
  auto t0 = std::chrono::steady_clock::now();
  auto page = httplib::Client("127.0.0.1", s.port).Get("/api/profile", s.key);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
  EXPECT_EQ(hub.batchesOpen, 1);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  ASSERT_EQ(hub.Batches().size(), 1u);
  Json batch = Json::parse(hub.Batches()[0]);
  EXPECT_EQ(batch["app"], "BR");
  EXPECT_TRUE(batch["device"].get<std::string>().starts_with("anon-"));
  EXPECT_EQ(batch["events"], Json::parse(R"([{"type":"app_start","data":{"os":"linux"}}])"));
  for (const char* v : {"SSL_CERT_FILE", "QORVIS_URL"}) unsetenv(v);
}

}  // namespace
}  // namespace breluna::app
