// The viewer's page images, the reopening of a folder already analysed and the reading's progress
// page by page, through the one handler.
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "analysis/doc_ids.h"
#include "app/api.h"
#include "common/log.h"
#include "parser/external_tools.h"
#include "parser/pdf_fixture.h"
#include "testutil.h"

namespace breluna::app {
namespace pages_reopen {
namespace fs = std::filesystem;

Request Get(std::string path, std::vector<std::pair<std::string, std::string>> query = {}) {
  Request r;
  r.method = "GET";
  r.path = std::move(path);
  for (auto& [k, v] : query) r.query.emplace(std::move(k), std::move(v));
  r.body = BodyFromString("");
  return r;
}
Request Post(std::string path, std::string body) {
  Request r;
  r.method = "POST";
  r.path = std::move(path);
  r.body = BodyFromString(std::move(body));
  return r;
}
Request OpenOf(const std::string& dir) { return Post("/api/open", R"({"dir":")" + dir + "\"}"); }
// The id the open picture gives the document named `name` exactly; the name itself when none,
// which no route takes.
std::string IdOf(Api& api, const std::string& name) {
  Json vm = Json::parse(api.Handle(Get("/api/profile")).body);
  for (const auto& d : vm["documenti"])
    if (d["nome"] == name && d.contains("doc_id")) return d["doc_id"].get<std::string>();
  return name;
}
Request PageOf(Api& api, const std::string& name, const std::string& n) {
  return Get("/api/doc/page", {{"id", IdOf(api, name)}, {"n", n}});
}

std::string Script(const testutil::TempDir& dir, const std::string& rel, const std::string& body) {
  std::string p = dir.Write(rel, "#!/bin/sh\n" + body);
  ::chmod(p.c_str(), 0755);
  return p;
}

int Lines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

// The analysis stand-in: every file of the folder is a document of the picture.
Result<analysis::FullAnalysis> ListFiles(const std::string& dir, const std::vector<std::string>& excluded) {
  analysis::FullAnalysis a;
  analysis::DocRegistry ids;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string n = e.path().filename().string();
    if (std::find(excluded.begin(), excluded.end(), n) != excluded.end()) continue;
    a.patient.Documenti.push_back({.Nome = n, .Valido = true});
    a.patient.Documenti.back().DocID = ids.registerDoc(e.path().string());
    a.patient.Conditions.push_back({.Nome = n});
  }
  a.texts.Anamnesi = "anamnesi di " + dir;
  return a;
}

class PagesAndReopen : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("BRELUNA_DIR");
    setenv("TMPDIR", tmp.path().c_str(), 1);
    setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);  // OCR texts never reach the user's cache
    log::SetStderrEnabled(false);
  }
  void TearDown() override {
    unsetenv("TMPDIR");
    unsetenv("XDG_CACHE_HOME");
    log::SetStderrEnabled(true);
  }
  Seams Counting() {
    Seams s = DefaultSeams();
    s.analyze = [this](const std::string& d, const std::vector<std::string>& e, const analysis::ProgressFunc&) {
      ++runs;
      return ListFiles(d, e);
    };
    s.quit = [] {};
    return s;
  }
  std::vector<fs::path> PageFolders() {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(tmp.path()))
      if (e.path().filename().string().starts_with("breluna_pagine_") && e.is_directory()) out.push_back(e.path());
    return out;
  }
  testutil::TempDir tmp, cache, patient, bin;
  int runs = 0;
};

// Page images of a PDF of the analysis: rendered on demand by the trusted pdftoppm (a wrapper
// here, that logs its arguments and runs the real program), once per page, in a private folder
// that goes when another patient is opened; anything else the request may name is refused.
TEST_F(PagesAndReopen, PageImagesOfTheAnalysedReportsOnly) {
  const std::string real = parser::resolveTool("pdftoppm").Path;
  if (real.empty()) GTEST_SKIP() << "pdftoppm not installed";
  const std::string log = bin.path() + "/runs.log";
  std::string wrapper = Script(bin, "pdftoppm", "printf '%s\\n' \"$*\" >> '" + log + "'\nexec '" + real + "' \"$@\"\n");
  const parser::Tools wrapped({{"pdftoppm", wrapper, "22.12.0", "test", ""}});
  parser::Tools viewer = wrapped;  // the viewer's programs

  patient.Write("lettera.pdf", testutil::TextPDF({{"Lettera di dimissione", "Diagnosi: scompenso cardiaco"}, {"Terapia"}}));
  patient.Write("-r.pdf", testutil::TextPDF({{"Un nome che sembra un'opzione"}}));
  patient.Write("visita.docx", "PK\x03\x04 non un pdf");
  patient.Write("rotto.pdf", "%PDF-1.4 e poi nient'altro");
  Seams s = Counting();
  s.tools = [&viewer] { return viewer; };
  Api api(s);
  // No analysis on screen: nothing to show.
  EXPECT_EQ(api.Handle(PageOf(api, "lettera.pdf", "1")).status, 404);
  ASSERT_EQ(api.Handle(OpenOf(patient.path())).status, 200);
  std::string outside = bin.Write("esterno.pdf", testutil::TextPDF({{"altro paziente"}}));
  patient.Write("arrivato_dopo.pdf", testutil::TextPDF({{"non analizzato"}}));

  struct Case {
    std::string name, page;
    int status;
    std::string error;  // "" for an image
  } cases[] = {
      {"lettera.pdf", "1", 200, ""},
      {"lettera.pdf", "2", 200, ""},
      {"LETTERA.PDF", "1", 404, "referto non trovato"},  // never a name taken loosely
      {"-r.pdf", "1", 200, ""},
      {"lettera.pdf", "3", 404, "pagina non presente nel referto"},
      {"lettera.pdf", "0", 400, "pagina non valida"},
      {"lettera.pdf", "1x", 400, "pagina non valida"},
      {"lettera.pdf", "10000", 400, "pagina non valida"},
      {"lettera.pdf", "", 400, "pagina non valida"},
      {"visita.docx", "1", 415, "anteprima per pagine disponibile solo per i PDF"},
      {"rotto.pdf", "1", 500, "impossibile mostrare la pagina: il PDF non si lascia disegnare"},
      {"arrivato_dopo.pdf", "1", 404, "referto non trovato"},  // not a document of the analysis
      {outside, "1", 404, "referto non trovato"},              // a path reads as its last name only
      {"../" + fs::path(outside).filename().string(), "1", 404, "referto non trovato"},
      {"", "1", 404, "referto non trovato"},
  };
  for (const auto& c : cases) {
    Response r = api.Handle(PageOf(api, c.name, c.page));
    EXPECT_EQ(r.status, c.status) << c.name << " " << c.page;
    if (c.error.empty()) {
      EXPECT_EQ(r.Header("Content-Type"), "image/png") << c.name;
      EXPECT_TRUE(r.body.starts_with("\x89PNG\r\n")) << c.name;
    } else {
      EXPECT_EQ(Json::parse(r.body), Json({{"error", c.error}})) << c.name << " " << c.page;
    }
  }
  EXPECT_EQ(api.Handle(Post("/api/doc/page", "")).status, 405);

  // The program's arguments: one page, an image of bounded size, and the report as the file the
  // program opened (never its path again, which a link may have replaced, nor a name that could
  // read as an option).
  std::string args = testutil::ReadFile(log);
  EXPECT_TRUE(RE2::PartialMatch(args, "-f 1 -l 1 -png -singlefile -scale-to 1400 /dev/fd/[0-9]+ ")) << args;
  EXPECT_EQ(args.find(patient.path() + "/lettera.pdf"), std::string::npos) << args;
  EXPECT_EQ(args.find("-r.pdf"), std::string::npos) << args;
  // A page asked again is served from the folder without a new rendering.
  int before = Lines(testutil::ReadFile(log));
  EXPECT_EQ(api.Handle(PageOf(api, "lettera.pdf", "1")).status, 200);
  EXPECT_EQ(Lines(testutil::ReadFile(log)), before);
  auto folders = PageFolders();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(fs::status(folders[0]).permissions() & fs::perms::all, fs::perms::owner_all);

  // A report rewritten on disk is drawn again: now it has one page.
  patient.Write("lettera.pdf", testutil::TextPDF({{"Lettera corretta"}}));
  fs::last_write_time(patient.path() + "/lettera.pdf", fs::file_time_type::clock::now() + std::chrono::hours(1));
  EXPECT_EQ(api.Handle(PageOf(api, "lettera.pdf", "1")).status, 200);
  EXPECT_EQ(Lines(testutil::ReadFile(log)), before + 1);
  EXPECT_EQ(api.Handle(PageOf(api, "lettera.pdf", "2")).status, 404);

  // Without the program the viewer says why.
  {
    viewer = parser::Tools({{"pdftoppm", "", "", "non trovato", ""}});
    Response r = api.Handle(PageOf(api, "lettera.pdf", "1"));
    viewer = wrapped;
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(Json::parse(r.body), Json({{"error", "pdftoppm non installato: anteprima non disponibile"}}));
  }
  // Another patient: the images of this one are gone.
  api.Handle(Post("/api/clear", ""));
  EXPECT_TRUE(PageFolders().empty());
}

// The viewer's programs are capped: beyond kMaxDocWork at once a page or a text is refused at
// once with a message; opening another patient kills those running, and their requests say why.
// Excluding one of the patient's reports is no other patient: the programs go on.
TEST_F(PagesAndReopen, ViewerProgramsAreCappedAndEndWithThePatient) {
  const std::string log = bin.path() + "/started.log";
  std::string slow = Script(bin, "pdftoppm", "echo $$ >> '" + log + "'\nexec sleep 30\n");
  patient.Write("lettera.pdf", testutil::TextPDF({{"Pagina uno"}, {"Pagina due"}}));
  patient.Write("esami_ematici.pdf", testutil::TextPDF({{"Emocromo nei limiti"}}));
  Seams s = Counting();
  s.tools = [slow] { return parser::Tools({{"pdftoppm", slow, "22.12.0", "test", ""}}); };
  Api api(s);
  ASSERT_EQ(api.Handle(OpenOf(patient.path())).status, 200);
  const std::string id = IdOf(api, "lettera.pdf");
  auto start = std::chrono::steady_clock::now();
  std::vector<Response> answers(kMaxDocWork);
  std::vector<std::thread> running;
  for (int k = 0; k < kMaxDocWork; ++k)
    running.emplace_back([&, k] { answers[k] = api.Handle(Get("/api/doc/page", {{"id", id}, {"n", std::to_string(k + 1)}})); });
  while (!fs::exists(log) || Lines(testutil::ReadFile(log)) < kMaxDocWork) {
    ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const Json busy = Json({{"error", "troppe anteprime in preparazione: riprovare tra qualche secondo"}});
  Response more = api.Handle(Get("/api/doc/page", {{"id", id}, {"n", "9"}}));
  EXPECT_EQ(more.status, 503);
  EXPECT_EQ(Json::parse(more.body), busy);
  Response text = api.Handle(Get("/api/doc/detail", {{"id", id}}));
  EXPECT_EQ(text.status, 503);
  EXPECT_EQ(Json::parse(text.body), busy);
  EXPECT_EQ(Lines(testutil::ReadFile(log)), kMaxDocWork);

  Response excluded = api.Handle(Post("/api/exclude", R"({"doc":")" + IdOf(api, "esami_ematici.pdf") + R"(","escluso":true})"));
  ASSERT_EQ(excluded.status, 200) << excluded.body;
  // A killed drawing is a zombie or gone within moments; a running one sleeps.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::istringstream started(testutil::ReadFile(log));
  for (pid_t pid; started >> pid;) {
    std::string stat = testutil::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    auto state = stat.rfind(") ");
    EXPECT_TRUE(state != std::string::npos && stat[state + 2] != 'Z') << "a drawing ended with a report's exclusion";
  }

  api.Handle(Post("/api/clear", ""));
  for (auto& t : running) t.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  for (const auto& a : answers) {
    EXPECT_EQ(a.status, 409) << a.body;
    EXPECT_EQ(Json::parse(a.body), Json({{"error", "anteprima annullata: nel frattempo è stato aperto un altro paziente"}}));
  }
}

// A folder opened again with the same files shows the picture of its last analysis; a changed,
// added or removed file makes it read again, and so does a picture cut short by the time budget.
TEST_F(PagesAndReopen, ReopeningAnUnchangedFolderShowsItsLastPicture) {
  patient.Write("a.pdf", "uno");
  patient.Write("sub/b.pdf", "due");
  testutil::TempDir other;
  other.Write("c.pdf", "tre");
  Api api(Counting());
  auto conditions = [&] { return Json::parse(api.Handle(Get("/api/profile")).body)["conditions"].size(); };

  EXPECT_EQ(api.Handle(OpenOf(patient.path())).body, "{\"conditions\":2,\"ok\":true}\n");
  EXPECT_EQ(runs, 1);
  api.Handle(Post("/api/clear", ""));
  EXPECT_EQ(api.Handle(Get("/api/state")).body, "{\"loaded\":false}\n");
  EXPECT_EQ(api.Handle(OpenOf(patient.path())).body, "{\"conditions\":2,\"ok\":true}\n");
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(conditions(), 2u);
  EXPECT_EQ(Json::parse(api.Handle(Get("/api/anamnesi")).body)["text"], "anamnesi di " + patient.path());

  // An exclusion analyses the rest; opening the folder again shows the whole folder's picture.
  EXPECT_EQ(api.Handle(Post("/api/exclude", Json{{"doc", IdOf(api, "a.pdf")}, {"escluso", true}}.dump())).status, 200);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(conditions(), 1u);
  api.Handle(OpenOf(patient.path()));
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(conditions(), 2u);

  // Another folder in between leaves the first one's picture kept.
  api.Handle(OpenOf(other.path()));
  EXPECT_EQ(runs, 3);
  api.Handle(OpenOf(patient.path()));
  EXPECT_EQ(runs, 3);

  // What changes the folder: the time of a file (same size), a file in a subfolder, a new file,
  // a removed one.
  const std::string a = patient.path() + "/a.pdf";
  fs::last_write_time(a, fs::last_write_time(a) - std::chrono::hours(24));
  api.Handle(OpenOf(patient.path()));
  EXPECT_EQ(runs, 4);
  patient.Write("sub/b.pdf", "due, riscritto");
  api.Handle(OpenOf(patient.path()));
  EXPECT_EQ(runs, 5);
  patient.Write("c.pdf", "nuovo");
  EXPECT_EQ(api.Handle(OpenOf(patient.path())).body, "{\"conditions\":3,\"ok\":true}\n");
  EXPECT_EQ(runs, 6);
  fs::remove(patient.path() + "/c.pdf");
  EXPECT_EQ(api.Handle(OpenOf(patient.path())).body, "{\"conditions\":2,\"ok\":true}\n");
  EXPECT_EQ(runs, 7);
  api.Handle(OpenOf(patient.path()));
  EXPECT_EQ(runs, 7);
  // A report rewritten in place with its size and modification time kept, as copies that keep
  // times and synchronisers leave it, is another report; set back, it reads as changed again.
  for (const char* content : {"UNO", "uno"}) {
    auto kept = fs::last_write_time(a);
    patient.Write("a.pdf", content);
    fs::last_write_time(a, kept);
    api.Handle(OpenOf(patient.path()));
  }
  EXPECT_EQ(runs, 9);

  // A picture whose reading ran out of time is not kept.
  Seams s = Counting();
  s.analyze = [this](const std::string& d, const std::vector<std::string>& e, const analysis::ProgressFunc&) {
    ++runs;
    auto r = ListFiles(d, e);
    r->patient.Documenti.back().Errore = "non analizzato: tempo esaurito";
    return r;
  };
  Api late(s);
  late.Handle(OpenOf(patient.path()));
  late.Handle(OpenOf(patient.path()));
  EXPECT_EQ(runs, 11);
}

// The real analysis over a scan of three pages read by a stand-in OCR: inside the reading phase
// the driver reports each page read, with percentages that grow within the reading's share, and
// the loader's ring follows them.
TEST_F(PagesAndReopen, OcrPagesMoveTheReadingPhase) {
  // pdftoppm writes three page images under the prefix (its last argument); tesseract reads each
  // as a line of clinical text.
  std::string pdftoppm = Script(bin, "pdftoppm", "for last; do :; done\nfor i in 1 2 3; do echo x > \"$last-$i.jpg\"; done\n");
  std::string tesseract = Script(bin, "tesseract",
                                 "echo \"Referto ambulatoriale: paziente in buon compenso clinico, pagina $(basename \"$1\")\"\n");
  analysis::Steps steps = analysis::RealSteps();
  steps.Tools = parser::Tools({{"pdftoppm", pdftoppm, "25.12.0", "test", ""}, {"tesseract", tesseract, "5.3.0", "test", ""}});
  patient.Write("scansione.pdf", testutil::TextPDF({{}}));  // a page without a text layer

  struct Heard {
    int percent;
    std::string detail;
  };
  std::mutex mu;
  std::vector<Heard> heard;
  std::vector<int> ring;
  Api* self = nullptr;
  Seams s = DefaultSeams();
  s.quit = [] {};
  s.analyze = [&](const std::string& d, const std::vector<std::string>& e, const analysis::ProgressFunc& progress) {
    return analysis::AnalyzeFullEx(d, e, [&](int phase, int total, const std::string& label, int pct, int64_t ms, const std::string& detail) {
      progress(phase, total, label, pct, ms, detail);
      if (label != "Lettura dei referti...") return;
      std::lock_guard lock(mu);
      heard.push_back({pct, detail});
      ring.push_back(Json::parse(self->Handle(Get("/api/progress")).body)["percentuale"].get<int>());
    }, steps);
  };
  Api api(s);
  self = &api;
  ASSERT_EQ(api.Handle(OpenOf(patient.path())).status, 200);

  std::vector<std::string> details;
  std::vector<int> percents;
  for (const auto& h : heard) details.push_back(h.detail), percents.push_back(h.percent);
  EXPECT_EQ(details, (std::vector<std::string>{"documento 1 di 1 · scansione.pdf",
                                               "documento 1 di 1 · scansione.pdf · pagina 1 di 3",
                                               "documento 1 di 1 · scansione.pdf · pagina 2 di 3",
                                               "documento 1 di 1 · scansione.pdf · pagina 3 di 3"}));
  EXPECT_EQ(percents, (std::vector<int>{0, 2, 5, 8}));
  // The ring starts at the first phase's mark and never goes back.
  EXPECT_EQ(ring, (std::vector<int>{4, 4, 5, 8}));
  EXPECT_NE(Json::parse(api.Handle(Get("/api/profile")).body).dump().find("scansione.pdf"), std::string::npos);
}

}  // namespace pages_reopen
}  // namespace breluna::app
