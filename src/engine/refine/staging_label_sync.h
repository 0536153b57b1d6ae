// Agreement of a stage written in a condition's label with the stage of its documented scale: a
// roman "stadio X" in the label of a kidney, heart, lung or peripheral-artery condition is
// raised to the stage that KDIGO, NYHA, GOLD or Fontaine gives (`staging_label_sync.json`),
// never lowered.
//
//   EnforceStagingLabelSync(profile);
//   // irc «Malattia renale cronica stadio III» with KDIGO G4 → «… stadio IV»,
//   // and "staging_label_sync:KDIGO=G4" on the rule trail of its last derivation
//
// The document is optional: when it does not parse the pass does nothing.
#pragma once
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/knowledge/startup.h"
#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

extern std::map<std::string, std::string> stadioArabicToRoman;  // "1" -> "I" … "5" -> "V"
extern std::map<std::string, int> stadioRomanToNumber;          // "I" -> 1 … "V" -> 5

struct stagingScale {
  std::map<std::string, std::string> Mapping;  // scale stage -> roman numeral of the label
  std::vector<std::string> AppliesToCondNames;
};

// Scale name -> scale, and the names in byte order (the order the pass tries them).
const std::map<std::string, stagingScale>& stagingScales();
const std::vector<std::string>& stagingScaleOrder();

// Stage 1 of the module: builds its fixed maps and compiles the label's stage expression.
startup::LoadResult initStagingLabelSync();
// Start-up step: reads `staging_label_sync.json`.
startup::LoadResult loadStagingLabelSync(const jsondoc::Source& docs = {});

// Edits labels and the rule trails of the profile's conditions.
void EnforceStagingLabelSync(ClinicalProfile& profile);

// Whether the lower-cased name equals one of the names, ignoring case.
bool condMatchesScale(const std::string& name, const std::vector<std::string>& names);
// The stage of the profile's score of that scale, else the word after the scale's name in the
// condition's stage modifier (upper-cased); empty when neither says.
std::string readScaleStage(const std::string& scale, const ProfiloCondizione& c, const ClinicalProfile& profile);
// The label with its first "stadio X" raised to `roman` when X ranks lower; (label, false)
// otherwise.
std::pair<std::string, bool> applyStadioSyncToLabel(const std::string& label, const std::string& roman);

}  // namespace breluna::engine
