#include "engine/profile/merge_by_code.h"

#include <algorithm>

#include "engine/knowledge/compose_config.h"
#include "engine/knowledge/conditions.h"
#include "engine/knowledge/referto_authority.h"

namespace breluna::engine {
namespace {

// Whether the condition under key k takes the code from the one under h.
bool Beats(const std::string& k, const std::string& h) {
  int gk = catalogueGravity(k), gh = catalogueGravity(h);
  if (gk != gh) return gk > gh;
  if (k.size() != h.size()) return k.size() > h.size();
  return k > h;
}

void MergeInto(ProfiloCondizione& winner, const ProfiloCondizione& loser) {
  for (const auto& s : loser.Sorgenti)
    if (std::find(winner.Sorgenti.begin(), winner.Sorgenti.end(), s) == winner.Sorgenti.end())
      winner.Sorgenti.push_back(s);
  winner.Derivazioni.insert(winner.Derivazioni.end(), loser.Derivazioni.begin(), loser.Derivazioni.end());
  auto takeLonger = [](std::string& mine, const std::string& theirs) {
    if (mine.empty() || (!theirs.empty() && theirs.size() > mine.size())) mine = theirs;
  };
  takeLonger(winner.Contesto, loser.Contesto);
  takeLonger(winner.Evidenza, loser.Evidenza);
  winner.SoloAnamnesi = winner.SoloAnamnesi && loser.SoloAnamnesi;
  winner.Suggerito = winner.Suggerito && loser.Suggerito;
}

void MarkPrimaryDerivation(std::vector<Derivazione>& ds) {
  if (ds.empty()) return;
  size_t best = 0;
  double bestW = RefertoAuthority(ds[0].TipoReferto);
  for (size_t i = 1; i < ds.size(); ++i) {
    double w = RefertoAuthority(ds[i].TipoReferto);
    if (w > bestW || (w == bestW && ds[i].FraseVerbatim.size() > ds[best].FraseVerbatim.size())) {
      best = i;
      bestW = w;
    }
  }
  for (size_t i = 0; i < ds.size(); ++i) ds[i].Principale = i == best;
}

}  // namespace

int catalogueGravity(std::string_view name) {
  auto it = conditionGravity.find(std::string(name));
  return it != conditionGravity.end() && it->second > 0 ? it->second : 1;
}

void mergeByCode(std::map<std::string, ProfiloCondizione>& conditions) {
  std::vector<std::string> keys;
  for (const auto& [k, _] : conditions) keys.push_back(k);
  std::map<std::string, std::string> holders;  // code -> key
  for (const auto& k : keys) {
    auto it = conditions.find(k);
    if (it == conditions.end() || it->second.CodiceICD9.empty()) continue;
    const std::string code = it->second.CodiceICD9;
    auto [h, fresh] = holders.try_emplace(code, k);
    if (fresh) continue;
    const std::string holder = h->second;
    const std::string& winner = Beats(k, holder) ? k : holder;
    const std::string& loser = winner == k ? holder : k;
    MergeInto(conditions.at(winner), conditions.at(loser));
    h->second = winner;
    conditions.erase(loser);
  }
}

std::vector<ProfiloCondizione> conditionTableToList(const std::map<std::string, ProfiloCondizione>& conditions,
                                                    const std::map<std::string, int>& gravityOverrides) {
  std::vector<ProfiloCondizione> out;
  out.reserve(conditions.size());
  for (const auto& [_, cond] : conditions) {
    ProfiloCondizione c = cond;
    auto o = gravityOverrides.find(c.Nome);
    c.Gravity = o != gravityOverrides.end() ? o->second : catalogueGravity(c.Nome);
    MarkPrimaryDerivation(c.Derivazioni);
    if (!c.Modifiers.Lato.empty() && IsNonLateralizableCondition(c.Nome)) c.Modifiers.Lato.clear();
    out.push_back(std::move(c));
  }
  std::stable_sort(out.begin(), out.end(), [](const ProfiloCondizione& a, const ProfiloCondizione& b) {
    if (a.Nome != b.Nome) return a.Nome < b.Nome;
    if (a.CodiceICD9 == b.CodiceICD9) return a.Label < b.Label;
    return a.CodiceICD9 < b.CodiceICD9;
  });
  return out;
}

}  // namespace breluna::engine
