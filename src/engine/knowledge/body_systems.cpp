/*
 * Turns a document that lists conditions under each body system into a map from condition to
 * system, and answers lookups from it. The loader clears the shared map first and fills it only
 * after the whole document has passed its checks, so a failure leaves it empty, never half filled.
 */
#include "engine/knowledge/body_systems.h"

#include "common/jsondoc.h"
#include "common/msgfmt.h"

namespace breluna::engine {

std::map<std::string, std::string> conditionBodySystem;

startup::LoadResult loadBodySystems(const jsondoc::Source& docs) {
  conditionBodySystem.clear();
  auto doc = jsondoc::Load(docs, "body_systems.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  if (!doc->is_object()) return startup::DocumentFailed(Error("the document is not an object"));
  std::map<std::string, std::string> inverted;
  // A missing or null "systems" is accepted and gives an empty table with a successful result.
  if (auto it = doc->find("systems"); it != doc->end() && !it->is_null()) {
    if (!it->is_object()) return startup::DocumentFailed(Error("systems: not an object"));
    for (const auto& [system, conditions] : it->items()) {
      if (!conditions.is_array()) return startup::DocumentFailed(Errorf("systems.%s: not a list", system));
      for (const auto& c : conditions) {
        if (!c.is_string()) return startup::DocumentFailed(Errorf("systems.%s: not a list of texts", system));
        // A condition listed twice ends under the last system that lists it.
        inverted[c.get<std::string>()] = system;
      }
    }
  }
  conditionBodySystem = std::move(inverted);
  return startup::TableSizes{{"conditionBodySystem", conditionBodySystem.size()}};
}

// The match is exact, with no trimming or change of case.
std::string BodySystemOf(std::string_view condition) {
  auto it = conditionBodySystem.find(std::string(condition));
  return it == conditionBodySystem.end() ? std::string() : it->second;
}

}  // namespace breluna::engine
