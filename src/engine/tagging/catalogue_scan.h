// The condition catalogue prepared for reading a document in one pass.
//
// Every catalogue keyword, and the lower-cased forms that the neighbour index of clause scoping
// and the excerpts read, goes into one multi-pattern index; each keyword's number in that index is kept
// per rule, so that after one scan of a document the tagger reads a rule's occurrences by number,
// skips at once every rule none of whose keywords occurs, and hands the neighbour index its
// occurrences without searching again.
//
//   auto scan = CurrentCatalogueScan();        // built on first use, rebuilt when the catalogue changes
//   KeywordHits hits = scan->index.Scan(lower);
//   for (size_t r = 0; r < conditionRules.size(); ++r)
//     if (scan->RuleOccurs(r, hits)) matchConditionCtxLayoutSez(..., conditionRules[r], ..., &hits);
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/knowledge/clause_scoping.h"
#include "engine/knowledge/keyword_index.h"

namespace breluna::engine {

struct CatalogueScan {
  KeywordIndex index;
  // Per rule in catalogue order, the index numbers of its non-empty keywords.
  std::vector<std::vector<uint32_t>> keywordIds;
  // Per rule, parallel to its Keywords, the index number of each keyword lower-cased (the form
  // the excerpts search); UINT32_MAX for an empty keyword.
  std::vector<std::vector<uint32_t>> lowerKeywordIds;
  // Every non-blank keyword of every rule, lower-cased and trimmed, with its index number, in
  // catalogue order (the neighbour index filters them by length itself).
  struct NeighbourKey {
    size_t rule;
    std::string key;
    uint32_t id;
  };
  std::vector<NeighbourKey> neighbourKeys;
  // Per index number, the rules that have the keyword and the neighbour keys that are it
  // (positions in keywordIds and neighbourKeys), so a scan is read from what occurs.
  std::vector<std::vector<uint32_t>> rulesOf, neighbourKeysOf;

  // Whether any keyword of rule r occurs in the scanned text; a rule for which this is false
  // cannot match.
  bool RuleOccurs(size_t r, const KeywordHits& hits) const;
  // The same for every rule at once, read from the keywords that occur (one flag per rule).
  std::vector<bool> OccurringRules(const KeywordHits& hits) const;
  // The neighbour index's keys with the occurrences of this scan (keys that do not occur left out).
  std::vector<conditionKwKey> NeighbourKeys(const KeywordHits& hits) const;
};

// The scan of conditionRules as they are now. Built on first use and again whenever the rules'
// names or keywords change (tests rebuild the catalogue); callers keep the pointer for the
// document they are tagging.
std::shared_ptr<const CatalogueScan> CurrentCatalogueScan();

}  // namespace breluna::engine
