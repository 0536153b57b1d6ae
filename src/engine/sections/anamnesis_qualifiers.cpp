#include "engine/sections/anamnesis_qualifiers.h"

#include "common/jsondoc.h"
#include "common/msgfmt.h"

namespace breluna::engine {
namespace {

std::map<std::string, std::string, std::less<>> table;

}  // namespace

startup::LoadResult loadAnamnesisQualifiers() {
  table.clear();
  auto doc = jsondoc::LoadObject("anamnesis_qualifiers.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  std::map<std::string, std::string, std::less<>> loaded;
  if (auto it = doc->find("qualifiers"); it != doc->end() && !it->is_null()) {
    if (!it->is_object()) return startup::DocumentFailed(Error("qualifiers: atteso un oggetto"));
    for (const auto& [cond, phrase] : it->items()) {
      if (jsondoc::IsCommentKey(cond)) continue;
      if (!phrase.is_string()) return startup::DocumentFailed(Errorf("qualifiers.%s: atteso un testo", cond));
      loaded[cond] = phrase.get<std::string>();
    }
  }
  table = std::move(loaded);
  return startup::TableSizes{{"anamnesisQualifiers", table.size()}};
}

const std::map<std::string, std::string, std::less<>>& anamnesisQualifiers() { return table; }

const std::string* anamnesisQualifier(std::string_view condition) {
  auto it = table.find(condition);
  return it == table.end() ? nullptr : &it->second;
}

}  // namespace breluna::engine
