#include "engine/knowledge/medical_plural_expander.h"

#include <vector>

#include "common/jsondoc.h"
#include "common/log.h"
#include "common/text.h"
#include "engine/knowledge/conditions.h"
#include "engine/knowledge/keyword_expansion.h"

namespace breluna::engine {
namespace {

std::map<std::string, std::string, std::less<>> plurali;

}  // namespace

const std::map<std::string, std::string, std::less<>>& medicalPlurals() { return plurali; }

startup::LoadResult initMedicalPluralExpander() {
  plurali.clear();
  return startup::TableSizes{{"plurali", 0}};
}

startup::LoadResult loadMedicalPluralExpander() {
  plurali.clear();
  auto doc = jsondoc::Load("medical_plural.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  auto tokens = doc->find("tokens");
  if (tokens != doc->end() && tokens->is_object()) {
    for (const auto& [k, v] : tokens->items()) {
      if (jsondoc::IsCommentKey(k) || !v.is_string()) continue;
      std::string s = text::ToLower(text::TrimSpace(k));
      std::string p = text::ToLower(text::TrimSpace(v.get<std::string>()));
      if (!s.empty() && !p.empty()) plurali[s] = p;
    }
  }
  return startup::TableSizes{{"plurali", plurali.size()}};
}

std::pair<std::string, bool> pluralizeKeyword(std::string_view keyword) {
  std::string lower = LowerForm(keyword);
  std::string out;
  out.reserve(lower.size() + 8);
  bool changed = false;
  for (auto f : text::Fields(lower)) {
    std::string_view core = f;
    while (!core.empty() && (core.back() == '.' || core.back() == ',' || core.back() == ';' || core.back() == ':'))
      core.remove_suffix(1);
    if (!out.empty()) out += ' ';
    auto it = plurali.find(core);
    if (it != plurali.end() && it->second != core) {
      out += it->second;
      out += f.substr(core.size());
      changed = true;
    } else {
      out += f;
    }
  }
  if (!changed) return {"", false};
  return {std::move(out), true};
}

startup::LoadResult expandKeywordsToPlural() {
  if (plurali.empty()) return startup::TableSizes{{"keywordsAdded", 0}, {"keywords", CountCatalogueKeywords()}};
  size_t added = 0, varianti = 0;
  for (auto& rule : conditionRules) {
    FormAppender app(rule.Keywords, true);
    const size_t n = rule.Keywords.size();
    for (size_t i = 0; i < n; ++i) {
      if (auto [form, ok] = pluralizeKeyword(rule.Keywords[i]); ok) app.Add(form);
    }
    added += app.added();
  }
  for (auto& [name, variants] : conditionVariants) {
    std::vector<std::string> keywords;
    keywords.reserve(variants.size());
    for (const auto& v : variants) keywords.push_back(v.Keyword);
    FormAppender app(keywords, true);
    const size_t n = variants.size();
    for (size_t i = 0; i < n; ++i) {
      auto [form, ok] = pluralizeKeyword(variants[i].Keyword);
      if (!ok || !app.Add(form)) continue;
      icd9Variant copy = variants[i];
      copy.Keyword = form;
      variants.push_back(std::move(copy));
    }
    varianti += app.added();
  }
  log::Printf("[medical_plural_expander] %d varianti plurali kw-cond + %d kw-variant (mappa %d token)", added,
              varianti, plurali.size());
  return startup::TableSizes{{"keywordsAdded", added},
                             {"variantsAdded", varianti},
                             {"keywords", CountCatalogueKeywords()},
                             {"variantKeywords", CountVariantKeywords()}};
}

}  // namespace breluna::engine
