// The certificate code ranking: turns the conditions into the short list of ICD-9-CM codes the
// INPS certificate takes, the first ones weighing most. One candidate per distinct code, scored
// by the condition's disability weight, its sources, how often physicians keep the code, its
// relevance and whether the DM 5/2/1992 table makes it invalidating; generic neoplasm codes give
// way to specific ones, rare codes of low gravity drop out, and the dynamic cap chooses the five
// primary codes.
//
//   rankCertificateCodes(profile, now);   // fills CodiciICD9 and HasAutoDerivedTop5
//
// Set ICD9_DEBUG=1 to log the ordered candidates.
#pragma once
#include <string>
#include <vector>

#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

// One ranked code.
struct icd9Candidate {
  std::string codice;
  std::string descrizione;  // the condition's label
  int gravita = 1;          // catalogue gravity of the name, not the condition's Gravity
  int score = 0;
  double authority = 1;     // highest report-type authority among the derivations
  int dmStrengthScore = 0;  // 0 without a DM 1992 percentage
  std::string dmStrengthBand;
  int dmPct = 0;
};

// The candidates in ranking order, before the cap: scored, generic neoplasm codes and rare
// codes of low gravity removed, ordered. The conditions' Confidence is read as it is; the
// decree strength's chronicity is measured up to `now`.
std::vector<icd9Candidate> rankedCandidates(const ClinicalProfile& profile, Time now);

// Whether candidate a ranks before b: gravity 7 or more first, then score, gravity, authority.
bool ranksBefore(const icd9Candidate& a, const icd9Candidate& b);

// CodiciICD9 (every entry validated, at most five primary) and HasAutoDerivedTop5.
void rankCertificateCodes(ClinicalProfile& profile, Time now);

}  // namespace breluna::engine
