// The specific code of an active neoplasia, looked up in the ICD-9-CM catalogue.
//
// The condition `neoplasia_attiva` carries the catalogue's generic code. When the analysis has
// the ICD-9-CM catalogue database, ResolveNeoplasiaICD9 searches the catalogue by the
// condition's own label (or, when it still has the catalogue's default label, by "neoplasia
// maligna " and its first site) and gives the condition and its certificate-code entry the first
// specific malignant-neoplasm code found:
//
//   ResolveNeoplasiaICD9(profile, [&](std::string_view q, int n) { return toCodes(db.Search(q, n)); });
//
// Only codes from 140 to 239 and V10 to V19 qualify; a ".9" (unspecified) subdivision is taken
// only when nothing more specific turns up; a three-character category takes its ".9" form when
// the catalogue has one. Never fails; without a search function nothing happens.
#pragma once
#include <functional>
#include <string_view>
#include <vector>

#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

// (query, maximum count) -> catalogue entries, best match first. A query that is exactly a code
// returns that code first.
using ICD9SearchFunc = std::function<std::vector<CodiceICD9>(std::string_view query, int limit)>;

void ResolveNeoplasiaICD9(ClinicalProfile& profile, const ICD9SearchFunc& search);

}  // namespace breluna::engine
