// The last profile pass: the certificate facts (engine/model/certificate_facts.h) decided once on
// the finished profile, so that no text builder decides them again.
//
//   CertificateFacts f = DecideCertificateFacts(profile);   // reads the profile only
//   BuildCertificateFacts(profile);          // the pass list's last row: stores them in Certificato
//   const CertificateFacts& f = *profile.Certificato;
//
//   // A builder handed a profile that did not go through the pass list (a test's, a corrected one):
//   return WithCertificateFacts(profile, [&](const ClinicalProfile& p) { return build(p); });
//
// Reads the start-up tables only; may run concurrently on different profiles.
#pragma once
#include <cstddef>
#include <utility>

#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

// The facts of the profile as it stands: the semantic dedup runs on copies of its conditions (a
// primary tumour whose metastases are folded into it receives its «con metastasi …» phrase in the
// facts' copies only), so the profile is left exactly as it was.
CertificateFacts DecideCertificateFacts(const ClinicalProfile& profile);

// profile.Certificato = DecideCertificateFacts(profile); nothing else of the profile changes.
void BuildCertificateFacts(ClinicalProfile& profile);

// The diagnosi of the profile's conditions grouped by the facts' invalidity results (of
// facts.Invalidita), and its text; DecideCertificateFacts fills both with them.
DiagnosiRaggruppata GroupDiagnosi(const ClinicalProfile& profile, const CertificateFacts& facts);
// Within `limit` characters the text keeps the first conditions that fit, whole, the group cut
// short ending «; …»; a single condition too long for the field is cut at a blank.
std::string DiagnosiText(const DiagnosiRaggruppata& d, size_t limit = 1000);

// Whether the certificate holds the condition as history or minor rather than active: the
// anamnesis classification, a condition the reports call over, an early grade, a frailty word,
// an old injury with no outcome written. Every text takes this one decision (the grouped
// diagnosi's group, the decorso's comorbidities against its «Concomitano inoltre»). The
// condition's profile grades it as the estimate does, as of the analysis's day.
bool heldAsHistory(const ProfiloCondizione& c, const ClinicalProfile& profile);

// Whether the reports grade the condition at the mildest stage of its scale, its function kept: a
// chronic kidney disease staged G1 or G2. Such a condition, even when it counts, never leads
// another invalidating condition (in the grouped diagnosi, the decorso and the prognosis): the
// graded severity the reports write decides what leads, not the catalogue's gravity.
bool GradedAtMildest(const ClinicalProfile& profile, const ProfiloCondizione& c);

// Whether the condition is a relative's illness (a family history of cancer), which no text of
// the patient lists.
bool IsFamilyHistory(const ProfiloCondizione& c);

// Calls f with the profile when it holds its facts, else with a copy that received them.
template <class F>
decltype(auto) WithCertificateFacts(const ClinicalProfile& profile, F&& f) {
  if (profile.Certificato) return std::forward<F>(f)(profile);
  ClinicalProfile copy = profile;
  BuildCertificateFacts(copy);
  return std::forward<F>(f)(std::as_const(copy));
}

// The invalidity result of one of the profile's conditions; an empty result (no percentage,
// counting for nothing) for a condition the facts do not know.
const InvaliditaCondizione& InvaliditaDi(const CertificateFacts& facts, const ProfiloCondizione& c);

// The profile's facts; the profile must hold them (WithCertificateFacts).
const CertificateFacts& FactsOf(const ClinicalProfile& profile);

}  // namespace breluna::engine
