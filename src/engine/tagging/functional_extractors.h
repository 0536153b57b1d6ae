// Functional and severity scales as the physician wrote them («MMSE 22/30», «Barthel 45», «non
// deambulante»), so that the certificate texts can quote them without interpreting them.
//
//   std::vector<std::string> f = ExtractFunctionalVerbatim(profile);  // {"MMSE 22/30", "NYHA iii", …}
//   std::string s = FormatFunctionalSuffix(f);                          // "MMSE 22/30, NYHA iii"
//
// The scale rules and the autonomy phrases are data (functional_extractors.json, read once at
// start-up). A value taken from a report much older than the patient's newest report carries the
// month and year of that report (« (rilevato 02/2022)»), since it may no longer hold.
//
// A structured health-record observation may carry a Barthel index, an MMSE, an ADL or an IADL
// score; matchCDA2Functional recognises the four by LOINC code or by the words of the
// observation's name and renders the score with its scale's maximum:
//
//   auto m = matchCDA2Functional("Indice di Barthel", "", "45");   // {"Barthel", "Barthel: 45/100", true}
#pragma once
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/knowledge/startup.h"
#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

struct FunctionalCDA2Match {
  std::string Label;  // "Barthel", "MMSE", "ADL", "IADL"
  std::string Text;   // label, ": ", value, "/" maximum
  bool Matched = false;
};

// The scale of one observation, decided in the order Barthel, MMSE, ADL, IADL; codes are
// compared whole after trimming. Not matched (all empty) for an unknown scale or an empty value.
FunctionalCDA2Match matchCDA2Functional(std::string_view displayName, std::string_view code, std::string_view value);

// Start-up step: reads functional_extractors.json. A document that does not parse leaves the
// extractors without rules and phrases (the entry's rule logs it); a pattern that does not
// compile is logged and left out of its rule. Rules are kept in ascending priority, ties in
// document order.
startup::LoadResult loadFunctionalExtractors(const jsondoc::Source& docs = {});

// The findings of one profile: per document, newest first, the scale findings in rule order and
// then the autonomy phrases; the findings of the conditions' contexts and of the CDA2 entries
// last, except a scale a report gave from the newest column of a table of dates, which the
// contexts (lines run together) cannot date. A finding already seen (its text lower-cased,
// without the date mark) is not repeated, so a newer report hides the same value in older ones
// while another value of the same scale is kept. Empty when there is none; reads the profile, changes nothing.
std::vector<std::string> ExtractFunctionalVerbatim(const ClinicalProfile& profile);

// The head of the findings that fits the certificate sentence, joined by ", ": the walk stops at
// the first finding that would bring the total (each finding's bytes plus 2) above 200, so the
// result is at most 198 bytes. "" for an empty list.
std::string FormatFunctionalSuffix(const std::vector<std::string>& findings);

// The scan of one lower-cased text: appends to `findings` each new finding followed by `suffix`
// ("" or a date mark) and adds its key to `seen`. Each pattern gives at most one finding per text.
void extractFunctionalInto(std::string_view lowerText, std::string_view suffix, std::set<std::string>& seen,
                           std::vector<std::string>& findings);

}  // namespace breluna::engine

namespace breluna::engine {

// One autonomy finding of the reports: the scale or aid («Barthel», «deambulazione»), its text as
// the certificate writes it («Barthel 65/100», «deambula con deambulatore») and the date of the
// report it comes from (zero when the report has none).
struct FunctionalFinding {
  std::string Scale;
  std::string Text;
  Time Data{};
};

// The patient's functional status as the reports give it: walking aid, wheelchair, Barthel,
// modified Rankin, EDSS, ADL, IADL, the dependence in the daily activities and in the transfers
// written in words, the help and the continuous care needed and who gives it, long-term oxygen,
// dialysis, and the autonomy the reports state («autonomo nelle ADL», «nessuna limitazione
// funzionale»), which the status sentence does not list. A patient confined to bed is the
// profile's «allettamento» condition, first, dated by its latest mention. One finding per scale, from the
// newest dated report that gives it (undated reports last); within one report a value written
// after another wins, and a value marked as taken at admission gives way to any other, so a
// rehabilitation stay is read at discharge. A negated mention («non necessita di ausili», «senza
// ossigenoterapia») gives nothing. In the fixed order of the scales above.
std::vector<FunctionalFinding> ExtractFunctionalStatus(const ClinicalProfile& profile);

// «Stato funzionale: deambula con deambulatore (03/2025), Barthel 65/100 (03/2025)»; a finding of
// an undated report has no date; "" for an empty list.
std::string FormatFunctionalStatus(const std::vector<FunctionalFinding>& findings);

}  // namespace breluna::engine
