// The profile as plain Italian text, block by block: the conditions with their codes and
// sources, the laboratory values, the therapies, the procedures, the habits and the report
// sections copied from the reports (personal data removed). The analysis keeps the text beside
// the profile of the open patient.
//
//   std::string text = FormatProfile(profile);
#pragma once
#include <string>

#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

// Never fails; a block whose source is empty is left out, and an empty profile gives "". The
// whole text is trimmed of white space at both ends.
std::string FormatProfile(const ClinicalProfile& profile);

}  // namespace breluna::engine
