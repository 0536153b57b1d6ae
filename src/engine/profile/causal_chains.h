// Conditions tied to their cause or to their strongest document.
//
// applyCausalChainLabels names the cause inside the label of a complication when both are in
// the profile ("Nefropatia diabetica (in Diabete mellito tipo 2)"), from the causal-chain rules
// of the subsumption table, in rule order so that links chain. A rare-disease certificate
// raises the ranking score of the conditions it documents (BoostRankingFromCertMR) and fixes
// their date of first diagnosis to the certificate's date (ApplyCertMRPromotion, the last step
// of the history-event pass, once the documents are attached).
//
//   applyCausalChainLabels(profile.Condizioni);
//   score = BoostRankingFromCertMR(score, cond);
//   ApplyCertMRPromotion(profile);
//
// None of them fails; they only read the start-up tables.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "engine/knowledge/relevance_tables.h"
#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

// Appends " " + the rule's link to a child's label when its parent is present; at most one link
// per child per call, none when the label already holds it. The child's first derivation gets
// the rule tag "causal_chain:<parent>-><child>". Never removes a condition.
// A label that already holds a causal clause gets none, nor one that names the parent's disease
// itself; the parent is named without its own bracketed clauses and the complications its code
// lists, and without its stage when the link names one.
void applyCausalChainLabels(std::vector<ProfiloCondizione>& conds);
// A label up to its first bracket («Nefropatia diabetica (in Diabete …)» -> «Nefropatia diabetica»).
std::string labelSenzaClausole(std::string_view label);
// A disease's label up to the complications its code lists («Diabete mellito tipo 2 con
// complicanze oculari» -> «Diabete mellito tipo 2»).
std::string malattiaSenzaComplicanze(std::string_view label);
// The disease a label names, lower case: its words before any bracket, without the complications
// its code lists («Diabete mellito tipo 2 con complicanze oculari (…)» -> «diabete mellito tipo 2»).
std::string malattiaDellaEtichetta(std::string_view label);
// Whether a lower-case label writes a complication as the disease's own form («diabete mellito
// tipo 2 con nefropatia» of «diabete mellito tipo 2»), not the disease coded with complications.
bool formaDellaMalattia(std::string_view lowerLabel, std::string_view disease);
// The clause a causal-chain rule writes into the child's label for a parent of this label
// («(per Malattia renale cronica stadio terminale)»); "" for a rule without a link.
std::string causalChainLink(const SubsumptionRule& r, std::string_view parentLabelAsWritten);

// Whether some derivation comes from a document of type "Certificato Malattia Rara".
bool IsDerivedFromCertMR(const ProfiloCondizione& cond);

// score + 25 for a condition derived from a rare-disease certificate; a score of 0 or less, or
// any other condition, comes back unchanged.
int BoostRankingFromCertMR(int score, const ProfiloCondizione& cond);

// Sets DataPrimaDiagnosi to the latest date of the rare-disease certificates (among the
// profile's documents) behind the condition; conditions without one keep their date.
void ApplyCertMRPromotion(ClinicalProfile& profile);

}  // namespace breluna::engine
