// The drug-suspension phrases (drug_suspension.json): the verbs before and the words after a
// drug that mark it as suspended, and the windows they are looked for in; the tagger reads it to
// keep drugs no longer taken out of the current therapy (tagging/therapy_status.h).
// Optional: a bad one is logged and leaves its table empty.
//
//   loadDrugSuspension();                              // once, by its start-up entry
//   const drugSuspensionConfig& s = drugSuspension();  // read-only afterwards
#pragma once
#include <string>
#include <vector>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

struct drugSuspensionConfig {
  int WindowCharsBefore = 0, WindowCharsAfter = 0;
  std::vector<std::string> SuspensionVerbsBefore;    // "sospendere", "interrompere" ...
  std::vector<std::string> SuspensionKeywordsAfter;  // "sospeso", "in sospensione" ...
  std::vector<std::string> ClauseBreakers;           // "attualmente", "introdott" ...: a new clause
  std::vector<std::string> CompletionWords;          // "terminat", "completat" ...: a finished course
  std::vector<std::string> TaperEndWords;            // "poi sospendere" ...: a taper that ends
  std::vector<std::string> PlannedWords;             // "da iniziare", "si propone" ...: not started
  std::vector<std::string> ResumeWords;              // "ripreso", "reintrodotto" ...: taken again
  std::vector<std::string> ReplacementVerbsBefore;   // "si sostituisce" ...: the drug governed is stopped
  // An intervention only indicated, proposed or on a waiting list: a plan, no procedure done.
  std::vector<std::string> ProcedurePlanBefore, ProcedurePlanAfter, ProcedureDoneWords;
};
// An empty document leaves an empty record; one that does not parse logs "[drug_suspension]
// parse error: %v (post-filter disabilitato)". A window of 0 or less becomes 80 before, 40 after.
startup::LoadResult loadDrugSuspension(const jsondoc::Source& docs = {});
const drugSuspensionConfig& drugSuspension();

}  // namespace breluna::engine
