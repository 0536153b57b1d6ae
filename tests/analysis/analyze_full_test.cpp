#include "analysis/analyze_full.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "analysis/steps.h"
#include "app/startup.h"
#include "common/cancel.h"
#include "common/log.h"
#include "common/text.h"
#include "compose/composer.h"
#include "engine/sections/decide_certificate_facts.h"
#include "parser/external_tools.h"
#include "parser/pdf_fixture.h"
#include "testutil.h"

namespace breluna::analysis {
namespace {

engine::ProfiloCondizione Cond(std::string label, int gravity, std::string stadio = "", std::string lato = "") {
  engine::ProfiloCondizione c;
  c.Nome = label;
  c.Label = std::move(label);
  c.Gravity = gravity;
  c.Modifiers.Stadio = std::move(stadio);
  c.Modifiers.Lato = std::move(lato);
  return c;
}

// The facts of conditions whose invalidity results are given: `invalidating` counts for the
// certificate, `history` is held as history.
engine::CertificateFacts Facts(const std::vector<engine::ProfiloCondizione>& conds, const std::set<std::string>& invalidating,
                               const std::set<std::string>& history = {}) {
  engine::CertificateFacts f;
  for (const auto& c : conds) {
    engine::InvaliditaCondizione r;
    r.Nome = c.Nome, r.Label = c.Label, r.CodiceICD9 = c.CodiceICD9;
    r.Invalidante = invalidating.contains(c.Label);
    r.Anamnesi = history.contains(c.Label);
    f.Invalidita.push_back(r);
  }
  return f;
}

// The diagnosi groups the conditions by the facts' invalidity results: an invalidating condition
// held as history and a relative's illness are never listed as invalidating, the latter nowhere.
TEST(ComposeDiagnosiTest, Grouping) {
  engine::ProfiloCondizione family = Cond("Familiarita' oncologica positiva", 1);
  family.Nome = "familiarita_oncologica";
  struct Case {
    std::string name;
    std::vector<engine::ProfiloCondizione> conds;
    std::set<std::string> invalidating, history;
    std::string want;
  } cases[] = {
      {"the example",
       {Cond("Scompenso cardiaco", 4, "NYHA III"), Cond("Ipertensione arteriosa", 2),
        Cond("Gonartrosi", 3, "", "bilaterale")},
       {"Scompenso cardiaco"},
       {},
       "Patologie con rilevanza invalidante: Scompenso cardiaco (NYHA III).\n\nAltre patologie rilevate: Gonartrosi "
       "bilaterale; Ipertensione arteriosa."},
      {"only others", {Cond("Ipertensione arteriosa", 2), Cond("Obesità", 9)}, {}, {}, "Altre patologie rilevate: Obesità; Ipertensione arteriosa."},
      {"a grave other stays below the invalidating ones",
       {Cond("Cisti renale", 5), Cond("IRC", 2, "G3b"), Cond("BPCO", 2)},
       {"IRC", "BPCO"},
       {},
       "Patologie con rilevanza invalidante: IRC (G3b); BPCO.\n\nAltre patologie rilevate: Cisti renale."},
      {"history is not invalidating",
       {Cond("Retinopatia diabetica", 4), Cond("Carcinoma del colon", 5)},
       {"Retinopatia diabetica", "Carcinoma del colon"},
       {"Retinopatia diabetica"},
       "Patologie con rilevanza invalidante: Carcinoma del colon.\n\nAltre patologie rilevate: Retinopatia diabetica."},
      {"a relative's illness is in no group, even marked invalidating",
       {family, Cond("Diabete mellito tipo 2", 3)},
       {"Familiarita' oncologica positiva"},
       {},
       "Altre patologie rilevate: Diabete mellito tipo 2."},
      {"none", {}, {}, {}, ""},
  };
  for (const auto& c : cases) {
    engine::ClinicalProfile p;
    p.Condizioni = c.conds;
    EXPECT_EQ(engine::DiagnosiText(engine::GroupDiagnosi(p, Facts(c.conds, c.invalidating, c.history))), c.want) << c.name;
  }
}

TEST(PreviewableTest, ByExtensionOrContent) {
  testutil::TempDir dir;
  std::string pdf = testutil::TextPDF({{"Referto"}});
  struct Case {
    std::string path;
    bool want;
  } cases[] = {
      {dir.Write("referto.PDF", pdf), true},
      {dir.Write("finto.txt", pdf), true},
      {dir.path() + "/manca.JPEG", true},  // by extension, unreadable
      {dir.Write("visita.docx", "PK\x03\x04"), false},
      {dir.Write("cartella.v2/senza_estensione", pdf), true},  // the dot belongs to the folder
      {dir.Write("cartella.v2/testo", "ciao"), false},
      {dir.Write("corto.bin", "%PD"), false},
      {dir.path() + "/manca.bin", false},
  };
  for (const auto& c : cases) EXPECT_EQ(fileBrowserPreviewable(c.path), c.want) << c.path;
}

// A text PDF long enough to be read from its text layer rather than by OCR.
std::string Report(std::vector<std::string> lines) {
  static const std::string kFiller = "Il paziente riferisce buone condizioni generali al controllo odierno.";
  lines.insert(lines.end(), 6, kFiller);
  return testutil::TextPDF({lines});
}

class AnalyzeFullTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    log::SetStderrEnabled(false);
    ASSERT_TRUE(app::RunStartup().has_value());
  }
  static void TearDownTestSuite() { log::SetStderrEnabled(true); }
  testutil::TempDir dir;
};

TEST_F(AnalyzeFullTest, FolderWithoutProfile) {
  dir.Write("a.pdf", Report({"Ricevuta di pagamento del ticket."}));
  dir.Write("b.pdf", Report({"Diagnosi: diabete mellito tipo 2."}));
  auto got = AnalyzeFullEx(dir.path(), {"b.pdf"});
  ASSERT_TRUE(got.has_value()) << got.error().message;
  const FullAnalysis& a = *got;
  Json j = ToJson(a.patient);
  EXPECT_EQ(j["nome"], "Paziente");
  EXPECT_EQ(j["iniz"], "—");
  EXPECT_EQ(j["cfCoerente"], true);  // no other patient's code was found: no warning
  EXPECT_EQ(j["qmi"], 0);
  ASSERT_EQ(j["documenti"].size(), 2u);
  for (const auto& d : j["documenti"]) EXPECT_EQ(d["conds"], Json::array());
  EXPECT_EQ(j["documenti"][1]["escluso"], true);
  for (const auto* t : {&a.texts.Anamnesi, &a.texts.Diagnosi, &a.texts.Decorso, &a.texts.Obiettivita, &a.texts.Terapia})
    EXPECT_EQ(*t, "");
}

// A folder that gives no text at all is a failure, never a patient made of nothing; a folder
// that cannot be listed fails with the reader's error.
TEST_F(AnalyzeFullTest, FolderWithoutReadableReports) {
  auto empty = AnalyzeFullEx(dir.path(), {});
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().message, kNoReadableReport);
  EXPECT_EQ(empty.error().kind, ErrorKind::NoReadableReport);
  EXPECT_EQ(failureReason(empty.error()), "Nessun referto leggibile in questa cartella");

  dir.Write("vuoto.pdf", "");
  dir.Write("troncato.pdf", Report({"Diagnosi: diabete mellito tipo 2."}).substr(0, 40));
  auto unreadable = AnalyzeFullEx(dir.path(), {});
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_EQ(unreadable.error().message, kNoReadableReport);
  EXPECT_EQ(unreadable.error().kind, ErrorKind::NoReadableReport);

  auto missing = AnalyzeFullEx(dir.path() + "/manca", {});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, ErrorKind::FolderUnreadable);
  EXPECT_FALSE(missing.error().message.starts_with("Errore lettura cartella")) << "the reader's own error";
  EXPECT_TRUE(failureReason(missing.error()).starts_with("Analisi non riuscita: ")) << missing.error().message;
  // The kind decides, not the words: a reason that reads like the sentence of an empty folder is
  // still a failure of another kind.
  EXPECT_EQ(failureReason(Error(std::string(kNoReadableReport))), "Analisi non riuscita: " + std::string(kNoReadableReport));

  dir.Write("referto.pdf", Report({"Diagnosi: diabete mellito tipo 2."}));
  EXPECT_TRUE(AnalyzeFullEx(dir.path(), {"referto.pdf"}).has_value());  // excluded, yet readable
}

TEST_F(AnalyzeFullTest, FolderWithProfile) {
  dir.Write("a.pdf", Report({"Visita diabetologica", "Diagnosi: diabete mellito tipo 2 in terapia con metformina."}));
  auto got = AnalyzeFullEx(dir.path(), {});
  ASSERT_TRUE(got.has_value()) << got.error().message;
  const FullAnalysis& a = *got;
  ASSERT_FALSE(a.patient.Conditions.empty());
  ASSERT_EQ(a.patient.Documenti.size(), 1u);
  EXPECT_FALSE(a.patient.Documenti[0].Conds.empty());
  // The diagnosi shown is the certificate facts' groups in the composer's wording.
  ASSERT_NE(a.profile, nullptr);
  EXPECT_EQ(a.texts.Diagnosi, compose::ComposeDiagnosiRaggruppata(*a.profile));
  EXPECT_TRUE(text::Contains(a.texts.Diagnosi, "Diabete mellito tipo 2")) << a.texts.Diagnosi;
}

// Two reports of one name in two subfolders are two documents of the picture: each condition
// cites the one it came from, by its place and its id, and each report lists only its own
// conditions. A name found once in a subfolder is cited by that name, as before.
TEST_F(AnalyzeFullTest, ReportsOfOneNameInTwoSubfoldersAreCitedApart) {
  // Three reports of their own words (a shared filler would make them near-copies of each other).
  auto own = [](std::vector<std::string> lines, const char* rest) {
    for (int i = 0; i < 4; ++i) lines.push_back(rest);
    return testutil::TextPDF({lines});
  };
  dir.Write("2021/lettera.pdf", own({"Visita pneumologica", "Diagnosi: broncopneumopatia cronica ostruttiva."},
                                    "Spirometria con ostruzione moderata, dispnea da sforzo per due piani di scale, tosse al mattino."));
  dir.Write("2025/lettera.pdf", own({"Visita reumatologica", "Diagnosi: artrite reumatoide in terapia con metotrexato."},
                                    "Sinovite alle metacarpofalangee di entrambe le mani, rigidita' mattutina di un'ora, VES 38."));
  dir.Write("2025/controllo.pdf", own({"Visita diabetologica", "Diagnosi: diabete mellito tipo 2 in terapia con metformina."},
                                      "Glicata al sette per cento, fondo oculare senza retinopatia, polsi pedidii presenti e simmetrici."));
  auto got = AnalyzeFullEx(dir.path(), {});
  ASSERT_TRUE(got.has_value()) << got.error().message;
  const Patient& p = got->patient;
  std::map<std::string, std::string> idOf;  // place -> id
  std::map<std::string, std::vector<std::string>> condsOf;
  for (const auto& d : p.Documenti) {
    idOf[d.Percorso] = d.DocID;
    condsOf[d.Percorso] = d.Conds;
  }
  ASSERT_EQ(idOf.size(), 3u);
  EXPECT_NE(idOf["2021/lettera.pdf"], idOf["2025/lettera.pdf"]);
  // The reports (name cited, id) the conditions of that label cite.
  auto sourcesOf = [&](std::string_view stem) {
    std::set<std::pair<std::string, std::string>> out;
    for (const auto& c : p.Conditions)
      if (text::Contains(text::ToLower(c.Label), stem))
        for (const auto& f : c.Fonti) out.emplace(f.Doc, f.DocID);
    return out;
  };
  using Cites = std::set<std::pair<std::string, std::string>>;
  EXPECT_EQ(sourcesOf("broncopneumopatia"), (Cites{{"2021/lettera.pdf", idOf["2021/lettera.pdf"]}}));
  EXPECT_EQ(sourcesOf("artrite"), (Cites{{"2025/lettera.pdf", idOf["2025/lettera.pdf"]}}));
  EXPECT_EQ(sourcesOf("diabete"), (Cites{{"controllo.pdf", idOf["2025/controllo.pdf"]}}));
  auto lists = [](const std::vector<std::string>& conds, std::string_view stem) {
    return std::any_of(conds.begin(), conds.end(), [&](const std::string& c) { return text::Contains(text::ToLower(c), stem); });
  };
  EXPECT_TRUE(lists(condsOf["2021/lettera.pdf"], "broncopneumopatia"));
  EXPECT_FALSE(lists(condsOf["2021/lettera.pdf"], "artrite"));
  EXPECT_TRUE(lists(condsOf["2025/lettera.pdf"], "artrite"));
  EXPECT_FALSE(lists(condsOf["2025/lettera.pdf"], "broncopneumopatia"));
  // The page reads the id with every citation.
  Json j = ToJson(p);
  for (const auto& c : j["conditions"])
    for (const auto& f : c["fonti"]) EXPECT_TRUE(f.contains("doc_id")) << f.dump();
}

// Two laboratory reports of one year, a reprint filed under «altro» and an undated visit: each
// value keeps its day, the reprint's day is marked uncertain, the visit's condition has no year,
// and the health authority of the laboratories' letterhead is not the patient's.
TEST_F(AnalyzeFullTest, DatesAndHealthAuthorityOfAFolder) {
  auto got = AnalyzeFullEx(testutil::SourceDir() + "/tests/analysis/data/date_e_residenza", {});
  ASSERT_TRUE(got.has_value()) << got.error().message;
  Json j = ToJson(got->patient);
  std::map<std::string, Json> series;
  for (const auto& s : j["labSeries"]) series[s["nome"]] = s["punti"];
  ASSERT_TRUE(series.contains("HbA1c"));
  Json want = Json::array({{{"v", 7.4}, {"data", "12/03/2024"}, {"fuori", true}},
                           {{"v", 6.9}, {"data", "05/11/2024"}, {"fuori", true}},
                           {{"v", 7.9}, {"data", "20/01/2025"}, {"fuori", true}, {"dataIncerta", true}}});
  EXPECT_EQ(series["HbA1c"], want);
  for (const auto& p : series["creatinina"]) EXPECT_FALSE(p.contains("dataIncerta")) << p;

  const Json* gonartrosi = nullptr;
  for (const auto& c : j["conditions"])
    if (c["nome"] == "gonartrosi_coxartrosi") gonartrosi = &c;
  ASSERT_NE(gonartrosi, nullptr) << j["conditions"];
  EXPECT_EQ((*gonartrosi)["diagnosi"], "");
  for (const auto& s : (*gonartrosi)["storia"]) EXPECT_EQ(s["anno"], "") << s;
  for (const auto& f : (*gonartrosi)["fonti"]) EXPECT_EQ(f["data"], "") << f;

  std::map<std::string, std::string> anagrafica;
  for (const auto& r : j["anagrafica"]) anagrafica[r["k"]] = r["v"];
  EXPECT_EQ(anagrafica["Residenza"], "Via dei Mille 8, Castel San Pietro Terme");
  EXPECT_FALSE(anagrafica.contains("ASL di appartenenza")) << anagrafica["ASL di appartenenza"];
}

TEST_F(AnalyzeFullTest, DocumentDetail) {
  std::string path = dir.Write("referto.pdf", Report({"Diagnosi: scompenso", "cardiaco cronico."}));
  auto d = DocDetail(path);
  ASSERT_TRUE(d.has_value());
  Json j = ToJson(*d);
  EXPECT_EQ(j["nome"], "referto.pdf");
  EXPECT_EQ(j["previewable"], true);
  EXPECT_EQ(j["formato"], "PDF_NATIVO");
  EXPECT_FALSE(j.contains("fse"));
  EXPECT_FALSE(DocDetail(dir.path() + "/manca.pdf").has_value());

  DocDetailRecord r;
  r.FSE = FSEInfo{};
  EXPECT_EQ(ToJson(r)["fse"]["sezioni"], nullptr);
  r.FSE->Sezioni = {{"Anamnesi", "diabete"}};
  EXPECT_EQ(ToJson(r)["fse"]["sezioni"], (Json::array({{{"titolo", "Anamnesi"}, {"testo", "diabete"}}})));
}

// The demonstration folder's laboratory report from the health record carries its CDA R2 part.
TEST_F(AnalyzeFullTest, DemonstrationHealthRecordDetail) {
  auto d = DocDetail(testutil::SourceDir() + "/demo/Referti demo/VRDNNA50C52F205O_referto_laboratorio_fse_2025-09-15.pdf");
  ASSERT_TRUE(d.has_value());
  ASSERT_TRUE(d->FSE.has_value());
  EXPECT_GT(d->FSE->Osservazioni, 0);
  EXPECT_FALSE(d->FSE->Sezioni.empty());
}

// A report whose reader found no clinical text is unread with the reader's reason and counted
// among the unread ones; a short real letter in the same formats still reads.
TEST_F(AnalyzeFullTest, ReportsWithoutClinicalTextAreCountedUnread) {
  dir.Write("saluti.rtf", "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 ciao mondo\\par}");
  dir.WriteZip("nota.docx", {{"word/document.xml", "<w:document><w:body><w:p><w:t>ciao</w:t></w:p></w:body></w:document>"}});
  dir.Write("vuota.rtf", "{\\rtf1\\ansi{\\info{\\author Studio medico}}\\par\\par}");
  dir.Write("lettera.rtf",
            "{\\rtf1\\ansi Ambulatorio di Diabetologia\\par Visita diabetologica del 04/02/2025\\par "
            "Diagnosi: diabete mellito tipo 2 in terapia con metformina 1000 mg x 2.\\par}");
  dir.WriteZip("controllo.docx",
               {{"word/document.xml", "<w:document><w:body><w:p><w:t>Visita cardiologica del 10/01/2025. Diagnosi: "
                                      "ipertensione arteriosa essenziale in buon compenso.</w:t></w:p></w:body></w:document>"}});
  auto got = AnalyzeFullEx(dir.path(), {});
  ASSERT_TRUE(got.has_value()) << got.error().message;
  std::map<std::string, const Documento*> byName;
  for (const auto& d : got->patient.Documenti) byName[d.Nome] = &d;
  struct Case {
    std::string name;
    bool valid;
    std::string reason;
  } cases[] = {
      {"saluti.rtf", false, "nessun testo utile estratto dal RTF"},
      {"nota.docx", false, "nessun testo utile estratto dal DOCX"},
      {"vuota.rtf", false, "nessun testo utile estratto dal RTF"},
      {"lettera.rtf", true, ""},
      {"controllo.docx", true, ""},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(byName.count(c.name)) << c.name;
    EXPECT_EQ(byName[c.name]->Valido, c.valid) << c.name;
    EXPECT_EQ(byName[c.name]->Errore, c.reason) << c.name;
  }
  EXPECT_EQ(unreadReports(got->patient), 3);
  EXPECT_EQ(unreadSummary(unreadReports(got->patient)), "3 referti non letti");
}

// Two scans read by OCR (stand-in tools): one of 14 pages, of which only the first ten are read,
// and one of 3 pages read whole. The first is a valid report that says on the document and in
// the analysis' warnings what it left out; the second says nothing.
TEST_F(AnalyzeFullTest, ScanReadInPartSaysSoInThePicture) {
  testutil::TempDir bin, cache;
  const char* oldCache = std::getenv("XDG_CACHE_HOME");
  std::string keptCache = oldCache ? oldCache : "";
  ::setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
  auto script = [&](const std::string& name, const std::string& body) {
    std::string p = bin.Write(name, "#!/bin/sh\n" + body);
    std::filesystem::permissions(p, std::filesystem::perms::owner_all);
    return p;
  };
  // The page count comes from the file the tool is handed: "quattordici" has 14 pages, anything
  // else 3.
  const std::string pages = "n=3; for a; do case \"$a\" in /dev/fd/*) grep -q quattordici \"$a\" && n=14;; esac; done\n";
  std::string pdftotext = script("pdftotext", pages + "i=0; while [ $i -lt $n ]; do printf '\\f'; i=$((i+1)); done\n");
  std::string pdftoppm = script("pdftoppm", pages + "for last; do :; done\nwhile [ $# -gt 0 ]; do [ \"$1\" = -l ] && [ \"$2\" -lt $n ] && n=$2; "
                                "shift; done\nfor i in $(seq -w 1 $n); do echo x > \"$last-$i.jpg\"; done\n");
  std::string tess = script("tesseract",
                            "echo \"Ospedale Civile, Nefrologia ($1). Visita nefrologica del 03/03/2025. Diagnosi: insufficienza renale "
                            "cronica in paziente iperteso, creatinina 2,1 mg/dl, in terapia con ramipril 5 mg.\"\n");
  Steps steps = RealSteps();
  steps.Tools = parser::Tools({{"pdftoppm", pdftoppm, "25.12.0", "test", ""},
                               {"pdftotext", pdftotext, "25.12.0", "test", ""},
                               {"tesseract", tess, "5.3.0", "test", ""}});
  dir.Write("scansione_lunga.pdf", "%PDF-1.4 quattordici pagine");
  dir.Write("scansione_breve.pdf", "%PDF-1.4 tre pagine");
  auto got = AnalyzeFullEx(dir.path(), {}, nullptr, steps);
  if (keptCache.empty()) ::unsetenv("XDG_CACHE_HOME"); else ::setenv("XDG_CACHE_HOME", keptCache.c_str(), 1);
  ASSERT_TRUE(got.has_value()) << got.error().message;
  std::map<std::string, Json> byName;
  const Json picture = ToJson(got->patient);
  for (const auto& d : picture["documenti"]) byName[d["nome"].get<std::string>()] = d;
  ASSERT_EQ(byName.size(), 2u);
  EXPECT_EQ(byName["scansione_lunga.pdf"]["valido"], true);
  EXPECT_EQ(byName["scansione_lunga.pdf"].value("letturaParziale", ""), "letti 10 di 14 pagine");
  EXPECT_EQ(byName["scansione_breve.pdf"]["valido"], true);
  EXPECT_FALSE(byName["scansione_breve.pdf"].contains("letturaParziale"));
  EXPECT_EQ(unreadReports(got->patient), 0);  // read in part is read: not counted as unread
}

// Cancelling the analysis of a folder of crafted packages (each a few KB that would inflate to
// gigabytes) ends it within seconds, whichever package it is reading. The bound leaves room for
// a sanitizer build on a loaded two-core machine (3 s seen there); a cancellation that waits for
// the package being read took about a minute.
TEST_F(AnalyzeFullTest, CancelledAnalysisOfPackageBombsStopsQuickly) {
  std::string bomb = testutil::ReadFile(testutil::WriteZeroBombPackage(dir, "modello.zip"));
  std::filesystem::remove(dir.path() + "/modello.zip");
  // Each copy differs by one trailing byte so that no copy is skipped as a duplicate.
  for (int i = 0; i < 40; ++i) dir.Write("pacchetto" + std::to_string(10 + i) + ".pdf", bomb + std::string(i + 1, '\n'));
  std::stop_source stop;
  std::optional<Result<FullAnalysis>> got;
  std::thread worker([&] {
    ScopedStopToken scope(stop.get_token());
    got = AnalyzeFullEx(dir.path(), {});
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  auto asked = std::chrono::steady_clock::now();
  stop.request_stop();
  worker.join();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(8));
  ASSERT_TRUE(got);
  ASSERT_FALSE(got->has_value());
  EXPECT_EQ(got->error().message, kAnalysisCancelled);
  EXPECT_EQ(got->error().kind, ErrorKind::Cancelled);
  EXPECT_EQ(failureReason(got->error()), kAnalysisCancelled);
}

}  // namespace
}  // namespace breluna::analysis
