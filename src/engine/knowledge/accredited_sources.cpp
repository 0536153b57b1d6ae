#include "engine/knowledge/accredited_sources.h"

#include <set>
#include <utility>
#include <vector>

#include "common/log.h"
#include "common/msgfmt.h"
#include "common/text.h"
#include "engine/knowledge/conditions.h"
#include "engine/knowledge/fonti_accreditate.h"

namespace breluna::engine {

std::map<std::string, std::string> accreditedKeywordOrigin;

startup::LoadResult initAccreditedSources() {
  accreditedKeywordOrigin.clear();
  fonti_accreditate::Reset();
  return startup::TableSizes{};
}

startup::LoadResult enrichFromAccreditedSources(const jsondoc::Source& docs) {
  const auto& index = fonti_accreditate::Load(docs);
  size_t added = 0;
  for (auto& rule : conditionRules) {
    auto rows = index.ByCondition.find(rule.Nome);
    if (rows == index.ByCondition.end()) continue;
    std::vector<std::pair<std::string, std::string>> collected;  // keyword as written, origin
    std::set<std::string> seen;
    for (const auto& row : rows->second) {
      for (const auto& kw : row.AddKeywords) {
        if (seen.insert(kw).second) collected.emplace_back(kw, Sprintf("%s — %s", row.Source, row.Voce));
      }
    }
    if (collected.empty()) continue;
    std::set<std::string> present;
    for (const auto& kw : rule.Keywords) present.insert(text::ToLower(kw));
    for (const auto& [kw, origin] : collected) {
      std::string k = text::ToLower(text::TrimSpace(kw));
      if (k.empty() || !present.insert(k).second) continue;
      rule.Keywords.push_back(k);
      accreditedKeywordOrigin[k] = origin;
      ++added;
    }
  }
  log::Printf("[fonti_accreditate] caricate: %d condition mapping, %d keyword, %d farmaci. %d keyword aggiunte al matcher.",
              index.ByCondition.size(), index.KeywordSources.size(), index.PharmaByActive.size(), added);
  return startup::TableSizes{{"ByCondition", index.ByCondition.size()},
                             {"KeywordSources", index.KeywordSources.size()},
                             {"PharmaByActive", index.PharmaByActive.size()},
                             {"keywordsAdded", added}};
}

}  // namespace breluna::engine
