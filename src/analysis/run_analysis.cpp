#include "analysis/run_analysis.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>

#include "analysis/duplicates.h"
#include "analysis/session_store.h"
#include "analysis/text_generation.h"
#include "common/cancel.h"
#include "common/log.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "engine/tagging/attachable.h"
#include "engine/pipeline/profile_passes.h"
#include "engine/sections/certificato_anamnesi.h"
#include "engine/tagging/metatag.h"
#include "parser/extract_text.h"
#include "parser/folder_scan.h"

namespace breluna::analysis {
namespace {

// The profile passes' times in the analysis trace: the total and the three slowest rows.
void logPassTimes(const std::vector<engine::PassTime>& trace) {
  std::vector<engine::PassTime> slowest = trace;
  std::chrono::microseconds total{};
  for (const auto& t : trace) total += t.elapsed;
  std::sort(slowest.begin(), slowest.end(), [](const auto& a, const auto& b) { return a.elapsed > b.elapsed; });
  std::string top;
  for (size_t i = 0; i < slowest.size() && i < 3; ++i)
    top += Sprintf("%s%s %.1fms", i ? ", " : "", slowest[i].name, slowest[i].elapsed.count() / 1000.0);
  log::Printf("[pipeline] passi del profilo: %d in %.1fms (i più lenti: %s)", trace.size(), total.count() / 1000.0, top);
}

// The working lists of one run, not returned.
struct Run {
  const Config& cfg;
  const ProgressFunc& progress;
  const AnalysisRequest& req;
  const hooks::Table& steps = hooks::Current();
  AnalysisResult result;
  // The analysis's «now», read once: the profile, the texts, the certificate aids and the fiscal
  // code's century all measure from it.
  Time start = result.AnalysisNow = Now();
  std::chrono::steady_clock::time_point clock0 = std::chrono::steady_clock::now();
  std::vector<parser::ParsedDocument> read;
  std::vector<engine::DocParsed> converted;  // one per kept document
  std::vector<engine::DocInput> cfInputs;
  std::vector<hooks::TestoReferto> testi;
  std::vector<std::string> codeStrings;  // the codes given to the questions
  std::vector<engine::DocParsed> docs;   // the analysis documents (phase 5 on)
  std::vector<engine::FilteredCond> filtered;  // of the built profile, also when not retained
  SessionRecord session;  // published whole when the run ends
  int withText = 0;
  int otherPatient = 0;

  int64_t elapsedMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - clock0).count();
  }
  void warn(std::string line) { result.Warnings.push_back(std::move(line)); }
  // The error that ends the run: its line closes the warnings, its kind is the result's StoppedBy.
  void stop(Error e, std::string line) {
    warn(std::move(line));
    result.StoppedBy = std::move(e);
  }
  // Whether the run's work was cancelled (common/cancel.h), which the last warning then says.
  bool cancelled() {
    if (!StopRequested()) return false;
    if (!result.StoppedBy || result.StoppedBy->kind != ErrorKind::Cancelled)
      stop(Error(ErrorKind::Cancelled, std::string(kAnalysisCancelled)), std::string(kAnalysisCancelled));
    return true;
  }

  void announce(int phase, const std::string& label, const std::string& detail) {
    int64_t ms = elapsedMs();
    log::Printf("[pipeline] fase %d/%d: %s %s (%dms)", phase, kTotalPhases, label, detail, ms);
    if (progress) progress(phase, kTotalPhases, label, phasePercent(phase), ms, detail);
  }

  bool readFolder();
  void classify();
  void checkPatient();
  void tag(std::vector<engine::ClinicalTag>& tags);
  std::optional<engine::ProfileOutcome> toProfile();
  void buildProfile(engine::ProfileOutcome out);
  void codes();
  void texts();
  void attachments();
  void questions();
  void validateAndScore();
};

std::string joinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The files the folder scan found repeated byte for byte, each group the file read first and
// its copies.
std::vector<std::vector<std::string>> byteCopyGroups(const std::vector<parser::ParsedDocument>& read) {
  std::vector<std::vector<std::string>> groups;
  for (const auto& d : read) {
    if (d.CopiaDi.empty()) continue;
    auto g = std::find_if(groups.begin(), groups.end(), [&](const auto& x) { return x[0] == d.CopiaDi; });
    if (g == groups.end()) groups.push_back({d.CopiaDi, d.NomeFile});
    else g->push_back(d.NomeFile);
  }
  return groups;
}

bool Run::readFolder() {
  parser::ProgressFn perDoc;
  // The document being read, for the pages its OCR reports: a long scan moves the ring page by
  // page instead of standing still until the document is done.
  int docDone = 0, docTotal = 0;
  std::string docName;
  std::optional<parser::ScopedOCRPageProgress> perPage;
  if (progress) {
    perDoc = [&, this](int done, int total, const std::string& name) {
      docDone = done, docTotal = total, docName = name;
      progress(1, kTotalPhases, "Lettura dei referti...", readingPercent(done, total, 0, 1), elapsedMs(),
               Sprintf("documento %d di %d · %s", done, total, name));
    };
    perPage.emplace([&, this](int page, int pages) {
      progress(1, kTotalPhases, "Lettura dei referti...", readingPercent(docDone, docTotal, page, pages), elapsedMs(),
               Sprintf("documento %d di %d · %s · pagina %d di %d", docDone, docTotal, docName, page, pages));
    });
  }
  auto got = parser::ParseDirectoryProgress(req.Dir, perDoc);
  perPage.reset();
  if (!got) {
    if (cancelled()) return false;
    stop(Error(ErrorKind::FolderUnreadable, got.error().message), "Errore lettura cartella: " + got.error().message);
    return false;
  }
  if (got->empty()) {
    stop(Error(ErrorKind::NoReadableReport, "Nessun documento trovato nella cartella"),
         "Nessun documento trovato nella cartella");
    return false;
  }
  read = std::move(*got);
  return true;
}

void Run::classify() {
  std::set<std::string> excluded(req.Esclusi.begin(), req.Esclusi.end());
  std::map<std::string, std::string> copyOf;  // later copy -> kept name
  std::vector<std::vector<std::string>> groups = byteCopyGroups(read);
  for (auto& group : detectDuplicateDocs(read)) {
    for (size_t k = 1; k < group.size(); ++k) copyOf[group[k]] = group[0];
    groups.push_back(std::move(group));
  }
  for (const auto& group : groups)
    warn(Sprintf("ATTENZIONE: documenti con contenuto identico: %s (mantenuto solo il primo, gli altri esclusi dal processing)",
                 text::Join(group, ", ")));
  std::vector<const parser::ParsedDocument*> kept;
  for (const auto& d : read) {
    DocumentoInfo info;
    info.DocID = session.registerDoc(joinPath(req.Dir, d.NomeFile));
    if (!d.Testo.empty()) session.setDocText(info.DocID, cleanedText(d.Testo));
    info.NomeFile = d.NomeFile;
    info.TipoReferto = d.TipoReferto;
    info.AuthorityWeight = steps.RefertoAuthority(d.TipoReferto);
    if (!IsZero(d.DataDocumento)) info.DataDocumento = FormatDMY(d.DataDocumento);
    info.Fonte = d.Fonte;
    info.DimensioneMB = d.DimensioneMB;
    info.Valido = d.Valido;
    info.Errore = d.Errore;
    info.TestoLen = static_cast<int>(d.Testo.size());
    info.FormatoFile = std::string(parser::FormatoName(d.Formato));
    info.DaConvertire = d.Formato == parser::FormatoFile::DOCX || d.Formato == parser::FormatoFile::RTF;
    info.HasCDA2 = d.CDA2.has_value();
    bool byPhysician = excluded.count(d.NomeFile) > 0;
    auto dup = copyOf.find(d.NomeFile);
    info.Escluso = byPhysician || dup != copyOf.end() || !d.CopiaDi.empty();
    if (!byPhysician && !d.CopiaDi.empty()) info.EsclusoMotivo = "copia identica di " + d.CopiaDi;
    else if (!byPhysician && dup != copyOf.end()) info.EsclusoMotivo = "duplicato di " + dup->second;
    result.InfoDocumenti.push_back(info);
    if (info.Escluso) continue;

    kept.push_back(&d);
    converted.push_back(parsedDocToDocParsed(d));
    if (!converted.back().CDA2Labs.empty()) result.CDA2LabsPerFile[d.NomeFile] = converted.back().CDA2Labs;
    cfInputs.push_back(cfInputOf(d));
    if (!d.Testo.empty()) {
      testi.push_back({d.NomeFile, d.Testo});
      ++withText;
    }
  }
  for (const auto* d : kept) {
    std::string text = d->Testo;
    if (text.empty()) text = appendCDA2Narrative("", d->CDA2);
    if (!text.empty()) result.Selezionati.push_back({d->NomeFile, d->TipoReferto, std::move(text), 0, 0});
  }
  warn(Sprintf("Trovati %d documenti (%d con testo)", read.size(), withText));
}

void Run::checkPatient() {
  result.CFCheck = steps.CheckCFCoerenza(cfInputs);
  if (!result.CFCheck.Coerente)
    warn("ATTENZIONE: CF non coerenti tra i documenti. Verificare che tutti i referti appartengano allo stesso paziente.");
  const auto& suspects = result.CFCheck.FileSospetti;
  if (suspects.empty()) return;
  auto before = converted.size();
  std::erase_if(converted, [&](const engine::DocParsed& d) {
    return std::find(suspects.begin(), suspects.end(), d.NomeFile) != suspects.end();
  });
  otherPatient = static_cast<int>(before - converted.size());
}

void Run::tag(std::vector<engine::ClinicalTag>& tags) {
  int skipped = 0;
  for (const auto& d : docs) {
    if (!engine::IsAllegabileDoc(d)) {
      ++skipped;
      for (auto& t : engine::EarlierCertificateSections(d)) tags.push_back(std::move(t));
      continue;
    }
    for (auto& t : engine::TagDocument(d)) tags.push_back(std::move(t));
    for (auto& t : steps.EnrichTagsFromDoc(d)) tags.push_back(std::move(t));
  }
  if (skipped > 0)
    warn(Sprintf("Saltati %d documenti non-referto (certificati output, ricevute, millewin, portale)", skipped));
  if (otherPatient > 0)
    warn(Sprintf("Esclusi dall'estrazione %d documenti con codice fiscale di un altro assistito: restano in cartella e vanno "
                 "verificati, ma non alimentano il profilo clinico",
                 otherPatient));
  std::map<std::string, int> byCategory;
  for (const auto& t : tags) ++byCategory[t.Categoria];
  warn(Sprintf("Meta-tag estratti: %d dati clinici da %d documenti (condizione=%d, lab=%d, terapia=%d, procedura=%d, sezione=%d)",
               tags.size(), docs.size(), byCategory["condizione"], byCategory["lab"], byCategory["terapia"],
               byCategory["procedura"], byCategory["sezione"]));
}

bool nothingStructured(const engine::ClinicalProfile& p) {
  return p.Condizioni.empty() && p.ValoriLab.empty() && p.Terapie.empty() && p.Procedure.empty() && p.Sezioni.empty();
}

// Phases 1 to 7, which every caller shares: the folder read, the copies and the physician's
// exclusions left out, the documents of another patient set aside, the scanned pages merged,
// the clinical reports tagged and the profile's pass list run. Nothing when the run stops
// before a profile (its last warning says why); the pass list's warnings are already the run's.
std::optional<engine::ProfileOutcome> Run::toProfile() {
  announce(1, "Lettura documenti dalla cartella...", req.Dir);
  if (!readFolder() || cancelled()) return std::nullopt;
  announce(2, "Classificazione documenti...", Sprintf("%d file trovati", read.size()));
  classify();
  announce(3, "Verifica coerenza codice fiscale...", "");
  checkPatient();
  announce(5, "Unione pagine scansionate...", "");
  docs = steps.MergeScannedPages(std::move(converted));
  if (cancelled()) return std::nullopt;
  announce(6, "Estrazione dati clinici (meta-tag)...", Sprintf("%d documenti con testo", withText));
  std::vector<engine::ClinicalTag> tags;
  tag(tags);
  announce(7, "Costruzione profilo clinico...", "");
  engine::ProfileOutcome out =
      engine::FinishProfile(engine::StartProfile(tags, start), {docs, result.CFCheck.CFPaziente, start});
  for (const auto& w : out.warnings) warn(w);
  logPassTimes(out.trace);
  return out;
}

void Run::buildProfile(engine::ProfileOutcome out) {
  engine::ClinicalProfile& p = out.profile;

  filtered = p.FilteredConds;
  if (nothingStructured(p)) {
    warn("Nessun dato clinico strutturato estratto — fallback su analisi AI completa");
    return;
  }
  auto profile = std::make_shared<engine::ClinicalProfile>(std::move(p));
  result.Profilo = profile;
  session.setProfile(profile, steps.FormatProfile(*profile));
  size_t points = 0;
  for (const auto& s : profile->LabSeries) points += s.Punti.size();
  warn(Sprintf("Profilo clinico: %d condizioni, %d valori lab (%d punti serie), %d terapie, %d procedure — tag aggregati per "
               "nome, duplicati cross-referto uniti",
               profile->Condizioni.size(), profile->ValoriLab.size(), points, profile->Terapie.size(),
               profile->Procedure.size()));
  std::vector<std::string> names;
  for (const auto& c : profile->Condizioni) names.push_back(c.Nome);
  session.setConditions(std::move(names), numericLabValues(profile->ValoriLab));
}

void Run::codes() {
  if (!result.Profilo || result.Profilo->CodiciICD9.empty()) return;
  result.Codici = result.Profilo->CodiciICD9;
  for (const auto& c : result.Codici) codeStrings.push_back(c.Codice);
  constexpr int kPortalMaxCodes = 5;
  if (result.Codici.size() <= kPortalMaxCodes)
    warn(Sprintf("Codici ICD-9 deterministici dal profilo: %d", result.Codici.size()));
  else
    warn(Sprintf("Codici ICD-9 dal profilo: %d suggeriti (il portale INPS ne accetta max %d — il medico sceglie quali includere)",
                 result.Codici.size(), kPortalMaxCodes));
}

void Run::texts() {
  result.Estrazione = ComposeCertificateTexts(result.Profilo.get(), cfg.ComposerV2, result.Warnings, steps.generateText);
  if (!req.CodiciICD9.empty()) codeStrings = req.CodiciICD9;
}

void Run::attachments() {
  std::set<std::string> supported;  // codes of conditions found in at least two documents
  if (result.Profilo)
    for (const auto& c : result.Profilo->Condizioni)
      if (c.Sorgenti.size() >= 2) supported.insert(c.CodiceICD9);
  std::vector<std::string> primary, forAttachment;
  for (const auto& c : result.Codici) {
    if (!c.Primario) continue;
    primary.push_back(c.Codice);
    if (!steps.IsPatologiaSperimentale(c.Codice) || supported.count(c.Codice)) forAttachment.push_back(c.Codice);
  }
  std::string supportedMap = "map[";
  for (const auto& code : supported) supportedMap += (supportedMap.size() > 4 ? " " : "") + code + ":true";
  supportedMap += "]";
  log::Printf("[ALLEGAZIONE] codiciICD9 primari: %v", primary);
  log::Printf("[ALLEGAZIONE] codiciSperOK: %s → codiciPerAllegazione: %v", supportedMap, forAttachment);
  static const std::vector<engine::ProfiloCondizione> kNone;
  hooks::AllegazioneResult a = steps.BuildAllegatiWithFiltered(
      docs, forAttachment, result.Profilo ? result.Profilo->Condizioni : kNone, filtered, start);
  result.Allegati = std::move(a.Allegati);
  result.Slot = std::move(a.Slot);
  result.DocMancanti = std::move(a.DocMancanti);
  result.AvvisiAllegati = std::move(a.AvvisiAllegati);
  result.PatologieSperimentali = std::move(a.PatologieSperimentali);
  result.Copertura = std::move(a.Copertura);
  result.CoperturaDocumenti = std::move(a.CoperturaDocumenti);
}

void Run::questions() {
  hooks::QuesitiInput in;
  in.Codici = codeStrings;
  in.Diagnosi = result.Estrazione->Diagnosi;
  in.Anamnesi = result.Estrazione->Anamnesi;
  in.Testi = testi;
  if (result.Profilo) {
    in.Condizioni = result.Profilo->Condizioni;
    in.ValoriLab = result.Profilo->ValoriLab;
  }
  in.InRSA = req.InRSA;
  in.Domicilio = req.Domicilio;
  result.Quesiti = steps.CheckQuesiti(in);
}

// A dd/mm/yyyy date; the zero time when empty or unreadable.
Time dateOfDMY(std::string_view s) {
  auto parts = text::Split(s, "/");
  if (parts.size() != 3) return Time{};
  auto d = text::ParseInt(parts[0]), m = text::ParseInt(parts[1]), y = text::ParseInt(parts[2]);
  if (!d || !m || !y) return Time{};
  return MakeDate(static_cast<int>(*y), static_cast<int>(*m), static_cast<int>(*d)).value_or(Time{});
}

hooks::ScoreInput buildScoreInput(const AnalysisResult& r, bool valutazioneSuAtti) {
  hooks::ScoreInput in;
  in.Now = r.AnalysisNow;
  for (const auto& d : r.InfoDocumenti)
    if (d.Valido && d.TestoLen > 0)
      in.Referti.push_back({.NomeFile = d.NomeFile, .Data = dateOfDMY(d.DataDocumento), .Fonte = d.Fonte, .Tipo = d.TipoReferto});
  in.Allegati = r.Allegati;
  in.Slot = r.Slot;
  in.DocMancanti = r.DocMancanti;
  in.Codici = r.Codici;
  in.Profilo = r.Profilo;
  in.Quesiti = r.Quesiti;
  in.LenAnamnesi = static_cast<int>(text::RuneCount(r.Estrazione->Anamnesi));
  in.LenDecorso = static_cast<int>(text::RuneCount(r.Estrazione->Decorso));
  in.LenDiagnosi = static_cast<int>(text::RuneCount(r.Estrazione->Diagnosi));
  in.PatologieSperimentali = r.PatologieSperimentali;
  in.ValutazioneSuAtti = valutazioneSuAtti;
  return in;
}

void Run::validateAndScore() {
  const EstrazioneResult& e = *result.Estrazione;
  hooks::CertificatoDraft draft{e.Anamnesi,     e.Decorso,          e.Diagnosi,         e.NeoplasiaInAtto,
                                e.Intrasportabilita, e.GravitaDM2007, e.CompetenzaANFFAS, e.FattoIllecitoTerzi,
                                result.Codici, result.Allegati,  start};
  result.Validazione = steps.ValidateCertificato(draft);
  result.Punteggio = steps.Score(buildScoreInput(result, req.ValutazioneSuAtti));
  if (result.Profilo) result.Stima = steps.BuildInvaliditaStima(*result.Profilo);
  steps.TrackHubEvent("analysis_completed",
                      Json{{"duration_ms", elapsedMs()},
                           {"n_docs", result.InfoDocumenti.size()},
                           {"n_cond", result.Profilo ? result.Profilo->Condizioni.size() : 0},
                           {"it_pct", result.Stima ? result.Stima->ITPct : -1.0},
                           {"cert_ok", !e.Diagnosi.empty()}});
}

}  // namespace

ProfileStage runToProfile(const AnalysisRequest& req) {
  static const ProgressFunc kSilent;
  Run r{Config{}, kSilent, req};
  ProfileStage stage;
  stage.outcome = r.toProfile();
  stage.warnings = std::move(r.result.Warnings);
  return stage;
}

int readingPercent(int doc, int docs, int page, int pages) {
  if (docs < 1 || doc < 1 || pages < 1) return 0;
  page = std::clamp(page, 0, pages);
  doc = std::min(doc, docs);
  const int64_t span = phasePercent(2);  // the reading ends where the second phase begins
  return static_cast<int>(span * ((doc - 1) * int64_t{pages} + page) / (int64_t{docs} * pages));
}

int phasePercent(int p) {
  if (p <= 5) return 4 * p;
  if (p <= 8) return 7 * p - 15;
  if (p == 9) return 42;
  return std::min(7 * p + 17, 100);
}

AnalysisResult runAnalysis(const Config& cfg, const ProgressFunc& progress, const AnalysisRequest& req) {
  Run r{cfg, progress, req};
  std::optional<engine::ProfileOutcome> profiled = r.toProfile();
  if (!profiled) return std::move(r.result);
  r.buildProfile(std::move(*profiled));
  r.announce(8, "Determinazione codici ICD-9...", "");
  r.codes();
  r.announce(9, "Generazione testi dal profilo clinico", "");
  r.texts();
  r.announce(10, "Allegazione documenti...", "");
  r.attachments();
  r.announce(11, "Generazione quesiti Q1-Q6...", "");
  r.questions();
  r.announce(12, "Validazione e scoring...", "");
  r.validateAndScore();
  if (!publishSession(std::move(r.session), CurrentStopToken())) r.cancelled();
  return std::move(r.result);
}

}  // namespace breluna::analysis
