// The application's door into the analysis: AnalyzeFullEx analyses a patient's folder and
// returns the page's view model with the certificate texts; DocDetail reads one document for
// the page's viewer. The diagnosi the application shows is its own grouping of the conditions
// by their relevance for civil invalidity (composeDiagnosiBreluna), not the composed one.
//
//   Result<FullAnalysis> a = AnalyzeFullEx(folder, excludedNames);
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

// "Patologie con rilevanza invalidante: …." then, after an empty line, "Altre patologie rilevate:
// …."; each group by gravity, highest first, ties in profile order. Empty without conditions.
// `steps` gives the invalidity test.
std::string composeDiagnosiBreluna(const engine::ClinicalProfile& profile, const Steps& steps = RealSteps());

// One of the physician's corrections of a condition on the page: its name, the label written in
// place of the analysis' ("" keeps it), and whether it was removed as a false positive.
struct CondCorrection {
  std::string Nome;
  std::string Label;
  bool Escluso = false;
};

// The certificate texts of a copy of the profile with the corrections applied: a removed condition
// leaves every text, a relabelled one is written with the physician's label. The diagnosi is the
// application's own grouping, as after an analysis. The profile itself is not changed.
ComposedTexts RecomposeTexts(const engine::ClinicalProfile& profile, const std::vector<CondCorrection>& corrections);

}  // namespace breluna::analysis
