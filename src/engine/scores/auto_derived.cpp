#include "engine/scores/auto_derived.h"

#include <map>
#include <string>

#include "common/text.h"

namespace breluna::engine {

bool IsCondAutoDerived(const ProfiloCondizione& cond) {
  static constexpr std::string_view kPrefixes[] = {"complication_routing:", "lab_inference:", "implicit_coverage:",
                                                   "infer_from_"};
  for (const auto& d : cond.Derivazioni)
    for (const auto& tag : d.Regole) {
      std::string lower = text::ToLower(tag);
      for (auto p : kPrefixes)
        if (lower.starts_with(p)) return true;
    }
  return !cond.Evidenza.empty();
}

bool HasAnyAutoDerivedInTop5(const ClinicalProfile& profile) {
  if (profile.CodiciICD9.empty()) return false;
  std::map<std::string, const ProfiloCondizione*> byCode;
  for (const auto& c : profile.Condizioni) byCode[c.CodiceICD9] = &c;
  for (const auto& code : profile.CodiciICD9) {
    if (!code.Primario) continue;
    auto it = byCode.find(code.Codice);
    if (it != byCode.end() && IsCondAutoDerived(*it->second)) return true;
  }
  return false;
}

}  // namespace breluna::engine
