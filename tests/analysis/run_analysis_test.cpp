#include "analysis/run_analysis.h"

#include <gtest/gtest.h>

#include <re2/re2.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <cstdlib>
#include <thread>

#include "app/startup.h"
#include "common/cancel.h"
#include "common/timeutil.h"
#include "engine/log_capture.h"
#include "engine/pipeline/profile_passes.h"
#include "parser/folder_scan.h"
#include "parser/pdf_fixture.h"
#include "testutil.h"

namespace breluna::analysis {
namespace {

class RunAnalysisTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    log::SetStderrEnabled(false);
    ASSERT_TRUE(app::RunStartup().has_value());
  }
  static void TearDownTestSuite() { log::SetStderrEnabled(true); }

  // A one-page text PDF of the folder.
  void Pdf(const std::string& name, const std::vector<std::string>& lines) { dir.Write(name, testutil::TextPDF({lines})); }
  AnalysisResult Run(std::vector<std::string> esclusi = {}, const ProgressFunc& progress = nullptr,
                     const Steps& steps = RealSteps()) {
    AnalysisRequest req;
    req.Dir = dir.path();
    req.Esclusi = std::move(esclusi);
    return runAnalysis(Config{}, progress, req, steps);
  }
  AnalysisResult Run(const Steps& steps) { return Run({}, nullptr, steps); }
  bool HasWarning(const AnalysisResult& r, const std::string& w) {
    return std::find(r.Warnings.begin(), r.Warnings.end(), w) != r.Warnings.end();
  }

  testutil::TempDir dir;
};

const std::vector<std::string> kDiabete = {"Visita diabetologica", "Diagnosi: diabete mellito tipo 2 in terapia con metformina.",
                                           "Glicemia a digiuno elevata, controllo tra tre mesi."};
const std::vector<std::string> kScompenso = {"Visita cardiologica", "Diagnosi: scompenso cardiaco cronico in classe NYHA II.",
                                             "Ecocardiogramma: frazione di eiezione ridotta."};

TEST_F(RunAnalysisTest, EmptyOrUnreadableFolderStopsAfterReading) {
  AnalysisResult r = Run(RealSteps());
  EXPECT_EQ(r.Warnings, std::vector<std::string>{"Nessun documento trovato nella cartella"});
  ASSERT_TRUE(r.StoppedBy);
  EXPECT_EQ(r.StoppedBy->kind, ErrorKind::NoReadableReport);
  EXPECT_TRUE(r.InfoDocumenti.empty());
  EXPECT_FALSE(r.Estrazione || r.Validazione || r.Punteggio || r.Profilo);

  AnalysisRequest req;
  req.Dir = dir.path() + "/manca";
  r = runAnalysis(Config{}, nullptr, req, RealSteps());
  ASSERT_EQ(r.Warnings.size(), 1u);
  EXPECT_TRUE(r.Warnings[0].starts_with("Errore lettura cartella: ")) << r.Warnings[0];
  ASSERT_TRUE(r.StoppedBy);
  EXPECT_EQ(r.StoppedBy->kind, ErrorKind::FolderUnreadable);
  EXPECT_EQ("Errore lettura cartella: " + r.StoppedBy->message, r.Warnings[0]);
  EXPECT_FALSE(r.Estrazione);
}

// A report whose name makes the scan leave it out (a GP's certificate scanned as
// «certificato_…») is in the documents, unread and saying why, and among the warnings; a name
// that only contains the word is read as any report.
TEST_F(RunAnalysisTest, AReportLeftOutByItsNameIsSaid) {
  Pdf("certificato_medico_curante.pdf", kScompenso);
  Pdf("esito_certificato_vaccinale.pdf", kDiabete);
  dir.Write("zz_profilo_sanitario.xml", "<ClinicalDocument/>");
  AnalysisResult r = Run();
  ASSERT_EQ(r.InfoDocumenti.size(), 3u);
  const DocumentoInfo& skipped = r.InfoDocumenti[0];
  EXPECT_EQ(skipped.NomeFile, "certificato_medico_curante.pdf");
  EXPECT_FALSE(skipped.Valido);
  EXPECT_EQ(skipped.Errore, parser::kNonLettoCertificato);
  EXPECT_TRUE(r.InfoDocumenti[1].Valido);
  EXPECT_TRUE(HasWarning(r, "ATTENZIONE: certificato_medico_curante.pdf non letto: il nome inizia con «certificato», come i "
                            "certificati compilati; se è un referto, rinominarlo per farlo leggere"));
  // A format the scan does not read is said the same way.
  EXPECT_FALSE(r.InfoDocumenti[2].Valido);
  EXPECT_TRUE(HasWarning(r, "ATTENZIONE: zz_profilo_sanitario.xml non letto: il formato XML non è letto; se è un referto, "
                            "salvarlo come PDF, immagine PNG o JPEG, DOCX o RTF"));
  EXPECT_EQ(std::count_if(r.Warnings.begin(), r.Warnings.end(), [](const std::string& w) { return w.find("non letto") != w.npos; }), 2);
  // Its findings are not in the picture; the other report's are.
  ASSERT_TRUE(r.Profilo);
  for (const auto& c : r.Profilo->Condizioni)
    for (const auto& s : c.Sorgenti) EXPECT_NE(s, "certificato_medico_curante.pdf") << c.Nome;
  // A file not read is proposed as no attachment, ticked and valid as if it were a report; the
  // report read is.
  std::vector<std::string> attached;
  for (const auto& a : r.Allegati) attached.push_back(a.NomeFile);
  EXPECT_EQ(attached, (std::vector<std::string>{"esito_certificato_vaccinale.pdf"}));
}

TEST_F(RunAnalysisTest, EveryDocumentExcluded) {
  Pdf("a.pdf", kDiabete);
  Pdf("b.pdf", kScompenso);
  AnalysisResult r = Run({"a.pdf", "b.pdf"}, nullptr, RealSteps());
  ASSERT_EQ(r.InfoDocumenti.size(), 2u);
  for (const auto& d : r.InfoDocumenti) {
    EXPECT_TRUE(d.Escluso);
    EXPECT_EQ(d.EsclusoMotivo, "");
    EXPECT_TRUE(RE2::FullMatch(d.DocID, "d[0-9a-f]{12}")) << d.DocID;
  }
  EXPECT_EQ(r.Warnings, (std::vector<std::string>{
                            "Trovati 2 documenti (0 con testo)",
                            "Meta-tag estratti: 0 dati clinici da 0 documenti (condizione=0, lab=0, terapia=0, procedura=0, sezione=0)",
                            "Nessun dato clinico strutturato estratto — nessun profilo clinico: codici e testi del certificato restano vuoti"}));
  EXPECT_TRUE(r.Selezionati.empty());
  EXPECT_FALSE(r.Profilo);
  ASSERT_TRUE(r.Estrazione && r.Validazione && r.Punteggio);
  EXPECT_EQ(r.Estrazione->Diagnosi, "");
  EXPECT_FALSE(r.Estrazione->NeoplasiaInAtto);
  EXPECT_FALSE(r.Stima);
}

// An exclusion names a file by its place in the folder: of two reports of one name in two
// subfolders only the one named is left out, and a bare name excludes neither.
TEST_F(RunAnalysisTest, ExclusionNamesOneFileByItsPlace) {
  Pdf("2023/visita.pdf", kDiabete);
  Pdf("2024/visita.pdf", kScompenso);
  struct Case {
    std::vector<std::string> esclusi;
    std::vector<std::string> excludedPlaces;
  } cases[] = {{{"2024/visita.pdf"}, {"2024/visita.pdf"}}, {{"visita.pdf"}, {}}, {{"2023/VISITA.pdf"}, {}}};
  for (const auto& c : cases) {
    AnalysisResult r = Run(c.esclusi);
    ASSERT_EQ(r.InfoDocumenti.size(), 2u);
    std::vector<std::string> excluded;
    for (const auto& d : r.InfoDocumenti)
      if (d.Escluso) excluded.push_back(d.Percorso);
    EXPECT_EQ(excluded, c.excludedPlaces) << c.esclusi[0];
    EXPECT_NE(r.InfoDocumenti[0].DocID, r.InfoDocumenti[1].DocID);
  }
}

// A report whose text passes the tagging cap is tagged in its first part and says so on the
// document and among the warnings; a long report under the cap is tagged whole.
TEST_F(RunAnalysisTest, TaggingReadsALongTextInItsFirstPartAndSaysSo) {
  std::string filler;
  for (int n = 1; filler.size() < (13u << 20) / 10; ++n)
    filler += "Controllo ambulatoriale numero " + std::to_string(n) + " senza variazioni di rilievo.\\par\n";
  dir.Write("lunga.rtf", "{\\rtf1\\ansi Visita diabetologica\\par\n" + filler + "}");
  std::string shorter;
  for (int n = 1; shorter.size() < 600000; ++n)
    shorter += "Ecocardiogramma di controllo " + std::to_string(n) + ": funzione sistolica conservata.\\par\n";
  dir.Write("breve.rtf", "{\\rtf1\\ansi Visita cardiologica\\par\n" + shorter + "}");
  AnalysisResult r = Run();
  ASSERT_EQ(r.InfoDocumenti.size(), 2u);
  for (const auto& d : r.InfoDocumenti) {
    if (d.NomeFile == "lunga.rtf") {
      EXPECT_EQ(d.LetturaParziale, "analizzato il primo MB di 2 MB di testo");
      EXPECT_LE(d.TestoLen, 1 << 20);
    } else {
      EXPECT_EQ(d.LetturaParziale, "") << d.NomeFile;
    }
  }
  EXPECT_TRUE(std::any_of(r.Warnings.begin(), r.Warnings.end(), [](const std::string& w) {
    return w.starts_with("ATTENZIONE: lunga.rtf letto solo in parte (analizzato il primo MB di 2 MB di testo)");
  }));
}

// The attachment step and the validator see the documents and codes of the run: every kept
// document becomes one attachment, the validation reads them, and the conditions are covered.
TEST_F(RunAnalysisTest, AttachmentsAndValidationOfTheRun) {
  Pdf("a.pdf", kDiabete);
  Pdf("b.pdf", kScompenso);
  AnalysisResult r = Run();
  std::vector<std::string> names;
  for (const auto& a : r.Allegati) names.push_back(a.NomeFile);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.pdf", "b.pdf"}));
  EXPECT_FALSE(r.Slot.empty());
  ASSERT_TRUE(r.Validazione);
  EXPECT_FALSE(r.Validazione->Valid);  // no certificate texts are composed yet
  for (const auto& e : r.Validazione->Errors) EXPECT_NE(e.Campo, "allegati") << e.Message;
  ASSERT_TRUE(r.Profilo);
  ASSERT_FALSE(r.Copertura.empty());
  EXPECT_TRUE(r.Copertura[0].Coperta);
}

// b.pdf is a byte copy of a.pdf (the folder scan reads it once), d.pdf another file with the
// same text: both are left out, each with its reason, and neither feeds the profile.
TEST_F(RunAnalysisTest, IdenticalDocumentsKeepTheFirst) {
  Pdf("a.pdf", kDiabete);
  Pdf("b.pdf", kDiabete);
  Pdf("c.pdf", kScompenso);
  std::string sameText = testutil::TextPDF({kDiabete});
  sameText[7] = '5';  // "%PDF-1.5": other bytes, the same text
  dir.Write("d.pdf", sameText);
  AnalysisResult r = Run();
  EXPECT_TRUE(HasWarning(r, "ATTENZIONE: documenti con contenuto identico: a.pdf, b.pdf (mantenuto solo il primo, gli altri "
                            "esclusi dal processing)"));
  EXPECT_TRUE(HasWarning(r, "ATTENZIONE: documenti con contenuto identico: a.pdf, d.pdf (mantenuto solo il primo, gli altri "
                            "esclusi dal processing)"));
  ASSERT_EQ(r.InfoDocumenti.size(), 4u);
  EXPECT_FALSE(r.InfoDocumenti[0].Escluso);
  EXPECT_TRUE(r.InfoDocumenti[1].Escluso);
  EXPECT_EQ(r.InfoDocumenti[1].EsclusoMotivo, "copia identica di a.pdf");
  EXPECT_EQ(r.InfoDocumenti[1].TestoLen, r.InfoDocumenti[0].TestoLen);  // the first file's reading
  EXPECT_TRUE(r.InfoDocumenti[3].Escluso);
  EXPECT_EQ(r.InfoDocumenti[3].EsclusoMotivo, "duplicato di a.pdf");
  EXPECT_EQ(r.Selezionati.size(), 2u);
  EXPECT_TRUE(HasWarning(r, "Trovati 4 documenti (2 con testo)"));
  ASSERT_TRUE(r.Profilo);
  for (const auto& c : r.Profilo->Condizioni)
    for (const auto& s : c.Sorgenti) EXPECT_TRUE(s != "b.pdf" && s != "d.pdf") << c.Nome << " " << s;

  // Excluded by the physician as well: no reason text.
  r = Run({"b.pdf"});
  EXPECT_TRUE(r.InfoDocumenti[1].Escluso);
  EXPECT_EQ(r.InfoDocumenti[1].EsclusoMotivo, "");
}

// A near-duplicate is paired and cited by the file it is, not by its name: of two same-named
// reports in two subfolders that repeat each other only the later is left out, citing the first
// by its place; a «lettera.pdf» that repeats another report is left out without its namesake,
// a different letter, which stays in.
TEST_F(RunAnalysisTest, NearDuplicatesAreKnownByTheirPlace) {
  const std::vector<std::string> artrite = {"Visita reumatologica",
                                            "Diagnosi: artrite reumatoide sieropositiva in terapia con metotrexato.",
                                            "Sinovite delle metacarpofalangee, controllo tra sei mesi."};
  // The same text in other bytes: a near-duplicate, not a byte copy the folder scan folds.
  auto otherBytes = [](const std::vector<std::string>& lines) {
    std::string pdf = testutil::TextPDF({lines});
    pdf[7] = '5';
    return pdf;
  };
  Pdf("2023/referto.pdf", artrite);
  dir.Write("2024/referto.pdf", otherBytes(artrite));
  Pdf("archivio.pdf", kDiabete);
  Pdf("cardiologia/lettera.pdf", kScompenso);
  dir.Write("diabetologia/lettera.pdf", otherBytes(kDiabete));
  AnalysisResult r = Run();
  std::map<std::string, std::string> excluded;
  for (const auto& d : r.InfoDocumenti)
    if (d.Escluso) excluded[d.Percorso] = d.EsclusoMotivo;
  EXPECT_EQ(excluded, (std::map<std::string, std::string>{{"2024/referto.pdf", "duplicato di 2023/referto.pdf"},
                                                          {"diabetologia/lettera.pdf", "duplicato di archivio.pdf"}}));
  EXPECT_TRUE(HasWarning(r, "ATTENZIONE: documenti con contenuto identico: 2023/referto.pdf, 2024/referto.pdf "
                            "(mantenuto solo il primo, gli altri esclusi dal processing)"));
  EXPECT_TRUE(HasWarning(r, "ATTENZIONE: documenti con contenuto identico: archivio.pdf, diabetologia/lettera.pdf "
                            "(mantenuto solo il primo, gli altri esclusi dal processing)"));
  ASSERT_TRUE(r.Profilo);
  EXPECT_TRUE(std::ranges::any_of(r.Profilo->Condizioni, [](const auto& c) { return c.Nome == "scompenso_cardiaco"; }));
}

// A byte copy cites its original by its place too: of three «esame.pdf» in three subfolders, two
// different and the third repeating the second byte for byte, the copy names the second, never
// the first namesake, and a copy named as such under another name is cited by its bare name.
TEST_F(RunAnalysisTest, ByteCopiesAreKnownByTheirPlace) {
  Pdf("1-gennaio/esame.pdf", kDiabete);
  Pdf("2-marzo/esame.pdf", kScompenso);
  Pdf("3-maggio/esame.pdf", kScompenso);
  Pdf("3-maggio/esame (1).pdf", kDiabete);
  AnalysisResult r = Run();
  std::map<std::string, std::string> excluded;
  for (const auto& d : r.InfoDocumenti)
    if (d.Escluso) excluded[d.Percorso] = d.EsclusoMotivo;
  EXPECT_EQ(excluded, (std::map<std::string, std::string>{{"3-maggio/esame.pdf", "copia identica di 2-marzo/esame.pdf"},
                                                          {"3-maggio/esame (1).pdf", "copia identica di 1-gennaio/esame.pdf"}}));
  EXPECT_TRUE(HasWarning(r, "ATTENZIONE: documenti con contenuto identico: 2-marzo/esame.pdf, 3-maggio/esame.pdf "
                            "(mantenuto solo il primo, gli altri esclusi dal processing)"));
  EXPECT_TRUE(HasWarning(r, "ATTENZIONE: documenti con contenuto identico: 1-gennaio/esame.pdf, esame (1).pdf "
                            "(mantenuto solo il primo, gli altri esclusi dal processing)"));
}

// A run cancelled while it reads (the physician opened another folder) stops there and says so;
// so does one cancelled in any later phase, which is the last phase it announces.
TEST_F(RunAnalysisTest, CancelledRunStops) {
  Pdf("a.pdf", kDiabete);
  Pdf("b.pdf", {"Visita reumatologica", "Diagnosi: artrite reumatoide sieropositiva in terapia con metotrexato."});
  struct Case {
    std::string when;
    bool readingStopped;
  } cases[] = {{"Lettura dei referti...", true},
               {"Estrazione dati clinici (meta-tag)...", false},
               {"Costruzione profilo clinico...", false},
               {"Determinazione codici ICD-9...", false},
               {"Generazione testi dal profilo clinico", false},
               {"Allegazione documenti...", false},
               {"Generazione quesiti Q1-Q6...", false},
               {"Validazione e scoring...", false}};
  for (const auto& c : cases) {
    std::stop_source stop;
    std::vector<std::string> reads, labels;
    AnalysisResult r;
    {
      ScopedStopToken scope(stop.get_token());
      r = Run({}, [&](int, int, const std::string& label, int, int64_t, const std::string& detail) {
        labels.push_back(label);
        if (label == "Lettura dei referti...") reads.push_back(detail);
        if (label == c.when) stop.request_stop();
      });
    }
    EXPECT_EQ(labels.back(), c.when) << "a phase ran after the stop";
    ASSERT_FALSE(r.Warnings.empty());
    EXPECT_EQ(r.Warnings.back(), kAnalysisCancelled) << c.when;
    ASSERT_TRUE(r.StoppedBy) << c.when;
    EXPECT_EQ(r.StoppedBy->kind, ErrorKind::Cancelled) << c.when;
    EXPECT_EQ(reads.size(), c.readingStopped ? 1u : 2u) << c.when;  // not a file more once stopped
    EXPECT_EQ(r.InfoDocumenti.empty(), c.readingStopped) << c.when;
  }
  AnalysisResult r = Run();
  EXPECT_TRUE(r.Profilo);
  EXPECT_NE(r.Warnings.back(), kAnalysisCancelled);
}

// The analysis's time budget holds after the reading: documents read in time but not yet tagged
// when it runs out are told unread, and the warnings say the picture is incomplete.
TEST_F(RunAnalysisTest, TimeBudgetHoldsAfterTheReading) {
  Pdf("a.pdf", kDiabete);
  Pdf("b.pdf", {"Visita reumatologica", "Diagnosi: artrite reumatoide sieropositiva in terapia con metotrexato."});
  ::setenv("BRELUNA_TEMPO_ANALISI", "2", 1);
  AnalysisResult r = Run({}, [&](int, int, const std::string& label, int, int64_t, const std::string&) {
    if (label == "Estrazione dati clinici (meta-tag)...") std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  });
  ::unsetenv("BRELUNA_TEMPO_ANALISI");
  ASSERT_EQ(r.InfoDocumenti.size(), 2u);
  for (const auto& d : r.InfoDocumenti) {
    EXPECT_FALSE(d.Valido) << d.NomeFile;
    EXPECT_EQ(d.Errore, "non analizzato: tempo esaurito") << d.NomeFile;
  }
  EXPECT_TRUE(HasWarning(r, "ATTENZIONE: tempo di analisi esaurito: 2 documenti letti ma non analizzati, il quadro "
                            "clinico è incompleto"));
  EXPECT_FALSE(r.Profilo);  // nothing tagged, nothing retained

  AnalysisResult inTime = Run();
  for (const auto& d : inTime.InfoDocumenti) EXPECT_TRUE(d.Valido) << d.NomeFile;
  EXPECT_TRUE(inTime.Profilo);
}

// A document of another patient stays listed and selected but feeds nothing into the profile.
TEST_F(RunAnalysisTest, AnotherPatientsDocumentIsNotTagged) {
  Pdf("RSSMRA80A01F205X_visita.pdf", kScompenso);
  Pdf("VRDNNA50C52F205O_visita.pdf", kDiabete);
  Steps t = RealSteps();
  std::vector<std::string> seen;
  t.CheckCFCoerenza = [&](const std::vector<DocInput>& in) {
    for (const auto& d : in) seen.push_back(d.NomeFile);
    CFCoerenzaResult r;
    r.Coerente = false;
    r.CFPaziente = "VRDNNA50C52F205O";
    r.FileSospetti = {"RSSMRA80A01F205X_visita.pdf"};
    return r;
  };
  AnalysisResult r = Run(t);
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_FALSE(r.InfoDocumenti[0].Escluso);
  EXPECT_EQ(r.Selezionati.size(), 2u);
  EXPECT_TRUE(HasWarning(r, "ATTENZIONE: CF non coerenti tra i documenti. Verificare che tutti i referti appartengano allo "
                            "stesso paziente."));
  EXPECT_TRUE(HasWarning(r, "Escluso dall'estrazione 1 documento con il codice fiscale di un altro assistito: "
                            "RSSMRA80A01F205X_visita.pdf. Ciascuno resta in cartella ma non alimenta il profilo clinico: se "
                            "non è del paziente, lo si tolga dalla cartella; se lo è, si controlli il codice fiscale "
                            "scritto nel documento"));
  ASSERT_TRUE(r.Profilo);
  EXPECT_EQ(r.Profilo->Documenti.size(), 1u);
  EXPECT_EQ(r.Profilo->CF, "VRDNNA50C52F205O");
  for (const auto& c : r.Profilo->Condizioni)
    for (const auto& s : c.Sorgenti) EXPECT_NE(s, "RSSMRA80A01F205X_visita.pdf") << c.Nome;
}

// Documents kept out of the picture as no reports are each named with the reason a physician reads,
// and the way back in for one that is a report after all; a report beside them is read.
TEST_F(RunAnalysisTest, DocumentsLeftOutAsNoReportsAreNamedWithTheirReason) {
  Pdf("visita.pdf", kDiabete);
  Pdf("ricevuta_ticket.pdf", kScompenso);
  Pdf("appunti per il certificato.pdf", {"Appunti", "Ricordare di chiedere la spirometria."});
  AnalysisResult r = Run();
  EXPECT_TRUE(HasWarning(r, "Non letti come referti 2 documenti, il cui testo non entra nel quadro clinico: appunti per il "
                            "certificato.pdf (appunti); ricevuta_ticket.pdf (ricevuta). Se uno di essi è invece un referto, "
                            "lo si rinomini senza le parole che lo escludono (certificato_, ricevuta_, attestato_, portale, "
                            "appunti, mille) e si ripeta l'analisi"));
  ASSERT_TRUE(r.Profilo);
  for (const auto& c : r.Profilo->Condizioni)
    for (const auto& s : c.Sorgenti) EXPECT_EQ(s, "visita.pdf") << c.Nome;
}

// The patient's fiscal code sets age and sex after the profile's own finishing steps; a code that
// does not decode empties the sex that the texts stated.
// Age and sex are set once, from the fiscal code the documents agree on, over what a text says;
// the passes after that step read them already settled.
TEST_F(RunAnalysisTest, FiscalCodeDecidesAgeAndSex) {
  Pdf("a.pdf", {"Visita diabetologica", "Paziente di sesso maschile, 60 anni.",
                "Diagnosi: diabete mellito tipo 2 in terapia con metformina."});
  Steps t = StepsAt(*MakeDate(2026, 6, 15));
  t.CheckCFCoerenza = [](const std::vector<DocInput>&) {
    CFCoerenzaResult r;
    r.CFPaziente = "VRDNNA50C52F205O";  // a woman born on 12 March 1950
    return r;
  };
  int seenAge = -1;
  std::string seenSex = "?";
  t.ReplacedPasses["potatura_modificatori"] = [&](engine::PassContext& ctx) {
    seenAge = ctx.profile().Eta;
    seenSex = ctx.profile().Sesso;
  };
  AnalysisResult r = Run(t);
  ASSERT_TRUE(r.Profilo);
  EXPECT_EQ(r.Profilo->CF, "VRDNNA50C52F205O");
  EXPECT_EQ(r.Profilo->Eta, 76);
  EXPECT_EQ(r.Profilo->Sesso, "F");
  EXPECT_EQ(seenAge, 76);
  EXPECT_EQ(seenSex, "F");
}

// The ranked codes of the profile: up to five are "deterministic", six exceed the portal's
// limit. Pilot-pathology codes go to the attachments only when two documents support them.
TEST_F(RunAnalysisTest, ProfileCodes) {
  Pdf("a.pdf", kDiabete);
  Pdf("b.pdf", kScompenso);
  struct Case {
    int codes;
    std::string warning;
  } cases[] = {{5, "Codici ICD-9 deterministici dal profilo: 5"},
               {6, "Codici ICD-9 dal profilo: 6 suggeriti (il portale INPS ne accetta max 5 — il medico sceglie quali "
                   "includere)"}};
  for (const auto& c : cases) {
    Steps t = RealSteps();
    // Replaces the ranked codes with a fixed list: the first code is a supported pilot
    // pathology, the second an unsupported one, the rest ordinary.
    t.ReplacedPasses["potatura_modificatori"] = [n = c.codes](engine::PassContext& ctx) {
      engine::ClinicalProfile& p = ctx.profile();
      ASSERT_FALSE(p.Condizioni.empty());
      p.Condizioni[0].CodiceICD9 = "340";
      p.Condizioni[0].Sorgenti = {"a.pdf", "b.pdf"};
      engine::ProfiloCondizione single;
      single.CodiceICD9 = "335.20";
      single.Sorgenti = {"a.pdf"};
      p.Condizioni.push_back(single);
      const char* codes[] = {"340", "335.20", "250.00", "428.0", "401.9", "585.3"};
      p.CodiciICD9.clear();
      for (int i = 0; i < n; ++i) p.CodiciICD9.push_back({codes[i], "", false, 0, true});
    };
    t.IsPatologiaSperimentale = [](std::string_view code) { return code.starts_with("340") || code.starts_with("335"); };
    std::vector<std::string> attached;
    t.BuildAllegatiWithFiltered = [&](const std::vector<engine::RefertoAnnotato>&, const std::vector<std::string>& codes,
                                      const std::vector<engine::RefertoAnnotato>&, const std::vector<engine::ProfiloCondizione>&, const std::vector<engine::FilteredCond>&,
                                      Time) {
      attached = codes;
      return AllegazioneResult{};
    };
    AnalysisResult r = Run(t);
    EXPECT_TRUE(HasWarning(r, c.warning)) << c.codes;
    EXPECT_EQ(r.Codici.size(), static_cast<size_t>(c.codes));
    std::vector<std::string> want = {"340", "250.00", "428.0", "401.9"};
    if (c.codes == 6) want.push_back("585.3");
    EXPECT_EQ(attached, want);
  }
}

// The documentation score reads every valid document with text, excluded ones too, with its
// date and report type: recency is measured on the visit, not on the newer laboratory report.
TEST_F(RunAnalysisTest, ScoreOfTheRun) {
  Pdf("a.pdf", {"Visita cardiologica del 15/01/2026", "Diagnosi: scompenso cardiaco cronico in classe NYHA II."});
  Pdf("b.pdf", {"Referto di laboratorio del 10/06/2026", "Emoglobina 13,5 g/dL", "Creatinina 1,1 mg/dL"});
  dir.Write("c.pdf", "not a pdf");
  for (const auto& esclusi : {std::vector<std::string>{}, std::vector<std::string>{"a.pdf"}}) {
    // At noon: a change of summer time moves no day.
    AnalysisResult r = Run(esclusi, nullptr, StepsAt(*MakeDateTime(2026, 6, 15, 12, 0, 0)));
    ASSERT_TRUE(r.Punteggio);
    const engine::SubScore& recency = r.Punteggio->Recenza.SubScores[0];
    EXPECT_EQ(recency.Detail, "Ultimo doc: 151 gg fa (soglia 90 gg)") << esclusi.size();
    EXPECT_EQ(recency.Score, 12);
    EXPECT_EQ(r.Punteggio->Total, r.Punteggio->Recenza.Score + r.Punteggio->Codici.Score +
                                      r.Punteggio->Completezza.Score + r.Punteggio->Conformita.Score);
    EXPECT_FALSE(r.Punteggio->Alerts.empty());
  }
}

TEST_F(RunAnalysisTest, ProgressCalls) {
  Pdf("a.pdf", kDiabete);
  Pdf("b.pdf", kScompenso);
  Pdf("c.pdf", {"Referto", "Nessuna alterazione di rilievo riscontrata all'esame."});
  std::vector<int> phases, reading;
  std::vector<std::string> details;
  AnalysisResult r = Run({}, [&](int phase, int total, const std::string& label, int pct, int64_t, const std::string& detail) {
    EXPECT_EQ(total, 12);
    if (label == "Lettura dei referti...") {
      EXPECT_EQ(phase, 1);
      reading.push_back(pct);
      details.push_back(detail);
    } else {
      phases.push_back(pct);
    }
  });
  EXPECT_EQ(phases, (std::vector<int>{4, 8, 12, 20, 27, 34, 41, 42, 87, 94, 100}));
  EXPECT_EQ(reading, (std::vector<int>{0, 2, 5}));
  EXPECT_EQ(details.front(), "documento 1 di 3 · a.pdf");
}

// An analysis stopped after a stage has announced that stage's phases only and keeps its
// results; asked again it goes on from there, and run to the end it gives what one whole run
// gives. A run stopped by its folder goes no further however far it is asked.
TEST_F(RunAnalysisTest, StagesRunOnceAndInOrder) {
  Pdf("a.pdf", kDiabete);
  Pdf("b.pdf", kScompenso);
  std::vector<int> phases;
  ProgressFunc progress = [&](int phase, int, const std::string& label, int, int64_t, const std::string&) {
    if (label != "Lettura dei referti...") phases.push_back(phase);
  };
  Analysis a(AnalysisRequest{.Dir = dir.path()}, Config{}, progress);
  ASSERT_TRUE(a.runUntil(Stage::Read));
  EXPECT_EQ(a.readDocuments().size(), 2u);
  EXPECT_TRUE(a.documents().empty());
  ASSERT_TRUE(a.runUntil(Stage::Profile));
  EXPECT_EQ(phases, (std::vector<int>{1, 2, 3, 5, 6, 7}));
  EXPECT_EQ(a.documents().size(), 2u);
  EXPECT_FALSE(a.tags().empty());
  ASSERT_TRUE(a.profile());
  EXPECT_FALSE(a.profile()->Condizioni.empty());
  EXPECT_FALSE(a.result().Profilo) << "retained by the texts stage";
  ASSERT_TRUE(a.runUntil(Stage::Tag));  // already past it: nothing runs again
  ASSERT_TRUE(a.runUntil(Stage::Texts));
  EXPECT_EQ(phases, (std::vector<int>{1, 2, 3, 5, 6, 7, 8, 9}));
  EXPECT_EQ(a.result().Profilo, a.profile());
  ASSERT_TRUE(a.result().Estrazione);
  EXPECT_FALSE(a.result().Validazione);
  ASSERT_TRUE(a.runUntil(Stage::CertificateAids));
  EXPECT_EQ(phases, (std::vector<int>{1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12}));
  const AnalysisResult whole = Run();
  EXPECT_EQ(a.result().Warnings, whole.Warnings);
  EXPECT_EQ(a.result().Estrazione->Diagnosi, whole.Estrazione->Diagnosi);
  EXPECT_EQ(a.result().Codici.size(), whole.Codici.size());

  testutil::TempDir empty;
  Analysis none(AnalysisRequest{.Dir = empty.path()});
  EXPECT_FALSE(none.runUntil(Stage::CertificateAids));
  EXPECT_FALSE(none.runUntil(Stage::Read));
  EXPECT_FALSE(none.readError());
  EXPECT_EQ(none.result().Warnings, std::vector<std::string>{"Nessun documento trovato nella cartella"});
  Analysis missing(AnalysisRequest{.Dir = empty.path() + "/manca"});
  EXPECT_FALSE(missing.runUntil(Stage::Profile));
  EXPECT_TRUE(missing.readError());
}

// The ring only moves forward: each phase starts further on than the one before, the last one
// fills it, and nothing ever shows more than 100%. The reading of the folder, phase 1, fills its
// own share page by page and stops exactly where the second phase starts, so the ring neither
// jumps nor steps back when the classification begins.
TEST(PhasePercentTest, TheRingMovesForwardAndEndsFull) {
  for (int p = 2; p <= kTotalPhases; ++p) EXPECT_GT(phasePercent(p), phasePercent(p - 1)) << p;
  EXPECT_GE(phasePercent(1), 0);
  EXPECT_EQ(phasePercent(kTotalPhases), 100);
  EXPECT_EQ(phasePercent(kTotalPhases + 1), 100);

  const int docs = 3, pages = 4;
  int last = 0;
  for (int doc = 1; doc <= docs; ++doc)
    for (int page = 0; page <= pages; ++page) {
      const int now = readingPercent(doc, docs, page, pages);
      EXPECT_GE(now, last) << doc << "/" << page;
      last = now;
    }
  EXPECT_EQ(readingPercent(1, docs, 0, pages), 0);
  EXPECT_EQ(last, phasePercent(2));
}

}  // namespace
}  // namespace breluna::analysis
