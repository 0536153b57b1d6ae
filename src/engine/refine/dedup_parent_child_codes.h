// Removal of one clinical entity listed twice at different levels of the ICD-9-CM hierarchy:
//   - DedupParentChildCodes drops a condition whose code is a parent of another condition's code
//     ("250" and "250.0" when "250.00" is present);
//   - DedupNOSSiblings drops a condition coded with the not-otherwise-specified code of its
//     sub-family when another condition carries a more specific code of that sub-family
//     ("428.9" when "428.0" is present). Only the NOS codes of `nos_sibling_codes.json` are
//     treated, so a distinct comorbidity of another sub-family is never touched.
//
//   DedupParentChildCodes(&profile);
//   DedupNOSSiblings(&profile);        // in this order: "428", "428.9", "428.0" keeps "428.0"
//
// Codes are compared trimmed and upper-cased; a condition without a code or checkbox-only is
// never dropped and never makes another drop. Every drop is logged and recorded in the
// profile's FilteredConds under "dedup_genitore_figlio"; CodiciICD9 then keeps only the codes of
// the kept conditions.
#pragma once
#include <map>
#include <string>
#include <string_view>

#include "engine/knowledge/startup.h"
#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

// True when `parent` is a strict parent of `child`: `child` begins with it and continues with
// "." after a code without a point ("250" of "250.0", never "401" of "4019"), or with a digit
// after a code with one ("250.0" of "250.00").
bool isICDParentCode(std::string_view parent, std::string_view child);

void DedupParentChildCodes(ClinicalProfile* profile);
void DedupNOSSiblings(ClinicalProfile* profile);

// NOS code -> prefix of the more specific sibling, both trimmed and upper-cased.
const std::map<std::string, std::string>& NOSSiblingCodes();

// Start-up: reads `nos_sibling_codes.json`; a document that does not parse leaves the map empty
// and the entry logs it.
startup::LoadResult loadNOSSiblingCodes(const jsondoc::Source& docs = {});

}  // namespace breluna::engine
