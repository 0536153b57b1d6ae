// The analysis driver: one patient's folder of reports becomes everything the system derives
// from it — the documents with their states, the fiscal-code check, the clinical profile, the
// certificate texts and question flags, the ranked ICD-9-CM codes, the attachments, the
// questions, the validation, the documentation score, the invalidity estimate and the Italian
// warning lines, in the order they arise.
//
//   AnalysisResult r = runAnalysis(Config{}, nullptr, AnalysisRequest{.Dir = dir, .Esclusi = names});
//
// Every caller goes the same road, the `Analysis` below, and stops after the stage it needs:
//
//   Analysis a(AnalysisRequest{.Dir = dir});
//   if (a.runUntil(Stage::Profile)) use(*a.profile());
//
// The run goes through twelve numbered phases (phase 4 is never announced); each phase start is
// logged as "[pipeline] fase %d/%d: %s %s (%dms)" and, with a callback, reported with its
// percentage. It runs on the caller's thread, never fails (problems become warning lines or
// empty parts of the result) and keeps nothing a later call reads. Cancelled
// (common/cancel.h), it stops between documents and phases; once its time budget (the reading's,
// counted from the start) is spent, the documents not yet tagged are told unread.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/conversion.h"
#include "analysis/estrazione.h"
#include "analysis/steps.h"
#include "common/error.h"
#include "engine/model/profilo_clinico.h"
#include "engine/pipeline/profile_passes.h"
#include "parser/document.h"

namespace breluna::analysis {

// The analysis configuration. The system offers no ICD-9-CM database to the analysis, so the
// steps that would need one are not part of it.
struct Config {
  bool ComposerV2 = true;  // template composer with per-section fallback; false: rule-based only
};

struct AnalysisRequest {
  std::string Dir;
  std::vector<std::string> CodiciICD9;  // when given, they replace the profile's codes for the questions
  bool InRSA = false;
  std::string Domicilio;
  bool ValutazioneSuAtti = false;
  // The files the physician left out, each by its place in the folder ("referto.pdf",
  // "2024/referto.pdf"), compared exactly.
  std::vector<std::string> Esclusi;
};

// (phase, total phases = 12, label, percent 0-100, elapsed milliseconds, detail)
using ProgressFunc =
    std::function<void(int phase, int total, const std::string& label, int percent, int64_t elapsedMs, const std::string& detail)>;

struct AnalysisResult {
  std::vector<DocumentoInfo> InfoDocumenti;  // every file read, in reader order
  CFCoerenzaResult CFCheck;
  std::shared_ptr<engine::ClinicalProfile> Profilo;  // null when nothing structured was extracted
  std::vector<Allegato> Allegati;
  std::vector<SlotAssegnato> Slot;
  std::vector<std::string> DocMancanti;
  std::vector<std::string> AvvisiAllegati;
  std::vector<PatologiaSperimentale> PatologieSperimentali;
  std::vector<CoperturaPat> Copertura;
  std::vector<DocCoverageInfo> CoperturaDocumenti;
  std::optional<EstrazioneResult> Estrazione;  // absent when the run stops before phase 9
  std::vector<engine::CodiceICD9> Codici;      // the profile's ranked codes
  std::vector<Quesito> Quesiti;
  std::optional<ValidationResult> Validazione;  // absent when the run stops before phase 12
  std::optional<ScoreResult> Punteggio;         // absent when the run stops before phase 12
  std::optional<InvaliditaStimaResult> Stima;   // absent without a retained profile
  std::vector<std::string> Warnings;
  std::vector<DocumentoSelezionato> Selezionati;  // kept documents that carry text
  std::map<std::string, std::vector<engine::CDA2Lab>> CDA2LabsPerFile;
  Time AnalysisNow{};  // the clock read once at the start; every date rule of the run measures from it
  // Why the run ended early, when it did: the kind (FolderUnreadable, NoReadableReport for a
  // folder without files, Cancelled) and the reason; its line is the last of Warnings.
  std::optional<Error> StoppedBy;
};

inline constexpr int kTotalPhases = 12;

// The reason of an analysis whose work was cancelled (common/cancel.h): the run stops after the
// reading or the phase it is in, and this is its last warning.
inline constexpr std::string_view kAnalysisCancelled = "Analisi annullata: i referti da analizzare sono cambiati";

// The stages of an analysis, in the order they run, each with the phases it announces: the
// folder read (1); the selection of the documents — copies and the physician's exclusions left
// out, the documents of another patient set aside, the scanned pages merged (2, 3, 5); their
// tagging (6); the profile's pass list (7); the texts — the profile retained when it holds
// anything structured, its ranked codes, the certificate texts (8, 9); the certificate aids —
// attachments, questions, validation, documentation score and invalidity estimate (10 to 12).
enum class Stage { Read, Select, Tag, Profile, Texts, CertificateAids };

// One analysis of one folder. runUntil runs the stages not run yet up to the one asked for; the
// results of every stage run stay readable. A run that stops (an unreadable or empty folder, a
// cancelled work) says why in its last warning and runs no further stage.
class Analysis {
 public:
  explicit Analysis(AnalysisRequest req, Config cfg = {}, ProgressFunc progress = nullptr,
                    const Steps& steps = RealSteps());
  ~Analysis();
  Analysis(const Analysis&) = delete;
  Analysis& operator=(const Analysis&) = delete;

  // Whether every stage up to `last` has run.
  bool runUntil(Stage last);

  // The result as far as the run went (phases 1 to 7 fill the documents, the fiscal-code check
  // and the selected texts; the later stages the rest). take() hands it over.
  const AnalysisResult& result() const;
  AnalysisResult take();
  // The reader's documents, every file of the folder (Read).
  const std::vector<parser::ParsedDocument>& readDocuments() const;
  // Why the folder could not be read, when it could not (Read).
  const std::optional<Error>& readError() const;
  // The documents the engine analyses: kept, of this patient, scanned pages merged (Select).
  const std::vector<engine::DocParsed>& documents() const;
  // The tags of those documents (Tag).
  const std::vector<engine::ClinicalTag>& tags() const;
  // The profile the pass list built, also when it is not retained; null before Profile. No later
  // stage changes it.
  const std::shared_ptr<engine::ClinicalProfile>& profile() const;
  // The pass list's own warnings and times (Profile).
  const std::vector<std::string>& passWarnings() const;
  const std::vector<engine::PassTime>& passTrace() const;
  // The warning lines the certificate texts added (Texts).
  std::vector<std::string> textWarnings() const;

 private:
  struct Run;
  std::unique_ptr<Run> run_;
};

// The tags of one clinical report: the tagger's, then those of the reader that fits its type.
std::vector<engine::ClinicalTag> tagDocument(const engine::DocParsed& doc, const Steps& steps = RealSteps());

// A whole analysis, every stage.
AnalysisResult runAnalysis(const Config& cfg, const ProgressFunc& progress, const AnalysisRequest& req,
                           const Steps& steps = RealSteps());

// The percentage announced with a phase: 4p up to 5, 7p-15 for 6-8, 42 for 9, 7p+17 from 10
// on, capped at 100.
int phasePercent(int phase);
// The reading's percentage with document `doc` of `docs` at page `page` of `pages` (0 when the
// document starts): the reading's share of the ring, from 0 to where the second phase begins,
// split evenly between the documents and each document's share between its pages.
int readingPercent(int doc, int docs, int page, int pages);

}  // namespace breluna::analysis
