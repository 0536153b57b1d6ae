#include "app/api.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <latch>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include <csignal>

#include "analysis/doc_ids.h"
#include "analysis/sample.h"
#include "app/startup.h"
#include "app/ring_log.h"
#include "common/cancel.h"
#include "common/log.h"
#include "parser/folder_scan.h"
#include "testutil.h"

namespace breluna::app {
namespace {
namespace fs = std::filesystem;

Request Req(std::string method, std::string path, std::string body = "") {
  Request r;
  r.method = std::move(method);
  r.path = std::move(path);
  r.body = BodyFromString(std::move(body));
  return r;
}

// One multipart body: parts of "files" (name, content), then an optional "paths" field.
Request Upload(const std::vector<std::pair<std::string, std::string>>& files, std::string paths = "",
               std::string excluded = "") {
  std::string b;
  for (const auto& [name, content] : files)
    b += "--XyZ\r\nContent-Disposition: form-data; name=\"files\"; filename=\"" + name +
         "\"\r\nContent-Type: application/pdf\r\n\r\n" + content + "\r\n";
  if (!paths.empty()) b += "--XyZ\r\nContent-Disposition: form-data; name=\"paths\"\r\n\r\n" + paths + "\r\n";
  if (!excluded.empty()) b += "--XyZ\r\nContent-Disposition: form-data; name=\"esclusi\"\r\n\r\n" + excluded + "\r\n";
  b += "--XyZ--\r\n";
  Request r = Req("POST", "/api/upload", b);
  r.headers.emplace("content-type", "multipart/form-data; boundary=XyZ");
  return r;
}

// An analysis stand-in: one condition per file of the folder, texts naming the folder, and the
// documents the folder scan reads, each with an id and its place, marked when excluded.
Result<analysis::FullAnalysis> CountFiles(const std::string& dir, const std::vector<std::string>& excluded) {
  analysis::FullAnalysis a;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string n = it->path().filename().string();
    if (std::find(excluded.begin(), excluded.end(), n) == excluded.end())
      a.patient.Conditions.push_back({.Nome = n});
  }
  analysis::DocRegistry ids;
  for (const auto& path : parser::scannedDocumentPaths(dir)) {
    analysis::Documento d;
    d.Percorso = path.substr(dir.size() + 1);
    d.Nome = fs::path(path).filename().string();
    d.DocID = ids.registerDoc(path);
    d.Valido = true;
    d.Escluso = std::find(excluded.begin(), excluded.end(), d.Percorso) != excluded.end();
    a.patient.Documenti.push_back(std::move(d));
  }
  a.texts.Anamnesi = "anamnesi di " + dir;
  return a;
}

// The id the open picture gives the document at `place` in its folder ("sub/a.pdf"); "" when
// it has none.
std::string IdOf(Api& api, const std::string& place) {
  Json vm = Json::parse(api.Handle(Req("GET", "/api/profile")).body);
  for (const auto& d : vm["documenti"])
    if (d.contains("doc_id"))
      if (std::string id = d["doc_id"].get<std::string>(); api.docPath(id).ends_with("/" + place)) return id;
  return "";
}

// The file of the open picture's document named `name`; "" when none.
std::string PathOf(Api& api, const std::string& name) { return api.docPath(IdOf(api, name)); }

// A request naming a document by its id.
Request ById(std::string path, std::string id) {
  std::string method = path == "/api/doc/open" ? "POST" : "GET";
  Request r = Req(std::move(method), std::move(path));
  r.query.emplace("id", std::move(id));
  return r;
}

// The corrections `body` as the page sends them, with the key of the picture it shows.
Request Corrections(Api& api, const std::string& body) {
  Json j = Json::parse(body);
  Json vm = Json::parse(api.Handle(Req("GET", "/api/profile")).body);
  if (vm.contains("quadro")) j["quadro"] = vm["quadro"];
  return Req("POST", "/api/testi", j.dump());
}

// An exclusion of the open picture's document at `place`.
Request Exclude(Api& api, const std::string& place, bool escluso = true) {
  return Req("POST", "/api/exclude", Json{{"doc", IdOf(api, place)}, {"escluso", escluso}}.dump());
}

class ApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("BRELUNA_DIR");
    setenv("TMPDIR", tmp.path().c_str(), 1);  // upload folders land here, where the test counts them
    log::SetStderrEnabled(false);
  }
  void TearDown() override {
    unsetenv("TMPDIR");
    log::SetStderrEnabled(true);
  }
  long TempEntries() { return std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()); }
  Seams TestSeams() {
    Seams s = DefaultSeams();
    s.analyze = [](const std::string& d, const std::vector<std::string>& e, const analysis::ProgressFunc&) { return CountFiles(d, e); };
    s.exeDir = [this] { return exe.path(); };
    s.configDir = [this] { return config.path() + "/BRELUNA"; };
    s.quit = [] {};
    return s;
  }
  testutil::TempDir tmp, exe, config, patient;
};

TEST_F(ApiTest, RoutesAnswerAsTheirContractSays) {
  std::string file = patient.Write("referto.pdf", "%PDF");
  std::string big = "{\"a\":\"" + std::string(20000, 'x') + "\"}";
  struct Case {
    Request req;
    int status;
    std::string body;
  } cases[] = {
      {Req("GET", "/api/open"), 405, "POST richiesto\n"},
      {Req("POST", "/api/open", R"({"dir":"   "})"), 400, "cartella mancante\n"},
      {Req("POST", "/api/open", "non json"), 400, "cartella mancante\n"},
      {Req("POST", "/api/open", R"({"dir":")" + std::string(9000, 'a') + "\"}"), 400, "cartella mancante\n"},
      {Req("POST", "/api/open", R"({"dir":")" + file + "\"}"), 400, "cartella non trovata\n"},
      {Req("GET", "/api/anamnesi"), 200, "{\"note\":\"Nessun paziente caricato.\",\"text\":\"\"}\n"},
      {Req("GET", "/api/state"), 200, "{\"loaded\":false}\n"},
      {Req("POST", "/api/pickfolder"), 200, "{\"available\":false}\n"},
      {Req("POST", "/api/pickfiles"), 200, "{\"available\":false}\n"},
      {Req("POST", "/api/demofolder"), 404, "{\"error\":\"cartella referti demo non trovata\"}\n"},
      {ById("/api/doc/detail", "d000000000000"), 200, "{\"error\":\"referto non trovato\"}\n"},
      {ById("/api/doc/view", "d000000000000"), 404, "referto non trovato\n"},  // no folder open
      {ById("/api/doc/open", "d000000000000"), 404, "{\"error\":\"referto non trovato\"}\n"},
      {Req("POST", "/api/exclude", R"({"doc":"d000000000000","escluso":true})"), 409,
       "{\"error\":\"Referto non presente nel quadro aperto: ricaricare la pagina e riprovare.\"}\n"},
      {Req("GET", "/api/intestazione"), 200, "{}"},
      {Req("POST", "/api/intestazione", big), 400, "JSON non valido\n"},
      {Req("GET", "/api/clientlog"), 405, ""},
      {Req("GET", "/api/exclude"), 405, "POST richiesto\n"},
      {Req("POST", "/api/exclude", "{}"), 400, "documento mancante\n"},
      {Req("GET", "/api/testi"), 405, "POST richiesto\n"},
      {Req("POST", "/api/testi", "{}"), 400, "correzioni mancanti\n"},
      {Req("POST", "/api/testi", R"({"correzioni":{}})"), 400, "correzioni mancanti\n"},
      {Req("POST", "/api/testi", R"({"correzioni":[]})"), 409, "{\"error\":\"Nessun paziente caricato.\"}\n"},
      {Req("GET", "/api/upload"), 405, "POST richiesto\n"},
      {Req("POST", "/api/clear"), 200, R"({"ok":true})"},
      {Req("GET", "/api/update/apply"), 405, "POST richiesto\n"},  // a link never starts an installer
      // What changes the state, opens a dialog or starts a program refuses a plain GET.
      {Req("GET", "/api/clear"), 405, "POST richiesto\n"},
      {Req("GET", "/api/quit"), 405, "POST richiesto\n"},
      {Req("GET", "/api/demo"), 405, "POST richiesto\n"},
      {Req("GET", "/api/demofolder"), 405, "POST richiesto\n"},
      {Req("GET", "/api/pickfolder"), 405, "POST richiesto\n"},
      {Req("GET", "/api/pickfiles"), 405, "POST richiesto\n"},
      {Req("GET", "/api/doc/open"), 405, "POST richiesto\n"},
      {Req("GET", "/api/nonesiste"), 404, "404 page not found\n"},
  };
  Api api(TestSeams());
  for (auto& c : cases) {
    Response r = api.Handle(c.req);
    EXPECT_EQ(r.status, c.status) << c.req.method << " " << c.req.path;
    EXPECT_EQ(r.body, c.body) << c.req.method << " " << c.req.path;
  }
}

TEST_F(ApiTest, DemonstrationMode) {
  Api api(TestSeams());
  EXPECT_EQ(api.Handle(Req("POST", "/api/demo")).body, R"({"ok":true})");
  EXPECT_EQ(api.Handle(Req("GET", "/api/state")).body, "{\"loaded\":true}\n");
  Json a = Json::parse(api.Handle(Req("GET", "/api/anamnesi")).body);
  EXPECT_EQ(a, Json({{"text", analysis::sampleTexts().Anamnesi}}));
  Response js = api.Handle(Req("GET", "/api/profile.js"));
  EXPECT_EQ(js.Header("Content-Type"), "application/javascript; charset=utf-8");
  ASSERT_TRUE(js.body.starts_with("window.PATIENT = ") && js.body.ends_with(";"));
  EXPECT_EQ(js.body.find('<'), std::string::npos);  // "<mark>" travels escaped
  Json p = Json::parse(js.body.substr(17, js.body.size() - 18));
  EXPECT_EQ(p["nome"], analysis::samplePatient().Nome);
}

TEST_F(ApiTest, OpenAnalysesAndCaches) {
  patient.Write("a.pdf", "x");
  patient.Write("b.pdf", "y");
  int runs = 0;
  Seams s = TestSeams();
  s.analyze = [&](const std::string& d, const std::vector<std::string>& e, const analysis::ProgressFunc&) {
    ++runs;
    return CountFiles(d, e);
  };
  Api api(s);
  std::string open = R"({"dir":")" + patient.path() + "\"}";
  EXPECT_EQ(api.Handle(Req("POST", "/api/open", open)).body, "{\"conditions\":2,\"ok\":true}\n");
  EXPECT_EQ(api.Handle(Exclude(api, "a.pdf")).body, R"({"ok":true})");
  EXPECT_EQ(Json::parse(api.Handle(Req("GET", "/api/profile")).body)["conditions"].size(), 1u);
  EXPECT_EQ(runs, 2);  // the profile came from the cache
  // The same folder again, unchanged: exclusions gone, the picture of its whole-folder analysis
  // shown again without reading it anew.
  api.Handle(Req("POST", "/api/open", open));
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(Json::parse(api.Handle(Req("GET", "/api/profile")).body)["conditions"].size(), 2u);
  EXPECT_EQ(Json::parse(api.Handle(Req("GET", "/api/anamnesi")).body)["text"], "anamnesi di " + patient.path());
}

// The physician's corrections are recomposed on the profile kept beside the texts of the open
// patient: a folder whose analysis kept no profile refuses them, even right after another
// patient's.
TEST_F(ApiTest, CorrectionsRecomposeTheOpenPatientsProfile) {
  ASSERT_TRUE(app::RunStartup().has_value());
  testutil::TempDir other;
  patient.Write("a.pdf", "x");
  other.Write("b.pdf", "y");
  Seams s = TestSeams();
  s.analyze = [&](const std::string& d, const std::vector<std::string>& e, const analysis::ProgressFunc&) {
    Result<analysis::FullAnalysis> a = CountFiles(d, e);
    if (d != patient.path()) return a;
    auto p = std::make_shared<engine::ClinicalProfile>();
    engine::ProfiloCondizione c;
    c.Nome = "diabete_tipo2";
    c.Label = "Diabete mellito tipo 2";
    c.Gravity = 3;
    p->Condizioni.push_back(c);
    a->profile = p;
    a->texts = analysis::RecomposeTexts(*p, {});
    return a;
  };
  Api api(s);
  const std::string body = R"({"correzioni":[{"nome":"diabete_tipo2","label":"Diabete mellito tipo 2 insulinotrattato"}]})";
  api.Handle(Req("POST", "/api/open", R"({"dir":")" + patient.path() + "\"}"));
  Response r = api.Handle(Corrections(api, body));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_NE(Json::parse(r.body)["diagnosi"].get<std::string>().find("insulinotrattato"), std::string::npos) << r.body;
  api.Handle(Req("POST", "/api/open", R"({"dir":")" + other.path() + "\"}"));
  r = api.Handle(Corrections(api, body));
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.body, "{\"error\":\"Nessun paziente caricato.\"}\n");
  // Reopened unchanged, the first patient's finished picture comes back with its own profile: the
  // corrections recompose its texts again, without reading the folder anew.
  api.Handle(Req("POST", "/api/open", R"({"dir":")" + patient.path() + "\"}"));
  r = api.Handle(Corrections(api, body));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_NE(Json::parse(r.body)["diagnosi"].get<std::string>().find("insulinotrattato"), std::string::npos) << r.body;
}

// The program holds the page's corrections: the texts, the picture served to a reloaded page and
// the picture of a new analysis after a report's exclusion follow them, the picture carrying them
// for the page; an empty list withdraws them and another folder forgets them.
TEST_F(ApiTest, CorrectionsOutliveAReportsExclusion) {
  ASSERT_TRUE(app::RunStartup().has_value());
  patient.Write("a.pdf", "x");
  patient.Write("b.pdf", "y");
  testutil::TempDir other;
  other.Write("c.pdf", "z");
  Seams s = TestSeams();
  s.analyze = [&](const std::string& d, const std::vector<std::string>& e, const analysis::ProgressFunc&) {
    Result<analysis::FullAnalysis> a = CountFiles(d, e);
    auto p = std::make_shared<engine::ClinicalProfile>();
    for (auto [nome, label] : {std::pair{"gotta", "Gotta"}, std::pair{"bpco", "Broncopneumopatia cronica ostruttiva"}}) {
      engine::ProfiloCondizione c;
      c.Nome = nome;
      c.Label = label;
      c.Gravity = 3;
      p->Condizioni.push_back(c);
    }
    a->profile = p;
    a->texts = analysis::ComposeTexts(*p);
    a->patient.Conditions.clear();
    for (const auto& c : p->Condizioni) a->patient.Conditions.push_back({.Nome = c.Nome, .Label = c.Label});
    return a;
  };
  Api api(s);
  auto diagnosi = [&] { return Json::parse(api.Handle(Req("GET", "/api/diagnosi")).body)["text"].get<std::string>(); };
  api.Handle(Req("POST", "/api/open", R"({"dir":")" + patient.path() + "\"}"));
  ASSERT_NE(diagnosi().find("Gotta"), std::string::npos) << diagnosi();
  const std::string body = R"({"correzioni":[{"nome":"gotta","label":"Artrite gottosa"},{"nome":"bpco","escluso":true}]})";
  Response r = api.Handle(Corrections(api, body));
  ASSERT_EQ(r.status, 200) << r.body;
  for (const std::string& t : {Json::parse(r.body)["diagnosi"].get<std::string>(), diagnosi()}) {
    EXPECT_NE(t.find("Artrite gottosa"), std::string::npos) << t;
    EXPECT_EQ(t.find("Broncopneumopatia"), std::string::npos) << t;
  }
  EXPECT_EQ(Json::parse(r.body)["condizioni"].size(), 2u) << r.body;

  // A report excluded: a new analysis, whose picture and texts take the corrections again.
  ASSERT_EQ(api.Handle(Exclude(api, "b.pdf")).status, 200);
  EXPECT_NE(diagnosi().find("Artrite gottosa"), std::string::npos) << diagnosi();
  const Json vm = Json::parse(api.Handle(Req("GET", "/api/profile")).body);
  ASSERT_EQ(vm["correzioni"].size(), 2u) << vm.dump();
  EXPECT_EQ(vm["correzioni"][0]["label"], "Artrite gottosa");
  EXPECT_EQ(vm["correzioni"][1]["escluso"], true);
  EXPECT_EQ(vm["conditions"][0]["label"], "Gotta");  // the page applies them itself
  EXPECT_NE(api.Handle(Req("GET", "/api/profile.js")).body.find("\"correzioni\""), std::string::npos);

  // Withdrawn, the analysis's own texts; another folder starts without them.
  ASSERT_EQ(api.Handle(Corrections(api, R"({"correzioni":[]})")).status, 200);
  EXPECT_NE(diagnosi().find("Broncopneumopatia"), std::string::npos) << diagnosi();
  ASSERT_EQ(api.Handle(Corrections(api, body)).status, 200);
  api.Handle(Req("POST", "/api/open", R"({"dir":")" + other.path() + "\"}"));
  EXPECT_FALSE(Json::parse(api.Handle(Req("GET", "/api/profile")).body).contains("correzioni"));
  EXPECT_NE(diagnosi().find("Gotta"), std::string::npos) << diagnosi();
}

// Corrections carry the key of the picture they were made on: a tab left on another patient,
// on an analysis since replaced by a report's exclusion or on an earlier opening of the same
// folder cannot post them to the picture open now; nothing of the open picture changes.
TEST_F(ApiTest, CorrectionsOfAnotherPictureAreRefused) {
  ASSERT_TRUE(app::RunStartup().has_value());
  patient.Write("a.pdf", "x");
  patient.Write("b.pdf", "y");
  testutil::TempDir other;
  other.Write("c.pdf", "z");
  Seams s = TestSeams();
  s.analyze = [&](const std::string& d, const std::vector<std::string>& e, const analysis::ProgressFunc&) {
    Result<analysis::FullAnalysis> a = CountFiles(d, e);
    auto profile = std::make_shared<engine::ClinicalProfile>();
    engine::ProfiloCondizione c;
    c.Nome = "gotta";
    c.Label = "Gotta";
    c.Gravity = 3;
    profile->Condizioni.push_back(c);
    a->profile = profile;
    a->texts = analysis::ComposeTexts(*profile);
    return a;
  };
  Api api(s);
  auto open = [&](const std::string& dir) { return api.Handle(Req("POST", "/api/open", R"({"dir":")" + dir + "\"}")); };
  auto key = [&] { return Json::parse(api.Handle(Req("GET", "/api/profile")).body).value("quadro", std::string()); };
  auto post = [&](const std::string& picture) {
    Json body = Json::parse(R"({"correzioni":[{"nome":"gotta","label":"Artrite gottosa"}]})");
    body["quadro"] = picture;
    return api.Handle(Req("POST", "/api/testi", body.dump()));
  };
  const std::string refused =
      "{\"error\":\"Correzioni non applicate: si riferiscono a un quadro clinico non più aperto (un altro paziente o "
      "un'analisi precedente). Ricaricare la pagina e ripeterle sul quadro attuale.\"}\n";
  auto untouched = [&](const std::string& why) {
    EXPECT_EQ(Json::parse(api.Handle(Req("GET", "/api/diagnosi")).body)["text"].get<std::string>().find("Artrite"),
              std::string::npos) << why;
    EXPECT_FALSE(Json::parse(api.Handle(Req("GET", "/api/profile")).body).contains("correzioni")) << why;
  };

  open(patient.path());
  const std::string first = key();
  ASSERT_EQ(first.size(), 16u);
  ASSERT_EQ(api.Handle(Exclude(api, "b.pdf")).status, 200);
  const std::string afterExclusion = key();
  open(other.path());
  const std::string otherPatient = key();
  EXPECT_NE(otherPatient, afterExclusion);
  EXPECT_NE(first, afterExclusion);

  struct Case {
    std::string why, picture;
  } stale[] = {{"another patient's picture", afterExclusion}, {"no key", ""}, {"a made-up key", std::string(16, '0')}};
  for (const auto& c : stale) {
    Response r = post(c.picture);
    EXPECT_EQ(r.status, 409) << c.why;
    EXPECT_EQ(r.body, refused) << c.why;
    untouched(c.why);
  }
  // The same folder opened again shows its last picture under a new key: the tab of the opening
  // before is stale too.
  open(patient.path());
  EXPECT_NE(key(), first);
  EXPECT_EQ(post(first).status, 409);
  untouched("an earlier opening");
  Response ok = post(key());
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_NE(Json::parse(ok.body)["diagnosi"].get<std::string>().find("Artrite gottosa"), std::string::npos) << ok.body;
}

// With only BRELUNA_DIR set, the first profile request analyses that folder and caches it.
TEST_F(ApiTest, EnvironmentFolder) {
  patient.Write("a.pdf", "x");
  setenv("BRELUNA_DIR", patient.path().c_str(), 1);
  Api api(TestSeams());
  EXPECT_EQ(api.Handle(Req("GET", "/api/state")).body, "{\"loaded\":true}\n");
  EXPECT_EQ(Json::parse(api.Handle(Req("GET", "/api/anamnesi")).body)["text"], "");  // text routes never analyse
  EXPECT_EQ(Json::parse(api.Handle(Req("GET", "/api/profile")).body)["conditions"].size(), 1u);
  EXPECT_EQ(Json::parse(api.Handle(Req("GET", "/api/anamnesi")).body)["text"], "anamnesi di " + patient.path());
  EXPECT_FALSE(PathOf(api, "a.pdf").empty());
  unsetenv("BRELUNA_DIR");
}

TEST_F(ApiTest, PickersWhenADialogExists) {
  std::string file = patient.Write("referto.pdf", "12345");
  Seams s = TestSeams();
  s.pickFolder = [] { return std::optional<std::string>(""); };  // cancelled
  s.pickFiles = [&] { return std::optional<std::vector<std::string>>({file, "/non/esiste.pdf"}); };
  Api api(s);
  EXPECT_EQ(api.Handle(Req("POST", "/api/pickfolder")).body, "{\"available\":true,\"path\":\"\"}\n");
  EXPECT_EQ(api.Handle(Req("POST", "/api/pickfiles")).body,
            "{\"available\":true,\"files\":[{\"name\":\"referto.pdf\",\"path\":\"" + file +
                "\",\"size\":5},{\"name\":\"esiste.pdf\",\"path\":\"/non/esiste.pdf\",\"size\":0}]}\n");
}

// A failed analysis is answered as a failure with the folder and the reason, never with the
// demonstration patient, and caches nothing; the next good folder shows its own picture; the
// demonstration patient stays for the state without a folder.
TEST_F(ApiTest, FailedAnalysisIsNeverTheDemonstration) {
  testutil::TempDir bad;
  bad.Write("a.pdf", "x");
  patient.Write("b.pdf", "y");
  int runs = 0;
  Seams s = TestSeams();
  s.analyze = [&](const std::string& d, const std::vector<std::string>& e, const analysis::ProgressFunc&) -> Result<analysis::FullAnalysis> {
    ++runs;
    if (d == bad.path()) return std::unexpected(Error{"lettura fallita"});
    return CountFiles(d, e);
  };
  Api api(s);
  std::string demoName = analysis::samplePatient().Nome;
  auto openOf = [](const std::string& dir) { return Req("POST", "/api/open", R"({"dir":")" + dir + "\"}"); };

  Response r = api.Handle(openOf(bad.path()));
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(Json::parse(r.body),
            Json({{"cartella", bad.path()}, {"error", "Analisi non riuscita: lettura fallita"}}));
  initLogging();
  ringLog().clear();
  std::string js = api.Handle(Req("GET", "/api/profile.js")).body;
  EXPECT_TRUE(js.starts_with("window.PATIENT = null;\nwindow.ANALISI_FALLITA = {")) << js;
  EXPECT_NE(js.find("Analisi non riuscita: lettura fallita"), std::string::npos);
  EXPECT_EQ(js.find(demoName), std::string::npos);
  Response profile = api.Handle(Req("GET", "/api/profile"));
  EXPECT_EQ(profile.status, 500);
  EXPECT_FALSE(Json::parse(profile.body).contains("nome"));
  EXPECT_EQ(runs, 3);  // nothing was cached: each request tried again
  auto lines = ringLog().recent();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].ends_with("[motore] estrazione fallita — nessun paziente dimostrativo mostrato: lettura fallita"));

  EXPECT_EQ(api.Handle(openOf(patient.path())).body, "{\"conditions\":1,\"ok\":true}\n");
  js = api.Handle(Req("GET", "/api/profile.js")).body;
  EXPECT_EQ(js.find("ANALISI_FALLITA"), std::string::npos);
  EXPECT_EQ(Json::parse(api.Handle(Req("GET", "/api/profile")).body)["conditions"][0]["nome"], "b.pdf");

  api.Handle(Req("POST", "/api/clear"));
  EXPECT_EQ(Json::parse(api.Handle(Req("GET", "/api/profile")).body)["nome"], demoName);
  api.Handle(Req("POST", "/api/demo"));
  EXPECT_EQ(Json::parse(api.Handle(Req("GET", "/api/profile")).body)["nome"], demoName);
}

// An analysis that ends after the state moved on stores nothing.
TEST_F(ApiTest, LateAnalysisLeavesNoStaleTexts) {
  std::latch started(1), release(1);
  Seams s = TestSeams();
  s.analyze = [&](const std::string& d, const std::vector<std::string>& e, const analysis::ProgressFunc&) {
    started.count_down();
    release.wait();
    return CountFiles(d, e);
  };
  Api api(s);
  std::thread slow([&] { api.Handle(Req("POST", "/api/open", R"({"dir":")" + patient.path() + "\"}")); });
  started.wait();
  api.Handle(Req("POST", "/api/clear"));
  release.count_down();
  slow.join();
  EXPECT_EQ(Json::parse(api.Handle(Req("GET", "/api/anamnesi")).body)["text"], "");
  EXPECT_EQ(api.Handle(Req("GET", "/api/state")).body, "{\"loaded\":false}\n");
}

// While an analysis runs the loader can read its last phase; the percentage never goes back.
TEST_F(ApiTest, ProgressOfARunningAnalysis) {
  std::latch started(1), release(1);
  Seams s = TestSeams();
  s.analyze = [&](const std::string& d, const std::vector<std::string>& e, const analysis::ProgressFunc& progress) {
    progress(1, 12, "Lettura documenti dalla cartella...", 4, 0, d);
    progress(1, 12, "Lettura dei referti...", 0, 1, "documento 1 di 2 · a.pdf");
    started.count_down();
    release.wait();
    return CountFiles(d, e);
  };
  Api api(s);
  EXPECT_EQ(api.Handle(Req("GET", "/api/progress")).body, "{\"attiva\":false}\n");
  std::thread slow([&] { api.Handle(Req("POST", "/api/open", R"({"dir":")" + patient.path() + "\"}")); });
  started.wait();
  EXPECT_EQ(Json::parse(api.Handle(Req("GET", "/api/progress")).body),
            Json({{"attiva", true}, {"dettaglio", "documento 1 di 2 · a.pdf"}, {"etichetta", "Lettura dei referti..."},
                  {"fase", 1}, {"fasi", 12}, {"percentuale", 4}}));
  release.count_down();
  slow.join();
  EXPECT_EQ(api.Handle(Req("GET", "/api/progress")).body, "{\"attiva\":false}\n");
}

// Every change of the state cancels the analysis of the state before it: the cancelled request
// answers 409 with its folder and the reason, and leaves the newer state (its folder, its upload,
// its cache) alone; the loader's ring starts again for the newer analysis.
TEST_F(ApiTest, AChangeOfStateCancelsTheRunningAnalysis) {
  patient.Write("a.pdf", "x");
  testutil::TempDir other;
  other.Write("b.pdf", "y");
  std::atomic<int> slowStarted{0};
  Seams s = TestSeams();
  // The patient's folder reads until its work is cancelled (20 s at most); with an exclusion, or
  // any other folder, the analysis is quick.
  s.analyze = [&](const std::string& d, const std::vector<std::string>& e,
                  const analysis::ProgressFunc& progress) -> Result<analysis::FullAnalysis> {
    if (d != patient.path() || !e.empty()) {
      progress(1, 12, "Lettura documenti dalla cartella...", 4, 0, d);
      return CountFiles(d, e);
    }
    progress(1, 12, "Lettura dei referti...", 90, 0, "documento 1 di 1 · a.pdf");
    ++slowStarted;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!StopRequested() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return std::unexpected(Error{"interrotta"});
  };
  Api api(s);
  auto openOf = [](const std::string& dir) { return Req("POST", "/api/open", R"({"dir":")" + dir + "\"}"); };
  struct Case {
    std::string change;
    Request req;
    std::string loaded;  // /api/state afterwards
  } cases[] = {
      {"another folder", openOf(other.path()), "{\"loaded\":true}\n"},
      {"an upload", Upload({{"c.pdf", "z"}}), "{\"loaded\":true}\n"},
      {"the demonstration", Req("POST", "/api/demo"), "{\"loaded\":true}\n"},
      {"clear", Req("POST", "/api/clear"), "{\"loaded\":false}\n"},
  };
  for (auto& c : cases) {
    slowStarted = 0;
    std::optional<Response> slow;
    auto start = std::chrono::steady_clock::now();
    std::thread t([&] { slow = api.Handle(openOf(patient.path())); });
    while (slowStarted == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(Json::parse(api.Handle(Req("GET", "/api/progress")).body)["percentuale"], 90);
    Response r = api.Handle(c.req);
    t.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.change;
    EXPECT_EQ(r.status, 200) << c.change << ": " << r.body;
    ASSERT_TRUE(slow);
    EXPECT_EQ(slow->status, 409) << c.change;
    EXPECT_EQ(Json::parse(slow->body), Json({{"cartella", patient.path()}, {"error", analysis::kAnalysisCancelled}})) << c.change;
    EXPECT_EQ(api.Handle(Req("GET", "/api/state")).body, c.loaded) << c.change;
    EXPECT_EQ(api.Handle(Req("GET", "/api/progress")).body, "{\"attiva\":false}\n") << c.change;
  }

  // The ring of a newer analysis starts from its own phase, not from the cancelled one's 90%.
  std::latch reading(1), release(1);
  s.analyze = [&](const std::string& d, const std::vector<std::string>& e,
                  const analysis::ProgressFunc& progress) -> Result<analysis::FullAnalysis> {
    if (d == patient.path()) {
      progress(1, 12, "Lettura dei referti...", 90, 0, "documento 1 di 1 · a.pdf");
      ++slowStarted;
      while (!StopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      progress(12, 12, "Validazione e scoring...", 100, 0, "");  // winding down: seen by no one
      return std::unexpected(Error{"interrotta"});
    }
    progress(1, 12, "Lettura documenti dalla cartella...", 4, 0, d);
    reading.count_down();
    release.wait();
    return CountFiles(d, e);
  };
  Api ring(s);
  slowStarted = 0;
  std::thread first([&] { ring.Handle(openOf(patient.path())); });
  while (slowStarted == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::thread second([&] { ring.Handle(openOf(other.path())); });
  reading.wait();
  first.join();
  Json p = Json::parse(ring.Handle(Req("GET", "/api/progress")).body);
  EXPECT_EQ(p["percentuale"], 4);
  EXPECT_EQ(p["dettaglio"], other.path());
  release.count_down();
  second.join();
}

// Reloads and several tabs asking for the same folder while it is analysed share that analysis:
// one run for fifty opens and ten view-model requests, every one answered with its result. A
// request for another state still starts (and cancels) as before.
TEST_F(ApiTest, IdenticalConcurrentRequestsJoinTheRunningAnalysis) {
  patient.Write("a.pdf", "x");
  patient.Write("b.pdf", "y");
  std::atomic<int> runs{0};
  std::latch started(1), release(1);
  Seams s = TestSeams();
  s.analyze = [&](const std::string& d, const std::vector<std::string>& e, const analysis::ProgressFunc&) {
    if (runs++ == 0) {
      started.count_down();
      release.wait();
    }
    return CountFiles(d, e);
  };
  Api api(s);
  auto openReq = [&] { return Req("POST", "/api/open", R"({"dir":")" + patient.path() + "\"}"); };
  std::vector<std::optional<Response>> answers(60);
  std::vector<std::thread> clients;
  clients.emplace_back([&] { answers[0] = api.Handle(openReq()); });
  started.wait();
  for (int i = 1; i < 50; ++i) clients.emplace_back([&, i] { answers[i] = api.Handle(openReq()); });
  for (int i = 50; i < 60; ++i) clients.emplace_back([&, i] { answers[i] = api.Handle(Req("GET", "/api/profile")); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // all of them are waiting by now
  release.count_down();
  for (auto& t : clients) t.join();
  EXPECT_EQ(runs, 1);
  for (int i = 0; i < 60; ++i) {
    ASSERT_TRUE(answers[i]) << i;
    EXPECT_EQ(answers[i]->status, 200) << i << ": " << answers[i]->body;
    if (i < 50) EXPECT_EQ(Json::parse(answers[i]->body)["conditions"], 2) << i;
    else EXPECT_EQ(Json::parse(answers[i]->body)["conditions"].size(), 2u) << i;
  }
  // Once it has ended, opening the unchanged folder again shows its picture without a new
  // reading; an exclusion is another state.
  EXPECT_EQ(api.Handle(openReq()).status, 200);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(api.Handle(Exclude(api, "a.pdf")).status, 200);
  EXPECT_EQ(runs, 2);
}

TEST_F(ApiTest, CacheKeysOfDistinctSetsDiffer) {
  EXPECT_NE(cacheKey("/p", {"a,b.pdf"}), cacheKey("/p", {"a", "b.pdf"}));
  EXPECT_EQ(cacheKey("/p", {"b.pdf", "a.pdf"}), cacheKey("/p", {"a.pdf", "b.pdf"}));
  EXPECT_NE(cacheKey("/p", {}), cacheKey("/p|", {}));
}

TEST_F(ApiTest, UploadNamesAndCounts) {
  Api api(TestSeams());
  Response r = api.Handle(Upload({{"referto.pdf", "1"}, {"referto.pdf", "2"}, {"Referto.pdf", "3"},
                                  {"C:/cartella/sub/scan", "4"}, {"scan", "5"}, {"..", "6"}, {"a\x01.pdf", "7"}}));
  ASSERT_EQ(r.status, 200) << r.body;
  // The name the disk must not hold is said; ".." names no file at all.
  EXPECT_EQ(r.body, "{\"conditions\":5,\"files\":5,\"nonCopiati\":[\"a?.pdf\"],\"ok\":true}\n");
  std::string dir = PathOf(api, "referto.pdf");
  ASSERT_FALSE(dir.empty());
  dir = fs::path(dir).parent_path().string();
  EXPECT_TRUE(fs::path(dir).filename().string().starts_with("breluna_ref_"));
  struct stat st;
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::map<std::string, std::string> want = {{"referto.pdf", "1"}, {"referto_1.pdf", "2"}, {"Referto_2.pdf", "3"},
                                             {"scan", "4"},        {"scan_1", "5"}};
  std::map<std::string, std::string> got;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::ifstream in(e.path());
    got[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    ASSERT_EQ(stat(e.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << e.path();
  }
  EXPECT_EQ(got, want);
  api.Handle(Req("POST", "/api/clear"));
  EXPECT_FALSE(fs::exists(dir));
}

// A copy the disk does not take whole (here a file-size limit stands for a full disk) is removed
// and named among the files not copied, never kept as a shorter report; names carrying control
// characters are named too. An upload of nothing but such files fails and says which.
TEST_F(ApiTest, UploadCopiesThatFailAreNamedNotKept) {
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  auto oldSignal = ::signal(SIGXFSZ, SIG_IGN);
  auto limited = [&](const Request& req) {
    Api api(TestSeams());
    struct rlimit small = old;
    small.rlim_cur = 4096;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    Response r = api.Handle(req);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::map<std::string, std::string> stored;
    if (std::string any = PathOf(api, "piccolo.pdf"); !any.empty())
      for (const auto& e : fs::directory_iterator(fs::path(any).parent_path()))
        stored[e.path().filename().string()] = testutil::ReadFile(e.path().string());
    return std::pair{r, stored};
  };
  const std::string big(10000, 'x');
  auto [r, stored] = limited(Upload({{"grande.pdf", big}, {"piccolo.pdf", "1"}, {"con\ttab.pdf", "2"}, {"esc\x1b.pdf", "3"}}));
  ASSERT_EQ(r.status, 200) << r.body;
  Json answer = Json::parse(r.body);
  EXPECT_EQ(answer["files"], 1);
  EXPECT_EQ(answer["nonCopiati"], (Json{"grande.pdf", "con?tab.pdf", "esc?.pdf"}));
  EXPECT_EQ(stored, (std::map<std::string, std::string>{{"piccolo.pdf", "1"}}));

  auto before = TempEntries();
  auto [none, nothing] = limited(Upload({{"grande.pdf", big}, {"riga\x02.pdf", "4"}}));
  EXPECT_EQ(none.status, 400);
  EXPECT_EQ(none.body, "nessun file copiato: grande.pdf, riga?.pdf\n");
  EXPECT_EQ(TempEntries(), before);
  ::signal(SIGXFSZ, oldSignal);
}

// Names the disk cannot hold (over 255 bytes; accented letters count two bytes each) are stored
// under a shortened name that keeps the extension and whole characters; none is lost.
TEST_F(ApiTest, UploadNamesTooLongForTheDiskAreShortenedNotDropped) {
  Api api(TestSeams());
  std::string accented;
  for (int i = 0; i < 140; ++i) accented += "è";  // 280 bytes, 140 characters
  std::string longAscii = "referto_" + std::string(300, 'a') + ".pdf";
  Response r = api.Handle(Upload({{accented + ".pdf", "1"}, {longAscii, "2"}, {longAscii, "3"}, {"breve.pdf", "4"}}));
  ASSERT_EQ(r.status, 200) << r.body;
  Json answer = Json::parse(r.body);
  EXPECT_EQ(answer["files"], 4);
  EXPECT_EQ(answer["conditions"], 4);
  EXPECT_FALSE(answer.contains("nonCopiati")) << r.body;
  std::string dir = fs::path(PathOf(api, "breve.pdf")).parent_path().string();
  ASSERT_FALSE(dir.empty());
  std::map<std::string, std::string> got;
  for (const auto& e : fs::directory_iterator(dir)) got[e.path().filename().string()] = testutil::ReadFile(e.path().string());
  ASSERT_EQ(got.size(), 4u);
  std::set<std::string> contents;
  for (const auto& [name, content] : got) {
    contents.insert(content);
    EXPECT_LE(name.size(), 255u) << name;
    EXPECT_TRUE(name.ends_with(".pdf")) << name;
    // Cut between characters: the name is still valid UTF-8 of whole letters.
    if (name.starts_with("è")) EXPECT_EQ(name.find_first_not_of("è"), name.size() - 4) << name;
  }
  EXPECT_EQ(contents, (std::set<std::string>{"1", "2", "3", "4"}));
}

TEST_F(ApiTest, UploadEdges) {
  std::string real = patient.Write("vero.pdf", "contenuto");
  fs::create_symlink(real, patient.path() + "/link.pdf");
  struct Case {
    std::string name;
    Request req;
    int status;
    std::string body;
  } cases[] = {
      {"one part named .", Upload({{".", "x"}}), 400, "nessun file\n"},
      {"only failing paths", Upload({}, R"(["/non/esiste.pdf", "relativo.pdf", ")" + patient.path() + "\"]"), 400,
       "nessun file leggibile\n"},
      {"nothing", Upload({}), 400, "nessun file\n"},
      // Without a file dialog (headless) no path is taken, whatever the page sends.
      {"a path no dialog returned", Upload({}, R"([")" + real + R"(", 3])"), 400, "nessun file leggibile\n"},
      {"truncated form", Req("POST", "/api/upload", "--XyZ\r\nContent-Disposition: form-data; name=\"files\""), 400,
       ""},
  };
  cases[4].req.headers.emplace("content-type", "multipart/form-data; boundary=XyZ");
  for (auto& c : cases) {
    Api api(TestSeams());
    auto before = TempEntries();
    Response r = api.Handle(c.req);
    EXPECT_EQ(r.status, c.status) << c.name;
    if (c.status != 200) {
      auto after = TempEntries();
      EXPECT_EQ(after, before) << c.name << ": the upload folder is deleted";
      EXPECT_TRUE(r.body.starts_with(c.body.empty() ? "upload non valido: " : c.body)) << c.name;
    }
  }
}

// The paths field copies only what the native dialog returned in this run, and never through a
// link: a link named like a report pointing at a private file must not end up served.
TEST_F(ApiTest, UploadPathsOnlyFromTheDialogAndNeverThroughALink) {
  std::string real = patient.Write("vero.pdf", "contenuto vero");
  std::string secret = exe.Write("shadow", "segreto di sistema");
  std::string link = patient.path() + "/x.pdf";
  fs::create_symlink(secret, link);
  std::string fifo = patient.path() + "/fifo.pdf";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  Seams s = TestSeams();
  s.pickFiles = [&] { return std::optional<std::vector<std::string>>({real, link, fifo}); };
  struct Case {
    std::string name, paths;
    int status;
    std::string body;
  } cases[] = {
      {"before the dialog ran", R"([")" + real + R"("])", 400, "nessun file leggibile\n"},
      {"picked", R"([")" + real + R"("])", 200, "{\"conditions\":1,\"files\":1,\"ok\":true}\n"},
      {"picked link and FIFO", R"([")" + link + R"(", ")" + fifo + R"("])", 400, "nessun file leggibile\n"},
      {"never picked", R"(["/etc/passwd"])", 400, "nessun file leggibile\n"},
  };
  Api api(s);
  for (auto& c : cases) {
    if (c.name == "picked") {
      ASSERT_EQ(api.Handle(Req("POST", "/api/pickfiles")).status, 200);
    }
    Response r = api.Handle(Upload({}, c.paths));
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.body, c.body) << c.name;
  }
  Response v = api.Handle(ById("/api/doc/view", IdOf(api, "vero.pdf")));
  ASSERT_TRUE(v.file);
  EXPECT_EQ(testutil::ReadFile(v.file->path), "contenuto vero");
  EXPECT_EQ(api.Handle(ById("/api/doc/view", IdOf(api, "x.pdf"))).status, 404);
}

// Reports sent again with new ones keep their exclusions by the position of their part: of three
// parts named alike, the one excluded is the one named, whatever name its copy is stored under;
// a name, an index past the parts or a part not stored excludes nothing.
TEST_F(ApiTest, UploadKeepsTheExclusionOfThePartItNames) {
  std::vector<std::string> asked;
  Seams s = TestSeams();
  s.analyze = [&](const std::string& d, const std::vector<std::string>& e, const analysis::ProgressFunc&) {
    asked = e;
    return CountFiles(d, e);
  };
  Api api(s);
  const std::vector<std::pair<std::string, std::string>> parts = {
      {"eco.pdf", "1"}, {"riga\x01.pdf", "x"}, {"eco.pdf", "2"}, {"Eco.pdf", "3"}};
  struct Case {
    std::string excluded;
    std::vector<std::string> want;
  } cases[] = {
      {"[2]", {"eco_1.pdf"}},
      {"[3, 0]", {"Eco_2.pdf", "eco.pdf"}},
      {R"(["eco.pdf", 1, 9, -1, 2.5])", {}},
  };
  for (const auto& c : cases) {
    Response r = api.Handle(Upload(parts, "", c.excluded));
    ASSERT_EQ(r.status, 200) << c.excluded << ": " << r.body;
    EXPECT_EQ(asked, c.want) << c.excluded;
    ASSERT_FALSE(PathOf(api, "eco_1.pdf").empty());
    EXPECT_EQ(testutil::ReadFile(PathOf(api, "eco_1.pdf")), "2");
  }
}

// An upload of a great many tiny parts is refused before it fills the folder.
TEST_F(ApiTest, UploadPartsAreCapped) {
  Api api(TestSeams());
  std::vector<std::pair<std::string, std::string>> many(kMaxUploadParts + 1, {"a.pdf", "x"});
  auto before = TempEntries();
  Response r = api.Handle(Upload(many));
  EXPECT_EQ(r.status, 413);
  EXPECT_EQ(r.body, "upload con troppe parti\n");
  EXPECT_EQ(TempEntries(), before);
}

TEST_F(ApiTest, UploadOverTheCapIsRefused) {
  Api api(TestSeams());
  std::string part = std::string(kMaxUploadFile + 1, 'x');
  auto before = TempEntries();
  Response r = api.Handle(Upload({{"grande.pdf", part}}));
  EXPECT_EQ(r.status, 413);
  EXPECT_EQ(r.body, "upload troppo grande\n");
  EXPECT_EQ(TempEntries(), before);
}

TEST_F(ApiTest, DocumentRoutes) {
  patient.Write("sub/referto.pdf", "%PDF-1.4 contenuto");
  patient.Write("pagina.html", "<script>");
  patient.Write("a/b/profondo.pdf", "%PDF");
  patient.Write("docs/manuale.pdf", "%PDF");  // a subfolder the scan leaves out
  patient.Write("poi_link.pdf", "%PDF");
  std::string outside = exe.Write("esterno.pdf", "%PDF");
  fs::create_symlink(outside, patient.path() + "/link.pdf");
  Api api(TestSeams());
  api.Handle(Req("POST", "/api/open", R"({"dir":")" + patient.path() + "\"}"));
  const std::string id = IdOf(api, "sub/referto.pdf");
  ASSERT_FALSE(id.empty());
  // A file of the picture swapped for a link after its analysis is no longer served.
  const std::string swapped = IdOf(api, "poi_link.pdf");
  ASSERT_FALSE(swapped.empty());
  fs::remove(patient.path() + "/poi_link.pdf");
  fs::create_symlink(outside, patient.path() + "/poi_link.pdf");
  // Only an id of the picture names a report: never a name, a path or a changed id.
  struct Case {
    std::string id;
    int status;
  } cases[] = {{id, 200},           {"", 404},         {"  ", 404},           {"referto.pdf", 404}, {"sub/referto.pdf", 404},
               {"link.pdf", 404},   {"profondo.pdf", 404}, {"../esterno.pdf", 404}, {"manuale.pdf", 404},
               {swapped, 404},      {std::string(id).replace(1, 1, id[1] == 'a' ? "b" : "a"), 404}};
  for (const auto& c : cases) {
    Response r = api.Handle(ById("/api/doc/view", c.id));
    EXPECT_EQ(r.status, c.status) << c.id;
  }
  Response v = api.Handle(ById("/api/doc/view", id));
  ASSERT_TRUE(v.file);
  EXPECT_EQ(v.Header("Content-Type"), "application/pdf");
  EXPECT_EQ(v.Header("Content-Security-Policy"), "sandbox");
  EXPECT_EQ(v.Header("X-Content-Type-Options"), "nosniff");
  Request again = ById("/api/doc/view", id);
  again.headers.emplace("if-modified-since", v.Header("Last-Modified"));
  EXPECT_EQ(api.Handle(again).status, 304);
  Request ranged = ById("/api/doc/view", id);
  ranged.headers.emplace("range", "bytes=2-4");
  v = api.Handle(ranged);
  EXPECT_EQ(v.status, 206);
  EXPECT_EQ(v.file->offset, 2u);
  EXPECT_EQ(v.file->length, 3u);
  EXPECT_EQ(v.Header("Content-Range"), "bytes 2-4/18");
  ranged.headers.clear();
  ranged.headers.emplace("range", "bytes=100-");
  EXPECT_EQ(api.Handle(ranged).status, 416);

  std::string opened;
  Seams s = TestSeams();
  s.openWithOS = [&](const std::string& p) -> Status {
    opened = p;
    return {};
  };
  Api withOpener(s);
  withOpener.Handle(Req("POST", "/api/open", R"({"dir":")" + patient.path() + "\"}"));
  EXPECT_EQ(withOpener.Handle(ById("/api/doc/open", IdOf(withOpener, "sub/referto.pdf"))).body, R"({"ok":true})");
  EXPECT_EQ(opened, patient.path() + "/sub/referto.pdf");
}

// Files whose names differ only in case, in a leading space, in their subfolder, or that carry
// bytes that are not UTF-8 or a tab, are each a document of their own: each is served as
// itself and excluded alone, by the id of the picture on screen.
TEST_F(ApiTest, EveryDocumentIsItsOwnByItsId) {
  const std::vector<std::string> places = {"2023/esame.pdf", "2024/esame.pdf", "Eco.pdf",        "eco.pdf",
                                           " visita.pdf",    "visita.pdf",     "prelievo\xe8.pdf", "con\ttab.pdf"};
  for (size_t k = 0; k < places.size(); ++k) patient.Write(places[k], "%PDF contenuto " + std::to_string(k));
  std::vector<std::vector<std::string>> asked;
  Seams s = TestSeams();
  s.analyze = [&](const std::string& d, const std::vector<std::string>& e, const analysis::ProgressFunc&) {
    asked.push_back(e);
    return CountFiles(d, e);
  };
  Api api(s);
  api.Handle(Req("POST", "/api/open", R"({"dir":")" + patient.path() + "\"}"));
  std::set<std::string> ids;
  for (size_t k = 0; k < places.size(); ++k) {
    std::string id = IdOf(api, places[k]);
    ASSERT_FALSE(id.empty()) << places[k];
    ids.insert(id);
    Response v = api.Handle(ById("/api/doc/view", id));
    ASSERT_TRUE(v.file) << places[k];
    EXPECT_EQ(testutil::ReadFile(v.file->path), "%PDF contenuto " + std::to_string(k)) << places[k];
  }
  EXPECT_EQ(ids.size(), places.size());
  for (const std::string& place : places) {
    ASSERT_EQ(api.Handle(Exclude(api, place)).status, 200) << place;
    EXPECT_EQ(asked.back(), std::vector<std::string>{place}) << place;
    Json vm = Json::parse(api.Handle(Req("GET", "/api/profile")).body);
    int excluded = 0;
    for (const auto& d : vm["documenti"]) excluded += d["escluso"].get<bool>() ? 1 : 0;
    EXPECT_EQ(excluded, 1) << place;
    ASSERT_EQ(api.Handle(Exclude(api, place, false)).status, 200) << place;
  }
}

// A report excluded while the analysis of the exclusion before it runs cancels that analysis;
// the picture follows both exclusions.
TEST_F(ApiTest, AnExclusionCancelsTheAnalysisOfTheOneBefore) {
  patient.Write("a.pdf", "x");
  patient.Write("b.pdf", "y");
  std::atomic<int> slowStarted{0};
  Seams s = TestSeams();
  s.analyze = [&](const std::string& d, const std::vector<std::string>& e,
                  const analysis::ProgressFunc&) -> Result<analysis::FullAnalysis> {
    if (e != std::vector<std::string>{"a.pdf"}) return CountFiles(d, e);
    ++slowStarted;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!StopRequested() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return std::unexpected(Error{"interrotta"});
  };
  Api api(s);
  api.Handle(Req("POST", "/api/open", R"({"dir":")" + patient.path() + "\"}"));
  Request first = Exclude(api, "a.pdf"), second = Exclude(api, "b.pdf");
  std::optional<Response> slow;
  std::thread t([&] { slow = api.Handle(first); });
  while (slowStarted == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  Response r = api.Handle(second);
  t.join();
  EXPECT_EQ(r.status, 200) << r.body;
  ASSERT_TRUE(slow);
  EXPECT_EQ(slow->status, 409);
  EXPECT_EQ(Json::parse(api.Handle(Req("GET", "/api/profile")).body)["conditions"].size(), 0u);
}

TEST_F(ApiTest, LetterheadKeepsThePreviousFileOnBadInput) {
  Api api(TestSeams());
  EXPECT_EQ(api.Handle(Req("POST", "/api/intestazione", R"({"medico":"Dott. Rossi"})")).body, R"({"ok":true})");
  api.Handle(Req("POST", "/api/intestazione", "{\"medico\":"));
  Response r = api.Handle(Req("GET", "/api/intestazione"));
  EXPECT_EQ(r.body, R"({"medico":"Dott. Rossi"})");
  EXPECT_EQ(r.Header("Content-Type"), "application/json; charset=utf-8");
  int files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(config.path() + "/BRELUNA")) ++files;
  EXPECT_EQ(files, 1);  // no temporary file left behind
}

// The letterhead route stores only a letterhead: one object of the letterhead's short texts.
TEST_F(ApiTest, LetterheadRouteTakesOnlyTheLetterheadsFields) {
  Api api(TestSeams());
  const std::string good =
      R"({"albo":"OMCeO Roma 12345","contatti":"06 123456","indirizzo":"Via Appia 1, Roma","medico":"Dott.ssa Bianchi",)"
      R"("spec":"Medicina Generale","studio":"Studio Medico Appia"})";
  ASSERT_EQ(api.Handle(Req("POST", "/api/intestazione", good)).body, R"({"ok":true})");
  std::string deep = std::string(4000, '[') + std::string(4000, ']');
  const std::string refused[] = {
      "[]", "\"Dott. Rossi\"", "42", "null", deep,
      R"({"medico":"Dott. Rossi","script":"x"})",
      R"({"medico":{"nome":"Dott. Rossi"}})",
      R"({"medico":["Dott. Rossi"]})",
      R"({"albo":12345})",
      R"({"medico":")" + std::string(3000, 'x') + "\"}",
  };
  for (const auto& body : refused) {
    Response r = api.Handle(Req("POST", "/api/intestazione", body));
    EXPECT_EQ(r.status, 400) << body.substr(0, 60);
    EXPECT_EQ(api.Handle(Req("GET", "/api/intestazione")).body, good) << body.substr(0, 60);
  }
  EXPECT_EQ(api.Handle(Req("POST", "/api/intestazione", R"({"medico":"Dott. Verdi"})")).status, 200);
}

TEST_F(ApiTest, ClientLogAndDiag) {
  initLogging();
  Api api(TestSeams());
  struct Case {
    std::string body, tail;
  } cases[] = {
      {"", "[client:error]  | view= | "},
      {R"({"level":"warn","msg":"boom","url":"#view-lab"})", "[client:warn] boom | view=#view-lab | "},
      // A line the page sends cannot forge another line of the log.
      {R"({"msg":"a\n2026/01/01 00:00:00 [motore] falso\u001b[2J"})",
       "[client:error] a\\x0a2026/01/01 00:00:00 [motore] falso\\x1b[2J | view= | "},
  };
  for (const auto& c : cases) {
    ringLog().clear();
    Response r = api.Handle(Req("POST", "/api/clientlog", c.body));
    EXPECT_EQ(r.status, 204);
    EXPECT_EQ(r.body, "");
    Json d = Json::parse(api.Handle(Req("GET", "/api/diag")).body);
    ASSERT_EQ(d["lines"].size(), 1u);
    EXPECT_TRUE(d["lines"][0].get<std::string>().ends_with(c.tail)) << d["lines"][0];
  }
}

TEST_F(ApiTest, QuitAnswersThenDropsTheUploadAndQuits) {
  std::atomic<bool> quitted = false;
  Seams s = TestSeams();
  s.quit = [&] { quitted = true; };
  s.quitDelayMs = 20;
  Api api(s);
  ASSERT_EQ(api.Handle(Upload({{"a.pdf", "x"}})).status, 200);
  std::string dir = fs::path(PathOf(api, "a.pdf")).parent_path().string();
  EXPECT_EQ(api.Handle(Req("POST", "/api/quit")).body, R"({"ok":true})");
  EXPECT_FALSE(quitted);
  for (int i = 0; i < 200 && !quitted; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(quitted);
  EXPECT_FALSE(fs::exists(dir));
}

TEST_F(ApiTest, DemoFolderBesideTheProgram) {
  exe.Write("Referti demo/a.pdf", "x");
  Api api(TestSeams());
  EXPECT_EQ(api.Handle(Req("POST", "/api/demofolder")).body, "{\"conditions\":1,\"ok\":true}\n");
}

}  // namespace
}  // namespace breluna::app
