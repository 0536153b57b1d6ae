// Profile finishing and ordering: the small operations that give the profile's condition list
// its final shape, and the order in which the certificate texts take conditions.
//
// The profile builder ends with, in this order:
//   for (auto& c : p.Condizioni) ensureCondLabel(c);   // every condition gets a readable label
//   sortCondizioni(p.Condizioni);                      // catalogue gravity first
//   resyncCodiciToConditions(p);                       // codes of dropped conditions go
//   riconciliaScarti(p, taggedConditionNames);         // silent losses are recorded
// sortCondizioni also runs right after the history dates. getDisabilityWeight feeds the
// certificate code ranking; sortByGravity orders conditions for the rule-based decorso and
// diagnosi texts. None of them fails; all read the catalogue and the structured-section
// authority weights, which are read-only after start-up.
#pragma once
#include <set>
#include <string>
#include <vector>

#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

// The catalogue gravity of a condition name: the entry's gravity when above 0, else 1 (also for
// a name the catalogue lacks). The condition's own Gravity, which passes adjust, may differ.
int catalogueGravity(const std::string& nome);

// Gives the condition a readable label when its label, trimmed, is empty or equals its name:
// the catalogue label when not blank, else the name with blanks for "_", trimmed, first byte
// upper-cased ("a_b_c" -> "A b c"). A label that would come out empty leaves it as it was.
void ensureCondLabel(ProfiloCondizione& c);

// Descending catalogue gravity, equal gravities in ascending byte order of Nome (stable).
void sortCondizioni(std::vector<ProfiloCondizione>& list);

// Keeps, in their order, only the CodiciICD9 entries whose Codice some condition carries as its
// CodiceICD9 (the condition's own code, not a reviewer's override).
void resyncCodiciToConditions(ClinicalProfile& p);

// Records, under "SCONOSCIUTO", every tagged condition name that is neither the name of a
// remaining condition nor the name of a condition already recorded as filtered. The record's
// condition carries only the name; records are appended in byte order of the names. An empty
// set of names records nothing.
void riconciliaScarti(ClinicalProfile& p, const std::set<std::string>& taggedNames);

// The base weight of a condition for the certificate code ranking: the catalogue disability
// weight (which may be 0), else the catalogue gravity, else 1.
int getDisabilityWeight(const std::string& nome);

// Ranking boost (0 when none) + catalogue gravity + the highest structured-section authority
// weight among the condition's derivations (0 when none is listed).
int rankingScoreWithAuthority(const ProfiloCondizione& c);

// A sorted copy, stable: higher rankingScoreWithAuthority first; then the later
// DataUltimaMenzione (none counts as the oldest); then the later DataPrimaDiagnosi; then Nome in
// byte order. The input is not changed.
std::vector<ProfiloCondizione> sortByGravity(const std::vector<ProfiloCondizione>& list);

}  // namespace breluna::engine
