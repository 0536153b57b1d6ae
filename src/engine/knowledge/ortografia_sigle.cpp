/*
 * Adds dotted spellings of acronyms to the keyword lists of the loaded catalogue. ExpandCatalogue
 * hands the lists to Espandi, which looks their words up in the acronym table, takes two forms
 * from siglaPuntata and offers them to a FormAppender. The table is file-wide state that the
 * expansion fills when it is empty; the catalogue has to be loaded beforehand.
 */
#include "engine/knowledge/ortografia_sigle.h"

#include <vector>

#include "common/jsondoc.h"
#include "common/log.h"
#include "common/msgfmt.h"
#include "common/text.h"
#include "engine/knowledge/conditions.h"
#include "engine/knowledge/keyword_expansion.h"

namespace breluna::engine {
namespace {

std::set<std::string> sigle;

size_t Espandi(std::vector<std::string>& list, conditionRule* rule) {
  FormAppender app(list, false);
  // Taken before the loop, so forms appended here are not expanded again; src is a copy because
  // the list may grow while views of its words are in use.
  const size_t n = list.size();
  for (size_t i = 0; i < n; ++i) {
    const std::string src = list[i];
    for (auto word : text::Fields(src)) {
      if (!sigle.contains(std::string(word))) continue;
      size_t at = src.find(word);
      auto [dotted, open] = siglaPuntata(word);
      for (const auto& form : {dotted, open}) {
        std::string c = src.substr(0, at) + form + src.substr(at + word.size());
        if (app.Add(c) && rule) InheritRequiredContext(*rule, src, c);
      }
    }
  }
  return app.added();
}

}  // namespace

const std::set<std::string>& sigleMediche() { return sigle; }

startup::LoadResult initOrtografiaSigle() {
  sigle.clear();
  return startup::TableSizes{{"sigle", 0}};
}

startup::LoadResult loadOrtografiaSigle(const jsondoc::Source& docs) {
  auto doc = jsondoc::Load(docs, "ortografia_sigle.json");
  // Returns before the assignment, so a failed parse leaves the previous table in place.
  if (!doc) return startup::DocumentFailed(Errorf("ortografia_sigle.json: %v", doc.error()));
  sigle = jsondoc::GetLowerSet(*doc, "sigle");
  return startup::TableSizes{{"sigle", sigle.size()}};
}

std::pair<std::string, std::string> siglaPuntata(std::string_view acronym) {
  std::string dotted;
  for (size_t i = 0; i < acronym.size();) {
    int len = 1;
    // Steps by whole characters, so a multi-byte letter gets one stop.
    text::DecodeRune(acronym, i, &len);
    dotted.append(acronym.substr(i, len));
    dotted.push_back('.');
    i += len;
  }
  // Guards the size() - 1 below, which would wrap around for an empty acronym.
  if (dotted.empty()) return {};
  return {dotted, dotted.substr(0, dotted.size() - 1)};
}

startup::LoadResult espandiOrtografiaSigle(const jsondoc::Source& docs) {
  if (sigle.empty()) {
    if (auto r = loadOrtografiaSigle(docs); !r) return r;
  }
  if (sigle.empty()) return startup::TableSizes{{"keywordsAdded", 0}, {"keywords", CountCatalogueKeywords()}};
  auto [added, conds] = ExpandCatalogue(Espandi);
  if (added > 0) log::Printf("[ortografia_sigle] %d forme puntate su %d condizioni", added, conds);
  return startup::TableSizes{{"keywordsAdded", added}, {"keywords", CountCatalogueKeywords()}};
}

}  // namespace breluna::engine
