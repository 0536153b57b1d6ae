#include "engine/refine/provenance.h"

#include <set>
#include <string>

namespace breluna::engine {
namespace {

std::string derivationKey(const Derivazione& d) {
  std::string key = d.File;
  key.push_back('\0');
  key += d.Keyword;
  return key;
}

}  // namespace

void mergeProvenance(ProfiloCondizione& target, const ProfiloCondizione& other) {
  std::set<std::string, std::less<>> sources(target.Sorgenti.begin(), target.Sorgenti.end());
  for (const auto& s : other.Sorgenti)
    if (sources.insert(s).second) target.Sorgenti.push_back(s);

  std::set<std::string> keys;
  for (const auto& d : target.Derivazioni) keys.insert(derivationKey(d));
  for (const auto& d : other.Derivazioni)
    if (keys.insert(derivationKey(d)).second) target.Derivazioni.push_back(d);
}

}  // namespace breluna::engine
