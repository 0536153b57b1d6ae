#include "engine/model/filtered_conds.h"

#include <unordered_set>

namespace breluna::engine {

std::string condIdentity(const ProfiloCondizione& c) { return c.Nome + "|" + c.CodiceICD9; }

std::vector<ProfiloCondizione> trackFilteredConds(ClinicalProfile* profile, const std::vector<ProfiloCondizione>& before,
                                                  std::vector<ProfiloCondizione> after, std::string_view filterName,
                                                  std::string_view reason) {
  if (!profile || before.size() == after.size()) return after;
  std::unordered_set<std::string> kept;
  kept.reserve(after.size());
  for (const auto& c : after) kept.insert(condIdentity(c));
  for (const auto& c : before)
    if (!kept.contains(condIdentity(c)))
      profile->FilteredConds.push_back({c, std::string(filterName), std::string(reason)});
  return after;
}

}  // namespace breluna::engine
