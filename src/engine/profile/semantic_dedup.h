// Conditions that say the same thing twice, removed before a certificate section lists them, and
// the comparisons with which the section builders tell two diagnosis labels apart.
//
//   auto kept = semanticDedupConditions(profile.Condizioni);   // may write the primary tumour
//   for (const auto& c : kept.list()) ...
//   if (diagWordOverlap(text::ToLower(a.Label), text::ToLower(b.Label)) >= 0.8) ...
//
// The pass reads the subsumption rules and the comparisons the diagnosis synonyms loaded at
// start-up; nothing here keeps state between calls except the synonym table, built once.
#pragma once
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

// The kept conditions: the given list itself when nothing was removed, otherwise a list of its
// own. Refers to the given list, which must outlive it.
class DedupedConditions {
 public:
  explicit DedupedConditions(const std::vector<ProfiloCondizione>& given) : given_(&given) {}
  DedupedConditions(const std::vector<ProfiloCondizione>& given, std::vector<ProfiloCondizione> kept)
      : given_(&given), kept_(std::move(kept)) {}
  const std::vector<ProfiloCondizione>& list() const { return kept_ ? *kept_ : *given_; }
  // True when some condition was removed (list() is then a new list).
  bool removedAny() const { return kept_.has_value(); }

 private:
  const std::vector<ProfiloCondizione>* given_;
  std::optional<std::vector<ProfiloCondizione>> kept_;
};

// Removes the conditions another one makes redundant, by the "semantic" and "causal_chain"
// subsumption rules, a remission beside active or metastatic disease, and a primary tumour or its
// metastases when both are present. When the metastases go, their sites become the phrase
// "con metastasi …" of the primary tumour's functional impact, written into `conds` itself, so
// the caller's list carries it even though the metastases stay there. Never fails.
DedupedConditions semanticDedupConditions(std::vector<ProfiloCondizione>& conds);
DedupedConditions semanticDedupConditions(std::vector<ProfiloCondizione>&& conds) = delete;

// True when both labels (the caller lower-cases them) hold a malignancy word ("neoplasia",
// "carcinoma", "tumore", "maligna" …) and, for one organ group, each holds one of that group's
// stems (not necessarily the same one). Plain case-sensitive substring tests; false otherwise.
bool isSameOncologicSite(std::string_view a, std::string_view b);

// True when each label (lower case) names an organ of the groups above, blood and lymph among
// them, with or without a malignancy word, and the two share no group: two tumours, never one (a
// colon cancer under treatment is no step of a lymphoma in remission).
bool otherOncologicSites(std::string_view a, std::string_view b);
// True when the label (lower case) names an organ of the groups above.
bool namesOncologicSite(std::string_view label);

// The words that say the organ of a tumour, in lower case: its label when the label names an
// organ of the groups above, else the label with its excerpt, whose organ the history's broad
// label («degli organi genitali», «del tratto gastrointestinale») does not tell.
std::string oncologicSiteText(const ProfiloCondizione& c);

// True when each label (lower case) holds one of the cognitive stems ("cognitiv", "demenza",
// "alzheimer", "mci" …), not necessarily the same one.
bool isSameCognitiveDomain(std::string_view a, std::string_view b);

// A term of the diagnosis synonyms to every term paired with it, both ways, as written.
using DiagSynonymTable = std::map<std::string, std::set<std::string>, std::less<>>;
DiagSynonymTable buildDiagSynonymTable(const std::vector<std::pair<std::string, std::string>>& pairs);
// The table of the loaded synonym pairs, built at the first call (once, whatever the number of
// concurrent callers) and the same afterwards.
const DiagSynonymTable& getDiagSynonymSet();

// The share (0 to 1) of the significant words of A (longer than 2 bytes, not a stop word such as
// "del" or "con"; punctuation stays on the word) that B holds as written or through a synonym.
// Not symmetric. 0 when A has no significant word or either label has no word. The synonyms are
// looked up one word at a time, so a term of several words never matches.
double diagWordOverlap(std::string_view a, std::string_view b);
double diagWordOverlap(std::string_view a, std::string_view b, const DiagSynonymTable& synonyms);

}  // namespace breluna::engine
