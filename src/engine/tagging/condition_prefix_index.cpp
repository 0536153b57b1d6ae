#include "engine/tagging/condition_prefix_index.h"

#include <mutex>
#include <set>

#include "engine/knowledge/conditions.h"

namespace breluna::engine {

std::map<std::string, std::string> buildCondNamePerPrefisso(const std::map<std::string, std::string>& codeToCond) {
  std::map<std::string, std::set<std::string>> groups;
  for (const auto& [code, name] : codeToCond)
    if (code.size() >= 3 && !name.empty()) groups[code.substr(0, 3)].insert(name);
  std::map<std::string, std::string> index;
  for (const auto& [prefix, names] : groups)
    if (names.size() == 1) index.emplace(prefix, *names.begin());
  return index;
}

const std::map<std::string, std::string>& condNamePerPrefisso() {
  static std::once_flag once;
  static std::map<std::string, std::string> index;
  std::call_once(once, [] { index = buildCondNamePerPrefisso(codeToCondition); });
  return index;
}

}  // namespace breluna::engine
