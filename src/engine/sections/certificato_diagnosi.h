// The diagnosi section of the certificate. Today: the qualifier printed after each condition's
// label, built from what the profile and the condition's own report sentences say:
//
//   std::string q = diagnosiQualifier(c.Nome, c.Contesto, profile);   // "NYHA III", "G3b",
//   q = stripTokensAlreadyInLabel(q, label);                           // "con severa riduzione
//                                                                      //  del filtrato", …
// A scale the profile scored (KDIGO, GOLD, CDR, MELD, EDSS, NYHA) answers alone for its
// condition; otherwise a "con <severity> …" phrase for the conditions that are graded that way;
// otherwise the rule qualifier, the molecular markers, the oncology staging, the context
// qualifiers and the severity word, joined by " — ".
#pragma once
#include <string>
#include <string_view>

#include "engine/knowledge/startup.h"
#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

// Stage 1: checks the severity-phrase expression.
startup::LoadResult initCertificatoDiagnosi();

// The qualifier of one condition of `profile`, "" when nothing applies. Changes nothing.
std::string diagnosiQualifier(std::string_view condName, std::string_view context, const ClinicalProfile& profile);

}  // namespace breluna::engine
