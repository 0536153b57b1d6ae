// The laboratory values of the tags merged into the builder's working tables (LabTables): the
// retained value of each analyte, its dated points and its unit, then the recent maximum of the
// analytes whose worst value matters and the grading of the profile's values.
//
//   for (const auto& t : labTags) mergeLabTag(work.labs, t);
//   applyRecentLabMaximum(work.labs, now);
#pragma once
#include <optional>
#include <vector>

#include "engine/model/profilo_clinico.h"
#include "engine/model/tags.h"
#include "engine/profile/build_profile.h"

namespace breluna::engine {

// The profile builder's laboratory steps, on its working tables.
//
// Before the merge: an emergency-room or admission value that a later report repeats without a
// date of its own («creatinina 2,38 mg/dL in Pronto Soccorso» in a visit two months on) is the
// value an earlier report of the folder measured, the same number of the same analyte: it takes
// that report's date, so the later report's day never makes it the newest.
void dateRepeatedAdmissionValues(std::vector<ClinicalTag>& tags);
//
// One "lab" tag: the name through the synonyms, discarded without a unit when it looks like a
// year or the analyte needs one; otherwise it becomes the retained value when it wins over the
// one held (newest first for labsNewestWins, else an "analisi" value is not replaced by a newer
// value of a lower-ranked source), or adds a derivation to it; its number becomes a dated point
// unless that day already has one within 0.01; a unit becomes the analyte's last unit.
void mergeLabTag(LabTables& labs, const ClinicalTag& tag);
// For eight analytes whose worst recent value matters (HbA1c, INR, troponins, PCR, creatinine,
// BNP), the highest point of the six months before `now` becomes the retained value; its unit
// stays, and the mention that gave that point leads its derivations, so the value is cited from
// the report that holds it. An emergency-room or admission point is the episode's start, not its
// worst current state: it counts only when no later point of the analyte exists.
void applyRecentLabMaximum(LabTables& labs, Time now);
// Confidence, occurrences and suspicion of each value of the list (copies; the working table is
// not touched), then the values repeated across three or more analytes marked suspicious.
void gradeValoriLab(std::vector<ProfiloValore>& values, const LabTables& labs);

// The FEV1 as a share of the predicted value, the figure that grades an airway obstruction: the
// profile's "%" reading of it, unless the merge distrusts it; none when absent or out of range.
std::optional<double> Fev1PercentoDelTeorico(const ClinicalProfile& profile);

}  // namespace breluna::engine
