// Age, sex and fiscal code of the profile, set after BuildProfile (which never sets them).
//
//   SetDemographicsFromCF(profile, requestCF, letture, now);   // letture: each report's Demografia
//
// Four sources, each consulted only while the age or the sex is still missing: the code given
// by the caller, the code the documents agree on (detectPatientCF), the best-scored code of the
// reports (their codes' scores summed, as DetectPatientCFScored), then sex and age the reports
// write. What a report writes is read once with it (tagging/demografia_scritta.h), never here.
// Conditions impossible for the patient's sex then leave the profile, recorded under
// "sex_restriction".
#pragma once
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "engine/knowledge/startup.h"
#include "engine/model/profilo_clinico.h"
#include "engine/model/record.h"

namespace breluna::engine {

// What each source did: "not_provided", "invalid_length", "ok", "decode_failed", "skipped",
// "no_documents", "no_match", "resolved", "partial"; and which source resolved the
// demographics ("step1" … "step4", or "none").
struct DemographicsResolution {
  std::array<std::string, 4> Steps = {"not_provided", "skipped", "skipped", "skipped"};
  std::string ResolvedBy = "none";
  bool AgeKnown = false, SexKnown = false, CFKnown = false;
};

// Fills CF, Eta and Sesso of the profile and applies the sex filter. Ages are completed years
// on the day of `now`.
DemographicsResolution ResolveDemographicsCF(ClinicalProfile& p, std::string_view cf,
                                             const std::vector<DemografiaScritta>& letture, Time now);

// ResolveDemographicsCF, then the extended scores recomputed when the age or the sex changed and
// the profile holds scores.
void SetDemographicsFromCF(ClinicalProfile& p, std::string_view cf, const std::vector<DemografiaScritta>& letture, Time now);

struct TextDemographics {
  std::string sex;  // "M", "F" or ""
  int age = 0;      // 0 when none
};
// Sex ("sesso: F", "femmina" …) and age (a birth date in digits or with the month in words in
// any report, else the first stated age of 1 to 129 years) of the reports' heads, in report
// order. Without a written sex, the forms of address and agreement of the whole reports decide
// («Sig.ra», «la paziente», «nata il» against «Sig. Rossi», «il paziente», «nato il»), only when
// at least two are found and none of the other sex.
TextDemographics extractDemographicsFromText(const std::vector<DemografiaScritta>& letture, Time now);

// The age in completed years on the day of `now` of a birth date; 0 for an impossible date
// (31/02 is refused), a year outside 1901-2029, or an age outside 1-129.
int computeAgeFromDOB(int day, int month, int year, Time now);

// Stage 1 of the demographics: the month table and the compiled expressions.
startup::LoadResult initDemographics();

}  // namespace breluna::engine
