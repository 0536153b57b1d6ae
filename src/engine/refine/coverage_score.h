// Documentation coverage: how well the loaded documents cover the patient, from 0 to 1, with a
// level ("low", "medium", "high") and, below "high", an Italian note for the physician that says
// what is missing. It weighs the authoritative diagnostic reports (how many, how recent the
// newest), structured CDA2 content and the share of documents with usable text. The analysis
// driver computes it once per analysis, over the documents of the analysis:
//
//   profile.Coverage = ComputeCoverageScore(profile.Referti, now);
#pragma once
#include <vector>

#include "common/clock.h"
#include "engine/model/profilo_clinico.h"
#include "engine/model/record.h"

namespace breluna::engine {

// Whether a document is an authoritative diagnostic report: never a GP-record export, a
// document of the INPS portal or one with an unreliable date; otherwise a report type naming a
// discharge letter, visit, emergency report, laboratory or imaging report, histology, biopsy,
// autopsy, patient summary or consultation, or no report type and a text of 200 bytes or more.
bool isDiagnosticSource(const RefertoAnnotato& d);

// The coverage of these documents at `now`. Pure; never fails.
CoverageScore ComputeCoverageScore(const std::vector<RefertoAnnotato>& docs, Time now);

}  // namespace breluna::engine
