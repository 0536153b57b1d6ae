#include "engine/tagging/catalogue_scan.h"

#include <algorithm>
#include <mutex>

#include "common/text.h"
#include "engine/knowledge/conditions.h"

namespace breluna::engine {
namespace {

// Changes when a rule is added, removed or renamed, or a keyword is added, removed or changes
// length: cheap enough to check on every document.
size_t fingerprint() {
  size_t fp = conditionRules.size();
  for (const auto& r : conditionRules) {
    fp = fp * 31 + std::hash<std::string>{}(r.Nome);
    fp = fp * 31 + r.Keywords.size();
    for (const auto& k : r.Keywords) fp = fp * 131 + k.size();
  }
  return fp;
}

std::shared_ptr<const CatalogueScan> build() {
  auto scan = std::make_shared<CatalogueScan>();
  std::vector<std::string> all;
  for (size_t r = 0; r < conditionRules.size(); ++r)
    for (const auto& k : conditionRules[r].Keywords) {
      all.push_back(k);
      all.push_back(text::ToLower(k));  // the form the excerpts search
      std::string key = text::ToLower(text::TrimSpace(k));
      if (key.empty()) continue;  // a blank keyword has no occurrence
      all.push_back(key);
      scan->neighbourKeys.push_back({r, std::move(key), 0});
    }
  scan->index = KeywordIndex(all);
  scan->keywordIds.resize(conditionRules.size());
  scan->lowerKeywordIds.resize(conditionRules.size());
  for (size_t r = 0; r < conditionRules.size(); ++r)
    for (const auto& k : conditionRules[r].Keywords) {
      if (auto id = scan->index.Id(k)) scan->keywordIds[r].push_back(*id);
      scan->lowerKeywordIds[r].push_back(scan->index.Id(text::ToLower(k)).value_or(UINT32_MAX));
    }
  for (auto& n : scan->neighbourKeys) n.id = scan->index.Id(n.key).value_or(UINT32_MAX);
  scan->rulesOf.resize(scan->index.size());
  scan->neighbourKeysOf.resize(scan->index.size());
  for (size_t r = 0; r < scan->keywordIds.size(); ++r)
    for (uint32_t id : scan->keywordIds[r])
      if (auto& rules = scan->rulesOf[id]; rules.empty() || rules.back() != r) rules.push_back(static_cast<uint32_t>(r));
  for (size_t k = 0; k < scan->neighbourKeys.size(); ++k)
    if (uint32_t id = scan->neighbourKeys[k].id; id != UINT32_MAX) scan->neighbourKeysOf[id].push_back(static_cast<uint32_t>(k));
  return scan;
}

}  // namespace

bool CatalogueScan::RuleOccurs(size_t r, const KeywordHits& hits) const {
  if (r >= keywordIds.size()) return true;
  for (uint32_t id : keywordIds[r])
    if (!hits.At(id).empty()) return true;
  return false;
}

std::vector<bool> CatalogueScan::OccurringRules(const KeywordHits& hits) const {
  std::vector<bool> out(keywordIds.size(), false);
  for (uint32_t id : hits.Found())
    if (id < rulesOf.size())
      for (uint32_t r : rulesOf[id]) out[r] = true;
  return out;
}

std::vector<conditionKwKey> CatalogueScan::NeighbourKeys(const KeywordHits& hits) const {
  // The keys that occur, back in catalogue order; every non-blank key is indexed.
  std::vector<uint32_t> keys;
  for (uint32_t id : hits.Found())
    if (id < neighbourKeysOf.size()) keys.insert(keys.end(), neighbourKeysOf[id].begin(), neighbourKeysOf[id].end());
  std::sort(keys.begin(), keys.end());
  std::vector<conditionKwKey> out;
  out.reserve(keys.size());
  for (uint32_t k : keys) {
    const auto& n = neighbourKeys[k];
    out.push_back({n.rule, n.key, hits.At(n.id)});
  }
  return out;
}

std::shared_ptr<const CatalogueScan> CurrentCatalogueScan() {
  static std::mutex mu;
  static std::shared_ptr<const CatalogueScan> scan;
  static size_t built = 0;
  size_t fp = fingerprint();
  std::lock_guard<std::mutex> lock(mu);
  if (!scan || fp != built) {
    scan = build();
    built = fp;
  }
  return scan;
}

}  // namespace breluna::engine
