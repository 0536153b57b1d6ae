// Label/code agreement and sex restriction of the profile's conditions.
//
// A condition's label may contradict its ICD-9-CM code: a vertebral fracture code on a label
// that names the femur, an acute renal failure code on a chronic label, a primary-tumour code on
// a metastasis. The agreement filter corrects such a code to a configured pair or drops the
// condition; the sex restriction drops conditions whose code occurs only in the other sex. Both
// read label_icd_sync.json (optional: a document that does not parse leaves both inert).
//
//   // profile builder, recorded as "label_icd_sync"; corrections are written into the held
//   // list too, so that only the dropped conditions are recorded
//   runTrackedPass(p, kFilterLabelIcdSync, [](auto& held) { return ApplyLabelIcdSyncFilterOnHeld(held); });
//   // demographics, as soon as the sex is known (recorded there as "sex_restriction")
//   profile.Condizioni = ApplySexRestrictionFilter(profile.Condizioni, profile.Sesso);
//
// A code pattern is an exact code ("584.9", "179") or a three-digit family with ".*" ("805.*").
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/knowledge/startup.h"
#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

// One agreement rule: label terms its code cannot stand with, and the optional correction.
struct LabelIcdRule {
  std::vector<std::string> ForbiddenLabelTerms;  // trimmed, lower case, in document order
  std::string MismatchKind;                      // for the log only
  std::string AutoCorrectICD;                    // empty: drop
  std::string AutoCorrectLabel;                  // empty: keep the label
};

// Stage 2 loader of label_icd_sync.json (optional). Logs "[raccordo_etichetta_icd] loaded: …" after
// loading; on a document failure both tables are left empty.
startup::LoadResult loadLabelIcdSync(const jsondoc::Source& docs = {});

// The agreement rule of a code: the code itself, then, when a "." follows its first character,
// its family with ".*" and the family alone. nullptr when none.
const LabelIcdRule* matchesIcdRule(std::string_view code);
// The sex ("M" or "F") a code requires: the same lookup as matchesIcdRule, then its first three
// bytes. nullopt when the code is not restricted.
std::optional<std::string> matchesSexRestriction(std::string_view code);

// The conditions whose label agrees with their code, in order, in a list of its own: a label
// holding a forbidden term of its code's rule has its code (and label) corrected when the rule
// says how, and is dropped otherwise. The corrected conditions are copies; `conds` is not
// changed. Without rules: the given list.
std::vector<ProfiloCondizione> ApplyLabelIcdSyncFilter(const std::vector<ProfiloCondizione>& conds);
// The same filter for the profile builder's tracking: each correction is also made on `held`,
// so that comparing `held` with the result finds only the conditions the filter dropped (a
// corrected condition is not recorded as removed under its old code).
std::vector<ProfiloCondizione> ApplyLabelIcdSyncFilterOnHeld(std::vector<ProfiloCondizione>& held);

// The conditions compatible with the patient's sex, in order, in a list of its own. The sex is
// trimmed and upper-cased; one other than "M" or "F" drops every restricted condition. With an
// empty sex or without sex rules, the given list unchanged.
std::vector<ProfiloCondizione> ApplySexRestrictionFilter(const std::vector<ProfiloCondizione>& conds,
                                                         std::string_view sesso);

}  // namespace breluna::engine
