// Gravity items of the decree of 2 August 2007: the twelve groups of conditions so grave that the
// certificate may declare them and spare the patient further visits, reached from ICD-9-CM
// codes.
//
// `grave_icd9_dm2007.json` lists entries by three-digit category (`prefix`) or by exact codes
// (`codes`); the osteoarticular entries of item 5 (`derivative_of`) count only beside a condition
// of item 2, 4 or 8 or a sign of severe functional loss, so they are answered only by the
// derivative lookup, which reads the profile's conditions:
//
//   if (auto t = LookupGraveDM2007("428.0")) ...        // "Insufficienza cardiaca (D.M. 2007 voce 1)"
//   if (auto t = LookupGraveDM2007Derivative("714.0", profile.Condizioni)) ...
//
// Item 7 (oncology) has no entry: the certificate questions recognise it by code range. The
// tables are filled by the start-up step and only read afterwards, without locks.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/knowledge/startup.h"
#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

// One entry of the document.
struct graveICD9Entry {
  std::string Prefix;              // a three-digit category, "" when the entry lists codes
  std::vector<std::string> Codes;  // codes matched exactly
  int Voce = 0;                    // the decree's item, 1..12
  std::string Descrizione;
  std::vector<int> DerivativeOf;   // item 5: one of these items must be present too
};

// The tables built at load.
struct GraveDM2007Tables {
  std::vector<graveICD9Entry> derivative;                      // entries with DerivativeOf, file order
  std::map<std::string, graveICD9Entry, std::less<>> byCode;   // exact codes of the other entries
  std::map<std::string, std::string, std::less<>> byPrefix;    // category -> answer text
  size_t entries = 0;                                          // entries read
};
const GraveDM2007Tables& graveDM2007Tables();

// Start-up step: reads the document and rebuilds the three tables (later entries replace earlier
// ones with the same code or prefix; an entry with neither codes nor prefix nor derivative items
// is ignored). A document that does not parse, or a key of the wrong type, is a document
// failure: the start stops with "grave_icd9_dm2007.json: %v".
startup::LoadResult loadGraveICD9DM2007(const jsondoc::Source& docs = {});

// The item a code falls in, as "<descrizione> (D.M. 2007 voce N)": by exact code, else by its
// first three bytes. Nothing for an empty code or one no table holds; item-5 codes are never
// answered here.
std::optional<std::string> LookupGraveDM2007(std::string_view code);

// An item-5 code that counts because the conditions document a co-present item or a functional
// sign: "<descrizione> (D.M. 2007 voce 5 — derivativa con co-presenza)". Entries are tried in file
// order; one whose co-presence fails is passed over. Nothing for an empty code.
std::optional<std::string> LookupGraveDM2007Derivative(std::string_view code,
                                                        const std::vector<ProfiloCondizione>& conds);

// Some condition is a sign of severe functional loss (bedridden, not transportable, femoral-neck
// fracture, dysphagia, pressure sores, cachexia), or its code falls in one of `items`.
bool hasCoPresentVoceOrFunctional(const std::vector<ProfiloCondizione>& conds, const std::vector<int>& items);

// The number after the first "voce " of an answer text; 0 when there is none.
int extractVoceFromDesc(std::string_view text);

}  // namespace breluna::engine
