// The last profile pass: the certificate facts (engine/model/certificate_facts.h) decided once on
// the finished profile, so that no text builder decides them again.
//
//   BuildCertificateFacts(profile);          // the pass list's last row
//   const CertificateFacts& f = *profile.Certificato;
//
//   // A builder handed a profile that did not go through the pass list (a test's, a corrected one):
//   return WithCertificateFacts(profile, [&](const ClinicalProfile& p) { return build(p); });
//
// Reads the start-up tables only; may run concurrently on different profiles.
#pragma once
#include <utility>

#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

// Runs the semantic dedup on the profile's conditions (a primary tumour whose metastases are
// folded into it receives its «con metastasi …» phrase in the profile itself) and fills
// profile.Certificato from the result. Running it again on its own result changes nothing.
void BuildCertificateFacts(ClinicalProfile& profile);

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
