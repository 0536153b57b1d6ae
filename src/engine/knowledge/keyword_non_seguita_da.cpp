#include "engine/knowledge/keyword_non_seguita_da.h"

#include <map>
#include <string>
#include <vector>

#include "common/jsondoc.h"
#include "common/log.h"
#include "common/text.h"

namespace breluna::engine {
namespace {

std::map<std::string, std::vector<std::string>, std::less<>>& Rules() {
  static std::map<std::string, std::vector<std::string>, std::less<>> r;
  return r;
}

}  // namespace

startup::LoadResult initKeywordNonSeguitaDa() {
  Rules().clear();
  return startup::TableSizes{};
}

startup::LoadResult loadKeywordNonSeguitaDa() {
  auto doc = jsondoc::Load("keyword_non_seguita_da.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  std::map<std::string, std::vector<std::string>, std::less<>> rules;
  if (auto it = doc->find("regole"); it != doc->end() && it->is_object()) {
    for (const auto& [key, words] : it->items()) {
      std::string k = text::ToLower(text::TrimSpace(key));
      if (k.empty() || jsondoc::IsCommentKey(key) || !words.is_array()) continue;
      std::vector<std::string> ws;
      for (const auto& w : words) {
        if (!w.is_string()) continue;
        std::string l = text::ToLower(text::TrimSpace(w.get<std::string>()));
        if (!l.empty()) ws.push_back(std::move(l));
      }
      if (!ws.empty()) rules[k] = std::move(ws);
    }
  }
  Rules() = std::move(rules);
  log::Printf("[keyword_non_seguita_da] loaded: %d regole", Rules().size());
  return startup::TableSizes{{"regole", Rules().size()}};
}

bool keywordSeguitaDaQualificatoreAltrui(std::string_view keyword, std::string_view text, size_t p, size_t n) {
  auto it = Rules().find(text::ToLower(text::TrimSpace(keyword)));
  if (it == Rules().end()) return false;
  size_t i = std::min(p + n, text.size());
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
  std::string_view rest = text.substr(i);
  for (const auto& w : it->second) {
    if (!rest.starts_with(w)) continue;
    if (!text::IsWordAt(rest, w.size())) return true;
  }
  return false;
}

}  // namespace breluna::engine
