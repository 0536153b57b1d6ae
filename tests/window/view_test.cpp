// The window's web view on a virtual display: pages of the breluna scheme reach the handler with
// their bodies whole (files included), and nothing outside the scheme is shown in it.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/window_gtk.h"
#include "common/log.h"
#include "testutil.h"

namespace breluna::app {
namespace {
namespace fs = std::filesystem;

class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log::SetStderrEnabled(false);
    setenv("TMPDIR", tmp.path().c_str(), 1);
    Seams s = DefaultSeams();
    // The analysis records what the upload stored: each file's name and size.
    s.analyze = [this](const std::string& dir, const std::vector<std::string>&, const analysis::ProgressFunc&) -> Result<analysis::FullAnalysis> {
      std::lock_guard lock(mu);
      analysis::FullAnalysis a;
      for (const auto& e : fs::directory_iterator(dir)) {
        stored[e.path().filename().string()] = fs::file_size(e.path());
        // Each file a report of the picture, named by an id as the analysis names them.
        analysis::Documento d;
        d.Nome = d.Percorso = e.path().filename().string();
        d.DocID = "doc" + std::to_string(a.patient.Documenti.size() + 1);
        d.Valido = true;
        a.patient.Documenti.push_back(std::move(d));
      }
      return a;
    };
    s.staticFiles = [this](const Request& r) -> std::optional<Response> {
      if (r.path == "/count.js")  // a script that differs at every request, like the view model's
        return Response{200, {{"Content-Type", "text/javascript"}},
                        "setTimeout(function () { document.title = 'done " + std::to_string(++served) + "'; }, 50);", {}};
      auto it = pages.find(r.path);
      if (it == pages.end()) return std::nullopt;
      return Response{200, {{"Content-Type", "text/html; charset=utf-8"}}, it->second, {}};
    };
    s.quit = [] {};
    api = std::make_unique<Api>(s);
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    view = NewPageView(*api, [this](const std::string& uri) { opened.push_back(uri); });
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
  }
  void TearDown() override {
    gtk_widget_destroy(window);
    api.reset();
    unsetenv("TMPDIR");
    log::SetStderrEnabled(true);
  }
  // Loads the page (titled "x" at first) and runs the main loop until its title starts with
  // "done"; the title.
  std::string Run(const std::string& path) {
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), ("breluna://app" + path).c_str());
    bool loaded = false;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      g_main_context_iteration(nullptr, FALSE);
      const char* t = webkit_web_view_get_title(WEBKIT_WEB_VIEW(view));
      std::string title = t ? t : "";
      loaded = loaded || title == "x";
      if (loaded && title.starts_with("done")) return title;
      g_usleep(2000);
    }
    return "no answer";
  }

  testutil::TempDir tmp;
  std::mutex mu;
  std::map<std::string, uintmax_t> stored;
  std::map<std::string, std::string> pages;
  std::vector<std::string> opened;
  std::atomic<int> served = 0;
  std::unique_ptr<Api> api;
  GtkWidget* window = nullptr;
  GtkWidget* view = nullptr;
};

// Files and a large blob, with a text field, as the loader's upload sends them.
constexpr const char* kForm = R"(
  var fd = new FormData();
  fd.append("files", new File(["referto"], "referto.pdf", {type: "application/pdf"}));
  fd.append("files", new Blob([new Uint8Array(300000).fill(7)]), "grande.bin");
  fd.append("paths", "[]");
)";

TEST_F(ViewTest, UploadsReachTheHandlerWhole) {
  pages["/fetch.html"] = std::string("<title>x</title><script>") + kForm + R"(
    fetch("/api/upload", {method: "POST", body: fd})
      .then(function (r) { return r.text().then(function (t) { document.title = "done " + r.status + " " + t.trim(); }); })
      .catch(function (e) { document.title = "done error " + e; });
  </script>)";
  pages["/xhr.html"] = std::string("<title>x</title><script>") + kForm + R"(
    var x = new XMLHttpRequest(), sent = 0;
    x.upload.onprogress = function (e) { sent = e.loaded; };
    x.onload = function () { document.title = "done " + x.status + " " + x.responseText.trim(); };
    x.onerror = function () { document.title = "done error"; };
    x.open("POST", "/api/upload");
    x.send(fd);
  </script>)";
  for (const char* page : {"/fetch.html", "/xhr.html"}) {
    {
      std::lock_guard lock(mu);
      stored.clear();
    }
    EXPECT_EQ(Run(page), R"(done 200 {"conditions":0,"files":2,"ok":true})") << page;
    std::lock_guard lock(mu);
    EXPECT_EQ(stored, (std::map<std::string, uintmax_t>{{"referto.pdf", 7}, {"grande.bin", 300000}})) << page;
  }
}

TEST_F(ViewTest, EveryLoadAsksTheHandlerAgain) {
  pages["/count.html"] = R"(<title>x</title><script src="/count.js"></script>)";
  EXPECT_EQ(Run("/count.html"), "done 1");
  EXPECT_EQ(Run("/count.html"), "done 2");
}

TEST_F(ViewTest, ReportFilesWholeAndInParts) {
  testutil::TempDir patient;
  patient.Write("referto.pdf", "%PDF-0123456789");
  Request open;
  open.method = "POST";
  open.path = "/api/open";
  open.body = BodyFromString(R"({"dir":")" + patient.path() + R"("})");
  ASSERT_EQ(api->Handle(open).status, 200);
  // Reports are named by the id the open picture gives them.
  Request profile;
  profile.method = "GET";
  profile.path = "/api/profile";
  std::string id;
  // The picture is built in the background: its documents appear when the analysis ends.
  for (int tries = 0; id.empty() && tries < 100; ++tries) {
    const auto picture = nlohmann::json::parse(api->Handle(profile).body);
    for (const auto& d : picture["documenti"])
      if (d.value("nome", "") == "referto.pdf") id = d.value("doc_id", "");
    if (id.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_FALSE(id.empty());
  pages["/doc.html"] = R"(<title>x</title><script>
    var get = function (range) {
      return fetch("/api/doc/view?id=)" + id + R"(", range ? {headers: {Range: range}} : {})
        .then(function (r) { return r.text().then(function (t) { return r.status + " " + t; }); });
    };
    Promise.all([get(""), get("bytes=0-3"), get("bytes=2-5"), get("bytes=10-"), get("bytes=-3")])
      .then(function (a) { document.title = "done " + a.join(" | "); });
  </script>)";
  EXPECT_EQ(Run("/doc.html"), "done 200 %PDF-0123456789 | 206 %PDF | 206 DF-0 | 206 56789 | 206 789");
}

TEST_F(ViewTest, OnlyThePagesOwnSchemeIsShown) {
  // As if the physician had clicked: new windows pass the popup blocker and meet the policy.
  webkit_settings_set_javascript_can_open_windows_automatically(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)), TRUE);
  pages["/nav.html"] = R"(<title>x</title><script>
    window.open("https://example.invalid/nuova");
    window.open("file:///etc/passwd");
    var f = document.createElement("iframe");
    f.src = "data:text/html,<p>altro</p>";
    document.documentElement.appendChild(f);
    location.href = "https://example.invalid/pagina";
    setTimeout(function () { location.href = "ftp://example.invalid/"; }, 100);
    setTimeout(function () { document.title = "done"; }, 800);
  </script>)";
  EXPECT_EQ(Run("/nav.html"), "done");
  EXPECT_STREQ(webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view)), "breluna://app/nav.html");
  // Web links go to the desktop's browser; files, data and other schemes go nowhere.
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.invalid/nuova", "https://example.invalid/pagina"}));
}

}  // namespace
}  // namespace breluna::app
