// Two finishing steps of the profile that deal with drugs and the GP's own record.
//
// Therapy-class exclusivity: some drugs are never prescribed together (two direct oral
// anticoagulants, an ACE inhibitor with a sartan, two statins …). When the reports name two of
// one class, an old prescription quoted beside the current one is the usual reason, so only the
// drug mentioned last stays. The classes are data (`therapy_class_mutex.json`).
//
// GP-record merge: a general practitioner's record printout carries the problem list with
// ICD-9-CM codes and the continuous therapies. Each problem joins the profile's condition of the
// same meaning (through the catalogue's code or the profile's codes) or becomes a new one; the
// GP's continuous drugs take the place of the report drugs of the same class.
//
//   for (const auto& r : profile.Referti)   // the record reads each printout once
//     if (r.StampaMmg) merged += AddMillewinExportToProfile(profile, *r.StampaMmg);
//   ApplyTherapyClassMutex(profile);
//
// Start-up: initMillewinIntegration compiles the description cleaner's expressions and forgets
// the tables; loadTherapyClassMutex reads the classes (optional document: without it no drug has
// a class and neither step removes anything by class). The code index of the merge is built
// from the catalogue at its first use, once, under a guard; analyses may run concurrently.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "engine/knowledge/startup.h"
#include "engine/model/profilo_clinico.h"
#include "parser/millewin.h"

namespace breluna::engine {

// Stage 1: compiles the expressions of canonicalizeDescr (one that does not compile stops the
// start), drops the molecule map and the code index.
startup::LoadResult initMillewinIntegration();
// Stage 2: reads `therapy_class_mutex.json` into the molecule map (molecule -> class). A document
// that does not parse, or names one molecule in two classes, leaves no map.
startup::LoadResult loadTherapyClassMutex(const jsondoc::Source& docs = {});

// The class of an active ingredient ("ACE_ARB", "DOAC" …), or "" when it has none or no
// classes are loaded. The ingredient is trimmed and lower-cased; failing an exact molecule, the
// longest molecule it begins with, followed by a blank, decides ('rivaroxaban 20 mg' is DOAC,
// 'ramipril/idroclorotiazide' has no class).
std::string moleculaClasse(std::string_view principioAttivo);

// Keeps, within each class, the drug item mentioned last (a dated item beats an undated one; on
// equal dates the later item) and removes the others; a therapy that this emptied goes too.
// Therapies without any drug (found by keyword: chemioterapia, dialisi …) always stay.
void ApplyTherapyClassMutex(ClinicalProfile& profile);

// Merges one GP-record export: its problems, then its continuous therapies. Returns whether
// anything of it reached the profile (a problem joined or added, a drug added); a text that is no
// export, or an export with nothing usable, changes nothing and returns false.
bool AddMillewinExportToProfile(ClinicalProfile& profile, const parser::MillewinExport& mw);

// The problem merge; returns how many problems joined or created a condition. A problem the GP
// marks "Risolto" never creates a condition (a healed problem is no current diagnosis), though it
// may still join one the profile holds.
int addMillewinLP(ClinicalProfile& profile, const std::vector<parser::ProblemaMMG>& problemi);

// The therapy merge; returns how many GP drugs were added. Report drugs of the GP drugs' classes
// are removed (their therapy only when nothing else is left in it); a GP drug whose ingredient
// the remaining therapies already hold is not added again.
int addMillewinTerapia(ClinicalProfile& profile, const std::vector<parser::FarmacoMMG>& farmaci, Time dataStampa);

// The catalogue condition among the candidates whose label shares most words with the
// description (ties: the earliest); two empty texts when there is no candidate. The code plays
// no part in the choice.
struct BestCond {
  std::string nome;
  std::string label;
};
BestCond pickBestCond(const std::vector<std::string>& candidates, std::string_view descrizione, std::string_view codice);

// How many words of `a` (repeats counted) occur among the words of `b`; words are split at white
// space and keep their punctuation.
int tokenOverlap(std::string_view a, std::string_view b);

// The label of a condition made from a GP problem that nothing matched: measurements, "??",
// trailing "+…"/"-…" annotations and dangling hyphens removed, blanks collapsed, then in sentence
// case ('Diabete mellito tipo 2 +retinopatia' -> 'Diabete mellito tipo 2').
std::string canonicalizeDescr(std::string_view descrizione);

}  // namespace breluna::engine
