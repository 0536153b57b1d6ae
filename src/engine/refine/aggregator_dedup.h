// Aggregator dedup: several catalogue conditions can describe one clinical entity, a generic
// condition next to its specific form (peripheral neuropathy next to diabetic polyneuropathy)
// or two codes of different families for the same fracture of the same bone. Two table-driven
// rules drop the redundant ones:
//   cross-family  a subordinate condition goes when its master is also present;
//   same anatomy  among conditions whose labels name one site and whose codes lie in one family
//                 (or in families the table joins for that site) only the most specific code stays.
//
//   loadAggregatorDedupGroups();                              // once, at start
//   auto kept = ApplyAggregatorDedup(profile.Condizioni);     // run through runTrackedPass
#pragma once
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/knowledge/startup.h"
#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

struct aggregatorDedupGroupsFile {
  std::map<std::string, std::string> crossFamilyDedup;  // subordinate → master, lower-cased
  // generic condition → the specific form that replaces it, only while the generic one still
  // carries its catalogue code (one resolved to another site is another condition)
  std::map<std::string, std::string> genericDedup;
  std::map<std::string, std::string> anatomicAlias;     // label word → anatomic key, lower-cased
  std::map<std::string, std::set<std::string>> sameAnatomyFamilies;  // key → three-digit families
};

// Reads aggregator_dedup.json; a document that does not parse leaves the tables empty, and the
// pass then drops nothing.
startup::LoadResult loadAggregatorDedupGroups(const jsondoc::Source& docs = {});
const aggregatorDedupGroupsFile& aggregatorDedupGroups();

// A new list without the dropped conditions, the others in input order. Reads Nome, Label and
// CodiceICD9 as stored (never the reviewer's overrides). Conditions without a code or a
// recognisable site are never grouped.
std::vector<ProfiloCondizione> ApplyAggregatorDedup(const std::vector<ProfiloCondizione>& conds);

// The anatomic key of the first alias word (longest first) the lower-cased label contains; ""
// when none.
std::string anatomicKey(std::string_view label);

// The number of characters after the first "." of a code; 0 without a period.
int icd9SpecificityScore(std::string_view code);

}  // namespace breluna::engine
