/*
 * Decides whether a benign-lesion anti-keyword loses its veto because other words near it prove
 * malignancy. Loading fills two word tables shared by the whole module, both trimmed and
 * lower-cased, and the query only reads them. The query neither trims nor lower-cases its
 * arguments, so callers must pass text already in lower case.
 */
#include "engine/knowledge/anti_keyword_altra_lesione.h"

#include <set>
#include <string>
#include <vector>

#include "common/jsondoc.h"
#include "common/text.h"

namespace breluna::engine {
namespace {

struct Tables {
  std::set<std::string, std::less<>> altraLesione;
  std::vector<std::string> provaMalignita;
};
Tables& T() {
  static Tables t;
  return t;
}

std::vector<std::string> cleaned(const std::vector<std::string>& in) {
  std::vector<std::string> out;
  for (const auto& s : in) {
    std::string t = text::ToLower(text::TrimSpace(s));
    if (!t.empty()) out.push_back(std::move(t));
  }
  return out;
}

}  // namespace

startup::LoadResult initAntiAltraLesione() {
  T() = Tables{};
  return startup::TableSizes{};
}

startup::LoadResult loadAntiAltraLesione(const jsondoc::Source& docs) {
  auto doc = jsondoc::Load(docs, "anti_keyword_altra_lesione.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  Tables t;
  for (auto& s : cleaned(jsondoc::GetStrings(*doc, "termini_altra_lesione"))) t.altraLesione.insert(std::move(s));
  t.provaMalignita = cleaned(jsondoc::GetStrings(*doc, "prova_malignita"));
  T() = std::move(t);
  return startup::TableSizes{{"termini_altra_lesione", T().altraLesione.size()},
                             {"prova_malignita", T().provaMalignita.size()}};
}

bool antiKeywordDisarmata(std::string_view antiKeyword, std::string_view window) {
  const auto& t = T();
  if (!t.altraLesione.count(antiKeyword) || antiKeyword.empty()) return false;
  // The anti-keyword is blanked first, so a malignancy term that occurs only inside it proves
  // nothing. The space keeps the words around it from joining into a new match.
  std::string w = text::ReplaceAll(window, antiKeyword, " ");
  return text::ContainsAny(w, t.provaMalignita);
}

}  // namespace breluna::engine
