/*
 * Holds one label-to-name map, filled from its document at load and only read afterwards. Lookups
 * match the label exactly, with no change of case or spacing.
 */
#include "engine/tagging/lab_name_aliases.h"

#include "common/jsondoc.h"

namespace breluna::engine {
namespace {

std::map<std::string, std::string, std::less<>>& table() {
  static std::map<std::string, std::string, std::less<>> t;
  return t;
}

}  // namespace

startup::LoadResult loadLabNameAliases(const jsondoc::Source& docs) {
  table().clear();
  auto doc = jsondoc::LoadObject(docs, "lab_name_aliases.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  auto aliases = jsondoc::ReadStringMap(*doc, "aliases");
  if (!aliases) return startup::DocumentFailed(aliases.error());
  // Comment keys of the document are left out, so they can neither be looked up nor add to the
  // size reported.
  for (auto& [label, name] : *aliases)
    if (!jsondoc::IsCommentKey(label)) table().emplace(label, std::move(name));
  return startup::TableSizes{{"aliases", table().size()}};
}

const std::map<std::string, std::string, std::less<>>& labNameAliases() { return table(); }

std::optional<std::string> labNameAlias(std::string_view label) {
  if (auto it = table().find(label); it != table().end()) return it->second;
  return std::nullopt;
}

}  // namespace breluna::engine
