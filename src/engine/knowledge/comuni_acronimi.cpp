/*
 * Fills two global tables from JSON documents at start-up, both by the same path: empty the
 * global, load and check the document, collect into a local container, then move that into the
 * global and report its size. The global is touched only at the two ends, so a failure in between
 * leaves it empty rather than half filled.
 */
#include "engine/knowledge/comuni_acronimi.h"

#include "common/jsondoc.h"
#include "common/msgfmt.h"
#include "common/text.h"

namespace breluna::engine {

std::set<std::string> comuniItaliani;
std::map<std::string, std::vector<std::string>> acronimiMedici;

namespace {

// Writers spell the same municipality "Sant'Angelo", "Sant’Angelo" or "Sant Angelo".
std::string normalizzaComune(std::string_view name) {
  std::string s = text::ToLower(text::TrimSpace(name));
  s = text::ReplaceAll(s, "'", " ");
  s = text::ReplaceAll(s, "\u2019", " ");
  s = text::ReplaceAll(s, "-", " ");
  // Splitting into fields and rejoining absorbs the doubled blanks the replacements can leave:
  // "Sant' Angelo" holds two blanks by now and ends as "sant angelo".
  std::string out;
  for (auto f : text::Fields(s)) {
    if (!out.empty()) out += ' ';
    out += f;
  }
  return out;
}

}  // namespace

startup::LoadResult loadComuniItaliani(const jsondoc::Source& docs) {
  comuniItaliani.clear();
  auto doc = jsondoc::Load(docs, "comuni_italiani.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  if (!doc->is_object()) return startup::DocumentFailed(Error("the document is not an object"));
  std::set<std::string> names;
  if (auto it = doc->find("comuni"); it != doc->end() && !it->is_null()) {
    if (!it->is_array()) return startup::DocumentFailed(Error("comuni: not a list"));
    for (const auto& n : *it) {
      if (!n.is_string()) return startup::DocumentFailed(Error("comuni: not a list of texts"));
      // Spellings that normalise alike share one entry, so the reported size can be below the
      // list's length. A name made only of blanks, hyphens or apostrophes comes out empty and is
      // dropped.
      if (std::string name = normalizzaComune(n.get<std::string>()); !name.empty()) names.insert(std::move(name));
    }
  }
  comuniItaliani = std::move(names);
  return startup::TableSizes{{"comuni", comuniItaliani.size()}};
}

startup::LoadResult loadAcronimiMedici(const jsondoc::Source& docs) {
  acronimiMedici.clear();
  auto doc = jsondoc::Load(docs, "acronimi_medici.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  if (!doc->is_object()) return startup::DocumentFailed(Error("the document is not an object"));
  std::map<std::string, std::vector<std::string>> out;
  if (auto it = doc->find("acronimi"); it != doc->end() && !it->is_null()) {
    if (!it->is_object()) return startup::DocumentFailed(Error("acronimi: not an object"));
    for (const auto& [acronym, meaning] : it->items()) {
      // The key is created only when a text is pushed, so no acronym is left with an empty list.
      if (meaning.is_string()) {
        out[acronym].push_back(meaning.get<std::string>());
      } else if (meaning.is_array()) {
        for (const auto& m : meaning)
          if (m.is_string()) out[acronym].push_back(m.get<std::string>());
      }
    }
  }
  acronimiMedici = std::move(out);
  return startup::TableSizes{{"acronimi", acronimiMedici.size()}};
}

}  // namespace breluna::engine
