#include "engine/knowledge/abbreviazione_k.h"

#include "common/log.h"
#include "common/text.h"
#include "engine/knowledge/conditions.h"
#include "engine/knowledge/keyword_expansion.h"

namespace breluna::engine {
namespace {

// Longer names first where one begins another, so "neoplasia maligna del polmone" keeps its
// site whole.
constexpr std::string_view kTumourPrefixes[] = {"adenocarcinoma ",    "carcinoma ",      "neoplasia maligna ",
                                                "neoplasia ",         "tumore maligno ", "tumore ",
                                                "ca "};

}  // namespace

std::string formaK(std::string_view keyword) {
  for (auto p : kTumourPrefixes) {
    if (!keyword.starts_with(p)) continue;
    std::string_view site = text::TrimSpace(keyword.substr(p.size()));
    if (site.size() <= 3) return "";
    return "k " + std::string(site);
  }
  return "";
}

startup::LoadResult espandiAbbreviazioneK() {
  size_t added = 0, conds = 0;
  for (auto& rule : conditionRules) {
    FormAppender app(rule.Keywords, false);
    const size_t n = rule.Keywords.size();
    for (size_t i = 0; i < n; ++i) {
      const std::string src = rule.Keywords[i];
      std::string k = formaK(src);
      if (app.Add(k)) InheritRequiredContext(rule, src, k);
    }
    added += app.added();
    conds += app.added() > 0;
  }
  if (added > 0) log::Printf("[abbreviazione_k] %d forme «k <sede>» su %d condizioni", added, conds);
  return startup::TableSizes{{"keywordsAdded", added}, {"keywords", CountCatalogueKeywords()}};
}

}  // namespace breluna::engine
