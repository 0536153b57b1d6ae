#include "engine/tagging/catalogue_scan.h"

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
  return scan;
}

}  // namespace

bool CatalogueScan::RuleOccurs(size_t r, const KeywordHits& hits) const {
  if (r >= keywordIds.size()) return true;
  for (uint32_t id : keywordIds[r])
    if (!hits.At(id).empty()) return true;
  return false;
}

std::vector<conditionKwKey> CatalogueScan::NeighbourKeys(const KeywordHits& hits) const {
  std::vector<conditionKwKey> out;
  out.reserve(neighbourKeys.size());
  for (const auto& n : neighbourKeys) {
    conditionKwKey k{n.rule, n.key, std::nullopt};
    if (n.id != UINT32_MAX) {
      k.found = hits.At(n.id);
      if (k.found->empty()) continue;  // adds nothing to the index
    }
    out.push_back(k);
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
