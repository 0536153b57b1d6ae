// The analysis driver: one patient's folder of reports becomes everything the system derives
// from it — the documents with their states, the fiscal-code check, the clinical profile, the
// certificate texts and question flags, the ranked ICD-9-CM codes, the attachments, the
// questions, the validation, the documentation score, the invalidity estimate and the Italian
// warning lines, in the order they arise.
//
//   AnalysisResult r = runAnalysis(Config{}, nullptr, AnalysisRequest{.Dir = dir, .Esclusi = names});
//
// The run goes through twelve numbered phases (phase 4 is never announced); each phase start is
// logged as "[pipeline] fase %d/%d: %s %s (%dms)" and, with a callback, reported with its
// percentage. It runs on the caller's thread, never fails (problems become warning lines or
// empty parts of the result) and keeps nothing a later call reads, apart from the last-analysis
// store (session_store.h), which it replaces whole when it ends. Cancelled (common/cancel.h), it
// stops between documents and phases and publishes nothing.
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
#include "analysis/hooks.h"
#include "common/error.h"
#include "engine/model/profilo_clinico.h"
#include "engine/pipeline/profile_passes.h"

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
  std::vector<std::string> Esclusi;  // file names, compared exactly with the reader's names
};

// (phase, total phases = 12, label, percent 0-100, elapsed milliseconds, detail)
using ProgressFunc =
    std::function<void(int phase, int total, const std::string& label, int percent, int64_t elapsedMs, const std::string& detail)>;

struct AnalysisResult {
  std::vector<DocumentoInfo> InfoDocumenti;  // every file read, in reader order
  engine::CFCoerenzaResult CFCheck;
  std::shared_ptr<engine::ClinicalProfile> Profilo;  // null when nothing structured was extracted
  std::vector<hooks::Allegato> Allegati;
  std::vector<hooks::SlotAssegnato> Slot;
  std::vector<std::string> DocMancanti;
  std::vector<std::string> AvvisiAllegati;
  std::vector<hooks::PatologiaSperimentale> PatologieSperimentali;
  std::vector<hooks::CoperturaPat> Copertura;
  std::vector<hooks::DocCoverageInfo> CoperturaDocumenti;
  std::optional<EstrazioneResult> Estrazione;  // absent only when the run stops in phase 1
  std::vector<engine::CodiceICD9> Codici;      // the profile's ranked codes
  std::vector<hooks::Quesito> Quesiti;
  std::optional<hooks::ValidationResult> Validazione;  // absent only when the run stops in phase 1
  std::optional<hooks::ScoreResult> Punteggio;         // absent only when the run stops in phase 1
  std::optional<hooks::InvaliditaStimaResult> Stima;   // absent without a retained profile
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
// reading or the phase it is in, this is its last warning and it publishes nothing.
inline constexpr std::string_view kAnalysisCancelled = "Analisi annullata: i referti da analizzare sono cambiati";

AnalysisResult runAnalysis(const Config& cfg, const ProgressFunc& progress, const AnalysisRequest& req);

// The same run stopped once the profile is built (phases 1 to 7, logged alike), for a caller
// that needs only the profile: `outcome` is absent when the run stopped before it, and
// `warnings` holds the run's lines up to there, the pass list's included, in order.
struct ProfileStage {
  std::optional<engine::ProfileOutcome> outcome;
  std::vector<std::string> warnings;
};
ProfileStage runToProfile(const AnalysisRequest& req);

// The percentage announced with a phase: 4p up to 5, 7p-15 for 6-8, 42 for 9, 7p+17 from 10
// on, capped at 100.
int phasePercent(int phase);
// The reading's percentage with document `doc` of `docs` at page `page` of `pages` (0 when the
// document starts): the reading's share of the ring, from 0 to where the second phase begins,
// split evenly between the documents and each document's share between its pages.
int readingPercent(int doc, int docs, int page, int pages);

}  // namespace breluna::analysis
