#include "analysis/run_analysis.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>

#include "analysis/duplicates.h"
#include "analysis/doc_ids.h"
#include "analysis/text_generation.h"
#include "common/cancel.h"
#include "common/log.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "engine/tagging/attachable.h"
#include "engine/pipeline/profile_passes.h"
#include "engine/sections/certificato_anamnesi.h"
#include "engine/tagging/metatag.h"
#include "parser/clinical_date.h"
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

}  // namespace

// The working lists of one run.
struct Analysis::Run {
  const AnalysisRequest req;
  const Config cfg;
  const ProgressFunc progress;
  const Steps steps;
  AnalysisResult result;
  // The analysis's «now», read once: the profile, the texts, the certificate aids and the fiscal
  // code's century all measure from it.
  Time start = result.AnalysisNow = steps.Clock();
  std::chrono::steady_clock::time_point clock0 = std::chrono::steady_clock::now();
  std::vector<parser::ParsedDocument> read;
  std::optional<Error> readError;
  std::vector<engine::DocParsed> converted;  // one per kept document
  std::vector<DocInput> cfInputs;
  std::vector<std::string> codeStrings;  // the codes given to the questions
  std::vector<engine::DocParsed> docs;   // the analysis documents (phase 5 on)
  std::vector<engine::ClinicalTag> tags;
  std::shared_ptr<engine::ClinicalProfile> built;  // also when not retained
  std::vector<std::string> passWarnings;
  std::vector<engine::PassTime> passTrace;
  std::vector<engine::FilteredCond> filtered;  // of the built profile, also when not retained
  size_t textWarningsFrom = 0, textWarningsTo = 0;
  DocRegistry ids;
  std::optional<Stage> done;  // the last stage run
  bool stopped = false;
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

  bool runStage(Stage stage);
  bool readFolder();
  void classify();
  void checkPatient();
  void tag();
  void profile();
  void retainProfile();
  void codes();
  void texts();
  void attachments();
  void questions();
  void validateAndScore();
};

namespace {

std::string joinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The files the folder scan found repeated byte for byte, each group the place in the folder of
// the file read first and the indices of its copies.
std::vector<std::pair<std::string, std::vector<size_t>>> byteCopyGroups(const std::vector<parser::ParsedDocument>& read) {
  std::vector<std::pair<std::string, std::vector<size_t>>> groups;
  for (size_t at = 0; at < read.size(); ++at) {
    const auto& d = read[at];
    if (d.CopiaDi.empty()) continue;
    auto g = std::find_if(groups.begin(), groups.end(), [&](const auto& x) { return x.first == d.CopiaDi; });
    if (g == groups.end()) groups.push_back({d.CopiaDi, {at}});
    else g->second.push_back(at);
  }
  return groups;
}

}  // namespace

bool Analysis::Run::readFolder() {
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
  auto got = parser::ParseDirectoryProgress(req.Dir, perDoc, start, parser::ListDirectory, {}, steps.Tools);
  perPage.reset();
  if (!got) {
    if (cancelled()) return false;
    readError = got.error();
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

namespace {

// The text of one report the tagging reads. Tagging costs far more per byte than reading, so a
// report the reader took whole (up to its own cap) is tagged in its first part only, and says
// so: no clinical letter comes near this, a hostile one would hold the analysis for minutes.
constexpr size_t kMaxTaggedTextBytes = 1u << 20;  // 1 MiB

// Cuts the text to the tagging cap, at the last line break before it when there is one, never
// inside a character; tells the cut on the document.
void capTaggedText(parser::ParsedDocument& d) {
  if (d.Testo.size() <= kMaxTaggedTextBytes) return;
  const size_t whole = d.Testo.size();
  size_t cut = d.Testo.rfind('\n', kMaxTaggedTextBytes);
  if (cut == std::string::npos || cut < kMaxTaggedTextBytes / 2) {
    cut = kMaxTaggedTextBytes;
    while (cut > 0 && (static_cast<unsigned char>(d.Testo[cut]) & 0xC0) == 0x80) --cut;
  }
  d.Testo.resize(cut);
  std::string note = Sprintf("analizzato il primo MB di %d MB di testo", (whole + (1u << 20) - 1) >> 20);
  d.LetturaParziale = d.LetturaParziale.empty() ? note : d.LetturaParziale + "; " + note;
}

}  // namespace

namespace {

// A report dated by the patient's birth day, which another report of the folder writes with its
// label or in a fiscal code, is dated again with that day passed over (a diary or a form headed by
// the name and a bare birth date), or left undated: no report records the day its patient was born.
void redateBirthDays(std::vector<parser::ParsedDocument>& read, Time now) {
  std::vector<Time> births;
  auto known = [&](Time b) { return std::find(births.begin(), births.end(), b) != births.end(); };
  for (const auto& d : read) {
    for (Time b : parser::WrittenBirthDays(d.Testo, now))
      if (!known(b)) births.push_back(b);
    if (d.CDA2 && !IsZero(d.CDA2->PatientBirthTime))
      if (Time b = std::chrono::floor<std::chrono::days>(d.CDA2->PatientBirthTime); !known(b)) births.push_back(b);
  }
  for (auto& d : read) {
    if (IsZero(d.DataDocumento) || d.CDA2 || !known(std::chrono::floor<std::chrono::days>(d.DataDocumento))) continue;
    d.DataDocumento = parser::extractClinicalDate(d.Testo, now, births);
    if (IsZero(d.DataDocumento)) d.DataInaffidabile = true;
  }
}

}  // namespace

void Analysis::Run::classify() {
  for (auto& d : read) capTaggedText(d);
  redateBirthDays(read, start);
  std::set<std::string> excluded(req.Esclusi.begin(), req.Esclusi.end());
  // A near-duplicate is paired by its place in the reading, and the report it repeats is cited
  // by its name, or by its place in the folder when another report shares that name: two
  // different «lettera.pdf» of two subfolders are two reports, and only the copy is left out.
  std::map<std::string, int> readByName;
  for (const auto& d : read) ++readByName[d.NomeFile];
  auto citedAs = [&](const parser::ParsedDocument& d) {
    return readByName[d.NomeFile] > 1 && !d.Percorso.empty() ? d.Percorso : d.NomeFile;
  };
  // A byte copy names its original by its place in the folder, cited as the near-duplicates are.
  std::map<std::string, std::string> originalCited;
  for (const auto& d : read) originalCited[d.Percorso.empty() ? d.NomeFile : d.Percorso] = citedAs(d);
  auto citedPlace = [&](const std::string& place) {
    auto o = originalCited.find(place);
    return o != originalCited.end() ? o->second : place;
  };
  std::vector<std::vector<std::string>> groups;
  for (const auto& [original, copies] : byteCopyGroups(read)) {
    groups.push_back({citedPlace(original)});
    for (size_t c : copies) groups.back().push_back(citedAs(read[c]));
  }
  std::map<size_t, size_t> copyOf;  // later copy -> kept, indices into read
  for (auto [first, copy] : detectDuplicateDocs(read)) {
    copyOf[copy] = first;
    groups.push_back({citedAs(read[first]), citedAs(read[copy])});
  }
  for (const auto& group : groups)
    warn(Sprintf("ATTENZIONE: documenti con contenuto identico: %s (mantenuto solo il primo, gli altri esclusi dal processing)",
                 text::Join(group, ", ")));
  std::vector<const parser::ParsedDocument*> kept;
  std::vector<size_t> keptInfo;  // the index of each kept report's DocumentoInfo
  for (size_t at = 0; at < read.size(); ++at) {
    const parser::ParsedDocument& d = read[at];
    DocumentoInfo info;
    info.Percorso = d.Percorso.empty() ? d.NomeFile : d.Percorso;
    info.DocID = ids.registerDoc(joinPath(req.Dir, info.Percorso));
    info.NomeFile = d.NomeFile;
    info.TipoReferto = d.TipoReferto;
    info.AuthorityWeight = steps.RefertoAuthority(d.TipoReferto);
    if (!IsZero(d.DataDocumento)) info.DataDocumento = FormatDMY(d.DataDocumento);
    info.Fonte = d.Fonte;
    info.DimensioneMB = d.DimensioneMB;
    info.Valido = d.Valido;
    info.Errore = d.Errore;
    info.LetturaParziale = d.LetturaParziale;
    info.TestoLen = static_cast<int>(d.Testo.size());
    info.FormatoFile = std::string(parser::FormatoName(d.Formato));
    info.DaConvertire = d.Formato == parser::FormatoFile::DOCX || d.Formato == parser::FormatoFile::RTF;
    info.HasCDA2 = d.CDA2.has_value();
    bool byPhysician = excluded.count(info.Percorso) > 0;
    auto dup = copyOf.find(at);
    info.Escluso = byPhysician || dup != copyOf.end() || !d.CopiaDi.empty();
    if (!byPhysician && !d.CopiaDi.empty()) info.EsclusoMotivo = "copia identica di " + citedPlace(d.CopiaDi);
    else if (!byPhysician && dup != copyOf.end()) info.EsclusoMotivo = "duplicato di " + citedAs(read[dup->second]);
    info.Citato = info.NomeFile;
    result.InfoDocumenti.push_back(info);
    if (info.Escluso) continue;
    kept.push_back(&d);
    keptInfo.push_back(result.InfoDocumenti.size() - 1);
  }
  // The engine knows a report by the name its findings cite: two kept reports of one name (in two
  // subfolders) are cited by their places in the folder instead, so that neither's findings are
  // taken for the other's.
  std::map<std::string, int> sameName;
  for (const auto* d : kept) ++sameName[d->NomeFile];
  std::vector<std::string> cited;
  for (size_t k = 0; k < kept.size(); ++k) {
    DocumentoInfo& info = result.InfoDocumenti[keptInfo[k]];
    if (sameName[info.NomeFile] > 1) info.Citato = info.Percorso;
    cited.push_back(info.Citato);
  }
  for (size_t k = 0; k < kept.size(); ++k) {
    const parser::ParsedDocument& d = *kept[k];
    const std::string& name = cited[k];
    converted.push_back(parsedDocToDocParsed(d));
    converted.back().NomeFile = name;
    if (!converted.back().CDA2Labs.empty()) result.CDA2LabsPerFile[name] = converted.back().CDA2Labs;
    cfInputs.push_back(cfInputOf(d));
    cfInputs.back().NomeFile = name;
    if (!d.Testo.empty()) ++withText;
  }
  for (size_t k = 0; k < kept.size(); ++k) {
    const parser::ParsedDocument* d = kept[k];
    std::string text = d->Testo;
    if (text.empty()) text = appendCDA2Narrative("", d->CDA2);
    if (!text.empty()) result.Selezionati.push_back({cited[k], d->TipoReferto, std::move(text), 0, 0});
  }
  warn(Sprintf("Trovati %d documenti (%d con testo)", read.size(), withText));
  // A report left out by its name or its format alone is said among the warnings too, not only in
  // the list.
  for (const auto& d : read)
    if (d.Errore == parser::kNonLettoCertificato || (!d.Errore.empty() && d.Errore == parser::formatoNonLetto(d.NomeFile)))
      warn("ATTENZIONE: " + (d.Percorso.empty() ? d.NomeFile : d.Percorso) + " " + d.Errore);
  for (size_t k = 0; k < kept.size(); ++k)
    if (kept[k]->Valido && !kept[k]->LetturaParziale.empty())
      warn(Sprintf("ATTENZIONE: %s letto solo in parte (%s): le pagine non lette non entrano nel quadro clinico e "
                   "vanno viste sull'originale",
                   cited[k], kept[k]->LetturaParziale));
}

void Analysis::Run::checkPatient() {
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

void Analysis::Run::tag() {
  std::vector<std::string> skipped;  // «file (why)», one for each document left out as no report
  // The analysis's time budget, counted from its start, holds after the reading too: the
  // documents the budget leaves untagged are told unread rather than silently missing.
  const auto deadline = clock0 + parser::scanTimeBudget();
  std::set<std::string> late;
  for (const auto& d : docs) {
    if (StopRequested()) return;
    if (std::chrono::steady_clock::now() >= deadline) {
      late.insert(d.NomeFile);
      continue;
    }
    if (std::string why = engine::MotivoNonReferto(d); !why.empty()) {
      skipped.push_back(d.NomeFile + " (" + why + ")");
      for (auto& t : engine::EarlierCertificateSections(d)) tags.push_back(std::move(t));
      continue;
    }
    for (auto& t : tagDocument(d, steps)) tags.push_back(std::move(t));
  }
  if (!late.empty()) {
    for (auto& info : result.InfoDocumenti)
      if (late.contains(info.Citato.empty() ? info.NomeFile : info.Citato) && !info.Escluso) {
        info.Valido = false;
        info.Errore = "non analizzato: tempo esaurito";
      }
    warn(Sprintf("ATTENZIONE: tempo di analisi esaurito: %d documenti letti ma non analizzati, il quadro clinico è "
                 "incompleto",
                 late.size()));
  }
  // The physician is told each file and why, and what to do when one is a report after all: the
  // name alone leaves a file out, so renaming it is the way back in.
  if (!skipped.empty())
    warn(Sprintf("%s, il cui testo non entra nel quadro clinico: %s. Se uno di essi è invece un referto, lo si rinomini senza le "
                 "parole che lo escludono (certificato_, ricevuta_, attestato_, portale, appunti, mille) e si ripeta "
                 "l'analisi",
                 skipped.size() == 1 ? std::string("Non letto come referto 1 documento")
                                     : Sprintf("Non letti come referti %d documenti", skipped.size()),
                 text::Join(skipped, "; ")));
  if (otherPatient > 0)
    warn(Sprintf("%s con il codice fiscale di un altro assistito: %s. Ciascuno resta in cartella ma non alimenta "
                 "il profilo clinico: se non è del paziente, lo si tolga dalla cartella; se lo è, si controlli il "
                 "codice fiscale scritto nel documento",
                 otherPatient == 1 ? std::string("Escluso dall'estrazione 1 documento")
                                   : Sprintf("Esclusi dall'estrazione %d documenti", otherPatient),
                 text::Join(result.CFCheck.FileSospetti, ", ")));
  std::map<std::string, int> byCategory;
  for (const auto& t : tags) ++byCategory[t.Categoria];
  warn(Sprintf("Meta-tag estratti: %d dati clinici da %d documenti (condizione=%d, lab=%d, terapia=%d, procedura=%d, sezione=%d)",
               tags.size(), docs.size(), byCategory["condizione"], byCategory["lab"], byCategory["terapia"],
               byCategory["procedura"], byCategory["sezione"]));
}

namespace {
bool nothingStructured(const engine::ClinicalProfile& p) {
  return p.Condizioni.empty() && p.ValoriLab.empty() && p.Terapie.empty() && p.Procedure.empty() && p.Sezioni.empty();
}

}  // namespace

void Analysis::Run::profile() {
  engine::ProfileOutcome out =
      engine::FinishProfile(engine::StartProfile(tags, start), {docs, result.CFCheck.CFPaziente, start, steps.ReplacedPasses});
  for (const auto& w : out.warnings) warn(w);
  logPassTimes(out.trace);
  built = std::make_shared<engine::ClinicalProfile>(std::move(out.profile));
  passWarnings = std::move(out.warnings);
  passTrace = std::move(out.trace);
}

// Each stage announces its phases and runs them; false when the run stops there (its last
// warning says why).
bool Analysis::Run::runStage(Stage stage) {
  switch (stage) {
    case Stage::Read:
      announce(1, "Lettura documenti dalla cartella...", req.Dir);
      return readFolder() && !cancelled();
    case Stage::Select:
      announce(2, "Classificazione documenti...", Sprintf("%d file trovati", read.size()));
      classify();
      announce(3, "Verifica coerenza codice fiscale...", "");
      checkPatient();
      announce(5, "Unione pagine scansionate...", "");
      docs = steps.MergeScannedPages(std::move(converted));
      return !cancelled();
    case Stage::Tag:
      announce(6, "Estrazione dati clinici (meta-tag)...", Sprintf("%d documenti con testo", withText));
      tag();
      return !cancelled();
    case Stage::Profile:
      announce(7, "Costruzione profilo clinico...", "");
      profile();
      return !cancelled();
    case Stage::Texts:
      retainProfile();
      announce(8, "Determinazione codici ICD-9...", "");
      codes();
      if (cancelled()) return false;
      announce(9, "Generazione testi dal profilo clinico", "");
      texts();
      return !cancelled();
    case Stage::CertificateAids:
      announce(10, "Allegazione documenti...", "");
      attachments();
      if (cancelled()) return false;
      announce(11, "Generazione quesiti Q1-Q6...", "");
      questions();
      if (cancelled()) return false;
      announce(12, "Validazione e scoring...", "");
      validateAndScore();
      return !cancelled();
  }
  return false;
}

void Analysis::Run::retainProfile() {
  filtered = built->FilteredConds;
  if (nothingStructured(*built)) {
    warn("Nessun dato clinico strutturato estratto — nessun profilo clinico: codici e testi del certificato restano vuoti");
    return;
  }
  const auto& profile = built;
  result.Profilo = profile;
  size_t points = 0;
  for (const auto& s : profile->LabSeries) points += s.Punti.size();
  warn(Sprintf("Profilo clinico: %d condizioni, %d valori lab (%d punti serie), %d terapie, %d procedure — tag aggregati per "
               "nome, duplicati cross-referto uniti",
               profile->Condizioni.size(), profile->ValoriLab.size(), points, profile->Terapie.size(),
               profile->Procedure.size()));
}

void Analysis::Run::codes() {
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

void Analysis::Run::texts() {
  textWarningsFrom = result.Warnings.size();
  result.Estrazione = ComposeCertificateTexts(result.Profilo.get(), cfg.ComposerV2, result.Warnings, steps.generateText);
  textWarningsTo = result.Warnings.size();
  if (!req.CodiciICD9.empty()) codeStrings = req.CodiciICD9;
}

void Analysis::Run::attachments() {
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
  // A file the program could not read (a format it does not read, a name it leaves out, a
  // reading that failed) is proposed as no attachment: nothing says what it holds. It stays in the
  // document list with its reason.
  std::set<std::string> unread;
  for (const auto& info : result.InfoDocumenti)
    if (!info.Valido) unread.insert(info.Citato);
  std::vector<engine::RefertoAnnotato> readReports;
  for (const auto& r : built->Referti)
    if (!unread.contains(r.NomeFile)) readReports.push_back(r);
  AllegazioneResult a = steps.BuildAllegatiWithFiltered(readReports, forAttachment, built->Referti,
                                                        result.Profilo ? result.Profilo->Condizioni : kNone, filtered, start);
  result.Allegati = std::move(a.Allegati);
  result.Slot = std::move(a.Slot);
  result.DocMancanti = std::move(a.DocMancanti);
  result.AvvisiAllegati = std::move(a.AvvisiAllegati);
  result.PatologieSperimentali = std::move(a.PatologieSperimentali);
  result.Copertura = std::move(a.Copertura);
  result.CoperturaDocumenti = std::move(a.CoperturaDocumenti);
}

void Analysis::Run::questions() {
  QuesitiInput in;
  in.Codici = codeStrings;
  in.Diagnosi = result.Estrazione->Diagnosi;
  in.Anamnesi = result.Estrazione->Anamnesi;
  // The record of the reports, also when the profile held too little to be kept.
  if (built) in.Referti = built->Referti;
  if (result.Profilo) {
    in.Condizioni = result.Profilo->Condizioni;
    in.ValoriLab = result.Profilo->ValoriLab;
    in.Terapie = result.Profilo->Terapie;
    in.Autonomia = engine::ExtractFunctionalStatus(*result.Profilo);
  }
  in.InRSA = req.InRSA;
  in.Domicilio = req.Domicilio;
  result.Quesiti = steps.CheckQuesiti(in);
}

namespace {

// A dd/mm/yyyy date; the zero time when empty or unreadable.
Time dateOfDMY(std::string_view s) {
  auto parts = text::Split(s, "/");
  if (parts.size() != 3) return Time{};
  auto d = text::ParseInt(parts[0]), m = text::ParseInt(parts[1]), y = text::ParseInt(parts[2]);
  if (!d || !m || !y) return Time{};
  return MakeDate(static_cast<int>(*y), static_cast<int>(*m), static_cast<int>(*d)).value_or(Time{});
}

ScoreInput buildScoreInput(const AnalysisResult& r, bool valutazioneSuAtti) {
  ScoreInput in;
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

}  // namespace

void Analysis::Run::validateAndScore() {
  const EstrazioneResult& e = *result.Estrazione;
  CertificatoDraft draft{e.Anamnesi,     e.Decorso,          e.Diagnosi,         e.NeoplasiaInAtto,
                                e.Intrasportabilita, e.GravitaDM2007, e.CompetenzaANFFAS, e.FattoIllecitoTerzi,
                                result.Codici, result.Allegati,  start};
  result.Validazione = steps.ValidateCertificato(draft);
  result.Punteggio = steps.Score(buildScoreInput(result, req.ValutazioneSuAtti));
  if (result.Profilo) result.Stima = steps.BuildInvaliditaStima(*result.Profilo);
}

Analysis::Analysis(AnalysisRequest req, Config cfg, ProgressFunc progress, const Steps& steps)
    : run_(new Run{std::move(req), cfg, std::move(progress), steps}) {}

Analysis::~Analysis() = default;

bool Analysis::runUntil(Stage last) {
  for (auto stage = run_->done ? static_cast<int>(*run_->done) + 1 : 0; stage <= static_cast<int>(last); ++stage) {
    if (run_->stopped) return false;
    if (!run_->runStage(static_cast<Stage>(stage))) {
      run_->stopped = true;
      return false;
    }
    run_->done = static_cast<Stage>(stage);
  }
  return !run_->stopped;
}

const AnalysisResult& Analysis::result() const { return run_->result; }
AnalysisResult Analysis::take() { return std::move(run_->result); }
const std::vector<parser::ParsedDocument>& Analysis::readDocuments() const { return run_->read; }
const std::optional<Error>& Analysis::readError() const { return run_->readError; }
const std::vector<engine::DocParsed>& Analysis::documents() const { return run_->docs; }
const std::vector<engine::ClinicalTag>& Analysis::tags() const { return run_->tags; }
const std::shared_ptr<engine::ClinicalProfile>& Analysis::profile() const { return run_->built; }
const std::vector<std::string>& Analysis::passWarnings() const { return run_->passWarnings; }
const std::vector<engine::PassTime>& Analysis::passTrace() const { return run_->passTrace; }
std::vector<std::string> Analysis::textWarnings() const {
  const auto& w = run_->result.Warnings;
  if (run_->textWarningsTo > w.size()) return {};
  return {w.begin() + static_cast<std::ptrdiff_t>(run_->textWarningsFrom),
          w.begin() + static_cast<std::ptrdiff_t>(run_->textWarningsTo)};
}

namespace {

std::vector<engine::ClinicalTag> tagWhole(const engine::DocParsed& doc, const Steps& steps) {
  std::vector<engine::ClinicalTag> tags = engine::TagDocument(doc);
  for (auto& t : steps.EnrichTagsFromDoc(doc)) tags.push_back(std::move(t));
  return tags;
}

}  // namespace

std::vector<engine::ClinicalTag> tagDocument(const engine::DocParsed& doc, const Steps& steps) {
  // A report of several visits in turn (a first visit and its checks) is read visit by visit, each
  // under the report's heading and dated by its own day: the first visit's score or stage is of
  // its day, and the newest visit's is the current one.
  const std::vector<parser::DatedVisit> visits = parser::DatedVisits(doc.Testo, Time{});
  const bool datedByVisits =
      !visits.empty() && std::any_of(visits.begin(), visits.end(), [&](const parser::DatedVisit& v) {
        return v.date == doc.DataDocumento;
      });
  if (!datedByVisits) return tagWhole(doc, steps);
  const std::string_view text = doc.Testo;
  const std::string_view heading = text.substr(0, visits.front().from);
  // The reader has put the newest visit first (parser::NewestVisitFirst), so the visits are tagged
  // as written: where a condition's words, stage or score are taken from its first mention, they
  // are today's.
  std::vector<engine::ClinicalTag> tags;
  for (size_t i = 0; i < visits.size(); ++i) {
    const size_t from = visits[i].from;
    const size_t to = i + 1 < visits.size() ? visits[i + 1].from : text.size();
    engine::DocParsed part = doc;
    part.Testo = std::string(heading) + std::string(text.substr(from, to - from));
    part.DataDocumento = visits[i].date;
    part.HeaderEnd = std::min(doc.HeaderEnd, static_cast<int>(heading.size()));
    part.FooterStart = doc.FooterStart > static_cast<int>(from) && static_cast<size_t>(doc.FooterStart) < to
                           ? static_cast<int>(heading.size() + (static_cast<size_t>(doc.FooterStart) - from))
                           : 0;
    // The structured parts of a report are of the report, read once.
    if (i > 0) {
      part.CDA2Labs.clear();
      part.CDA2Drugs.clear();
      part.CDA2Diagnoses.clear();
      part.CDA2Exemptions.clear();
      part.OrderNotes.clear();
    }
    for (auto& t : tagWhole(part, steps)) tags.push_back(std::move(t));
  }
  return tags;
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

AnalysisResult runAnalysis(const Config& cfg, const ProgressFunc& progress, const AnalysisRequest& req,
                           const Steps& steps) {
  Analysis a(req, cfg, progress, steps);
  a.runUntil(Stage::CertificateAids);
  return a.take();
}

}  // namespace breluna::analysis
