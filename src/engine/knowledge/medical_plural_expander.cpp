#include "engine/knowledge/medical_plural_expander.h"

#include <unordered_map>
#include <vector>

#include "common/jsondoc.h"
#include "common/log.h"
#include "common/text.h"
#include "engine/knowledge/conditions.h"
#include "engine/knowledge/keyword_expansion.h"

namespace breluna::engine {
namespace {

std::map<std::string, std::string, std::less<>> plurali;
// The same pairs hashed, for the start-up expansion's one lookup per word of every keyword; the
// views point into the nodes of `plurali`, which never move.
std::unordered_map<std::string_view, std::string_view> pluraliIndex;

// Calls `f` on every blank-separated word of `s`, as text::Fields splits it; ASCII text (most
// keywords) is split in place without building the list.
template <class F>
void forEachWord(std::string_view s, F&& f) {
  bool ascii = true;
  for (unsigned char c : s) ascii = ascii && c < 0x80;
  if (!ascii) {
    for (std::string_view w : text::Fields(s)) f(w);
    return;
  }
  auto blank = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && blank(static_cast<unsigned char>(s[i]))) ++i;
    size_t start = i;
    while (i < s.size() && !blank(static_cast<unsigned char>(s[i]))) ++i;
    if (i > start) f(s.substr(start, i - start));
  }
}

std::string_view wordCore(std::string_view f) {
  while (!f.empty() && (f.back() == '.' || f.back() == ',' || f.back() == ';' || f.back() == ':')) f.remove_suffix(1);
  return f;
}

// The plural of a word's core, or an empty view when it has none other than itself.
std::string_view pluralOf(std::string_view core) {
  auto it = pluraliIndex.find(core);
  if (it == pluraliIndex.end() || it->second == core) return {};
  return it->second;
}

}  // namespace

const std::map<std::string, std::string, std::less<>>& medicalPlurals() { return plurali; }

startup::LoadResult initMedicalPluralExpander() {
  pluraliIndex.clear();
  plurali.clear();
  return startup::TableSizes{{"plurali", 0}};
}

startup::LoadResult loadMedicalPluralExpander(const jsondoc::Source& docs) {
  pluraliIndex.clear();
  plurali.clear();
  auto doc = jsondoc::Load(docs, "medical_plural.json");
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
  pluraliIndex.reserve(plurali.size());
  for (const auto& [s, p] : plurali) pluraliIndex.emplace(s, p);
  return startup::TableSizes{{"plurali", plurali.size()}};
}

std::pair<std::string, bool> pluralizeKeyword(std::string_view keyword) {
  std::string lower = LowerForm(keyword);
  // Most keywords have no word with a plural: they are answered without building a text.
  bool changed = false;
  forEachWord(lower, [&](std::string_view f) { changed = changed || !pluralOf(wordCore(f)).empty(); });
  if (!changed) return {"", false};
  std::string out;
  out.reserve(lower.size() + 8);
  forEachWord(lower, [&](std::string_view f) {
    std::string_view core = wordCore(f);
    if (!out.empty()) out += ' ';
    if (std::string_view p = pluralOf(core); !p.empty()) {
      out += p;
      out += f.substr(core.size());
    } else {
      out += f;
    }
  });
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
