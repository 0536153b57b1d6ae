// The application's door into the analysis: AnalyzeFullEx analyses a patient's folder and
// returns the page's view model with the certificate texts; DocDetail reads one document for
// the page's viewer; ApplyCorrections gives the picture and the texts again with the physician's
// corrections. The diagnosi is the certificate facts' grouping of the conditions by their
// relevance for civil invalidity, the same text the certificate checks read.
//
//   Result<FullAnalysis> a = AnalyzeFullEx(folder, excludedNames);
//   CorrectedAnalysis c = ApplyCorrections(a->patient, *a->profile, corrections);
//   auto detail = DocDetail(path);   // error only when the reader cannot examine the file
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "analysis/run_analysis.h"
#include "analysis/viewmodel.h"
#include "common/error.h"
#include "engine/model/profilo_clinico.h"

namespace breluna::analysis {

struct FullAnalysis {
  Patient patient;
  ComposedTexts texts;
  // The retained profile the texts were written from (null without one), for recomposing them
  // with the physician's corrections.
  std::shared_ptr<const engine::ClinicalProfile> profile;
};

// Runs the analysis as the application configures it (template composer, no code database) and maps its result; the analysis' warnings and certificate aids are dropped. A
// folder that yields no profile gives "Paziente", "—", every document with an empty conds list
// and five empty texts. Fails when the folder cannot be listed (ErrorKind::FolderUnreadable),
// and with kNoReadableReport (ErrorKind::NoReadableReport) when no document of it gives any
// text: a picture made of nothing would pass for a patient.
inline constexpr std::string_view kNoReadableReport = "Nessun referto leggibile in questa cartella";
// `progress`, when given, sees the driver's phases and its reading of each document. When the
// calling thread's work is cancelled (common/cancel.h) it fails with kAnalysisCancelled
// (ErrorKind::Cancelled).
Result<FullAnalysis> AnalyzeFullEx(const std::string& dir, const std::vector<std::string>& excluded,
                                   const ProgressFunc& progress = nullptr, const Steps& steps = RealSteps());

// The reports of the folder that gave the picture nothing (a link or special file left alone, a
// file too big, the time budget spent, a reading that failed or found no text), and the
// folder's summary of them: "1 referto non letto", "3 referti non letti". A copy of a report
// that was read does not count: its content is in the picture.
int unreadReports(const Patient& p);
std::string unreadSummary(int unread);

// What the physician reads of a failed analysis: "Analisi non riuscita: " and the error, or the
// error alone when its kind says it already is a sentence for the physician (NoReadableReport,
// Cancelled).
std::string failureReason(const Error& e);

// The document's name, text with line breaks repaired, format, whether the file itself can be
// shown, and the summary of the health-record document it carries (none when it carries none or
// that does not decode).
Result<DocDetailRecord> DocDetail(const std::string& path);

// Images by extension (.gif .jpg .png .jpeg .webp, any case); anything else when its first bytes
// are "%PDF". A file that cannot be opened is not previewable.
bool fileBrowserPreviewable(const std::string& path);

// The certificate facts' diagnosi of the profile: "Patologie con rilevanza invalidante: …." then,
// after an empty line, "Altre patologie rilevate: …." (compose::ComposeDiagnosiRaggruppata: the
// facts' groups in the wording of the other texts).
std::string composeDiagnosiBreluna(const engine::ClinicalProfile& profile);

// A copy of the profile with the corrections applied, later ones over earlier ones: an excluded
// condition leaves it with its codes, a relabelled one takes the physician's label, a code or
// the modifiers the physician's values. The scores that rest on the conditions follow (one the
// corrected conditions no longer give goes), and the certificate facts are decided again.
engine::ClinicalProfile CorrectedProfile(const engine::ClinicalProfile& profile, const std::vector<CondCorrection>& corrections);

// The certificate texts of the profile as the analysis writes them (the diagnosi the facts').
ComposedTexts ComposeTexts(const engine::ClinicalProfile& profile);

// The certificate texts of the corrected profile: a removed condition leaves every text, a
// relabelled one is written with the physician's label. The profile itself is not changed.
ComposedTexts RecomposeTexts(const engine::ClinicalProfile& profile, const std::vector<CondCorrection>& corrections);

// The page's picture and texts with the physician's corrections. The flags, the scores and each
// condition's invalidity mark are those of the corrected profile; the conditions keep the values
// the analysis gave them and the picture carries the corrections (Correzioni) for the page to
// show them, also after a reload. Without corrections: `original` and the profile's texts.
struct CorrectedAnalysis {
  Patient patient;
  ComposedTexts texts;
};
CorrectedAnalysis ApplyCorrections(const Patient& original, const engine::ClinicalProfile& profile,
                                   const std::vector<CondCorrection>& corrections, const Steps& steps = RealSteps());

}  // namespace breluna::analysis
