/*
 * Keeps one process-wide set of lower-cased drug names, filled from two lists of a document and
 * queried by name. Names are lower-cased by the same function on loading and on lookup, which is
 * what makes them match.
 */
#include "engine/knowledge/farmaci_italiani.h"

#include <string>
#include <unordered_set>

#include "common/jsondoc.h"
#include "common/text.h"

namespace breluna::engine {
namespace {

std::unordered_set<std::string>& Set() {
  static std::unordered_set<std::string> s;
  return s;
}

}  // namespace

startup::LoadResult loadFarmaciItaliani(const jsondoc::Source& docs) {
  Set().clear();
  auto doc = jsondoc::LoadObject(docs, "farmaci_italiani.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  // Both lists gather here first, so an error in the second publishes nothing from the first. A
  // name in both counts once.
  std::unordered_set<std::string> names;
  for (const char* key : {"principi_attivi", "nomi_commerciali"}) {
    auto list = jsondoc::ReadStringList(*doc, key);
    if (!list) return startup::DocumentFailed(list.error());
    for (const auto& n : *list) names.insert(text::ToLower(n));
  }
  Set() = std::move(names);
  return startup::TableSizes{{"farmaciItaliani", Set().size()}};
}

bool IsFarmacoItaliano(std::string_view name) {
  std::string_view n = text::TrimSpace(name);
  return !n.empty() && Set().contains(text::ToLower(n));
}

std::size_t farmaciItalianiCount() { return Set().size(); }

}  // namespace breluna::engine
