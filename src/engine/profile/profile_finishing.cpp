#include "engine/profile/profile_finishing.h"

#include <algorithm>
#include <cctype>
#include <unordered_set>

#include "common/text.h"
#include "common/timeutil.h"
#include "engine/knowledge/cda2_authority.h"
#include "engine/knowledge/conditions.h"
#include "engine/model/filtered_conds.h"

namespace breluna::engine {
namespace {

// a is later than b, a missing date (the zero time) counting as older than any date, also
// one before the epoch.
bool later(Time a, Time b) {
  if (IsZero(a)) return false;
  if (IsZero(b)) return true;
  return a > b;
}

}  // namespace

int catalogueGravity(const std::string& nome) {
  auto it = conditionGravity.find(nome);
  return it != conditionGravity.end() && it->second > 0 ? it->second : 1;
}

void ensureCondLabel(ProfiloCondizione& c) {
  std::string_view current = text::TrimSpace(c.Label);
  if (!current.empty() && current != c.Nome) return;
  if (auto it = conditionCodes.find(c.Nome); it != conditionCodes.end() && !text::TrimSpace(it->second.Label).empty()) {
    c.Label = it->second.Label;
    return;
  }
  std::string label(text::TrimSpace(text::ReplaceAll(c.Nome, "_", " ")));
  if (label.empty()) return;
  label[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(label[0])));
  c.Label = std::move(label);
}

void sortCondizioni(std::vector<ProfiloCondizione>& list) {
  // Each gravity looked up once; the conditions, large records, moved once into place.
  struct Key {
    int gravity;
    size_t index;
  };
  std::vector<Key> keys;
  keys.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i) keys.push_back({catalogueGravity(list[i].Nome), i});
  std::stable_sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
    if (a.gravity != b.gravity) return a.gravity > b.gravity;
    return list[a.index].Nome < list[b.index].Nome;
  });
  std::vector<ProfiloCondizione> sorted;
  sorted.reserve(list.size());
  for (const Key& k : keys) sorted.push_back(std::move(list[k.index]));
  list = std::move(sorted);
}

void resyncCodiciToConditions(ClinicalProfile& p) {
  if (p.CodiciICD9.empty()) return;
  std::unordered_set<std::string> codes;
  for (const auto& c : p.Condizioni)
    if (!c.CodiceICD9.empty()) codes.insert(c.CodiceICD9);
  std::erase_if(p.CodiciICD9, [&](const CodiceICD9& k) { return !codes.contains(k.Codice); });
}

void riconciliaScarti(ClinicalProfile& p, const std::set<std::string>& taggedNames) {
  if (taggedNames.empty()) return;
  std::unordered_set<std::string> accounted;
  for (const auto& c : p.Condizioni) accounted.insert(c.Nome);
  for (const auto& f : p.FilteredConds) accounted.insert(f.Cond.Nome);
  for (const auto& nome : taggedNames) {  // a set: byte order of the names
    if (accounted.contains(nome)) continue;
    FilteredCond f;
    f.Cond = ProfiloCondizione{};
    f.Cond.Nome = nome;
    f.Cond.Gravity = 0;  // only the name: every other field empty or zero
    f.FilterName = kFilterSconosciuto.name;
    f.Reason = kFilterSconosciuto.reason;
    p.FilteredConds.push_back(std::move(f));
  }
}

int getDisabilityWeight(const std::string& nome) {
  if (auto it = conditionDisabilityWeight.find(nome); it != conditionDisabilityWeight.end()) return it->second;
  if (auto it = conditionGravity.find(nome); it != conditionGravity.end()) return it->second;
  return 1;
}

int rankingScoreWithAuthority(const ProfiloCondizione& c) {
  int boost = 0;
  if (auto it = conditionRankingBoost.find(c.Nome); it != conditionRankingBoost.end()) boost = it->second;
  int authority = 0;
  for (const auto& d : c.Derivazioni)
    if (auto it = cda2Authority.Weights.find(d.Sezione); it != cda2Authority.Weights.end())
      authority = std::max(authority, it->second);
  return boost + catalogueGravity(c.Nome) + authority;
}

std::vector<ProfiloCondizione> sortByGravity(const std::vector<ProfiloCondizione>& list) {
  struct Keyed {
    int score;
    const ProfiloCondizione* c;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(list.size());
  for (const auto& c : list) keyed.push_back({rankingScoreWithAuthority(c), &c});
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& x, const Keyed& y) {
    const ProfiloCondizione& a = *x.c;
    const ProfiloCondizione& b = *y.c;
    if (x.score != y.score) return x.score > y.score;
    if (a.DataUltimaMenzione != b.DataUltimaMenzione) return later(a.DataUltimaMenzione, b.DataUltimaMenzione);
    if (a.DataPrimaDiagnosi != b.DataPrimaDiagnosi) return later(a.DataPrimaDiagnosi, b.DataPrimaDiagnosi);
    return a.Nome < b.Nome;
  });
  std::vector<ProfiloCondizione> out;
  out.reserve(list.size());
  for (const auto& k : keyed) out.push_back(*k.c);
  return out;
}

}  // namespace breluna::engine
