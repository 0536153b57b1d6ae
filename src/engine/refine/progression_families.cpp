#include "engine/refine/progression_families.h"

#include <algorithm>
#include <set>

#include "common/jsondoc.h"
#include "common/msgfmt.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "engine/knowledge/conditions.h"
#include "engine/profile/semantic_dedup.h"

namespace breluna::engine {
namespace {

progressionFamiliesConfig& C() {
  static progressionFamiliesConfig c;
  return c;
}

bool isDated(const ProfiloCondizione& c) { return !IsZero(c.Data); }

// Position of a name in a list, ignoring case; -1 when absent.
int positionOf(const std::vector<std::string>& list, std::string_view name) {
  const std::string lower = text::ToLower(name);
  for (size_t i = 0; i < list.size(); ++i)
    if (text::ToLower(list[i]) == lower) return static_cast<int>(i);
  return -1;
}

Result<progressionFamilyRule> readRule(const Json& j, size_t at) {
  if (!j.is_object()) return Fail(Sprintf("families[%d]: atteso un oggetto", at));
  progressionFamilyRule r;
  r.name = jsondoc::GetString(j, "name");
  r.select = jsondoc::GetString(j, "select");
  r.stagesFromScore = jsondoc::GetString(j, "stages_from_score");
  r.showHistory = jsondoc::GetBool(j, "show_history");
  r.sameSiteRequired = jsondoc::GetBool(j, "same_site_required");
  r.sitesStayApart = jsondoc::GetBool(j, "sites_stay_apart");
  for (auto [key, dest] : {std::pair{"chain", &r.chain}, std::pair{"precedence_if_same_date", &r.precedenceIfSameDate},
                           std::pair{"collapse_only_if_winner_is", &r.collapseOnlyIfWinnerIs},
                           std::pair{"named_types", &r.namedTypes}}) {
    auto list = jsondoc::ReadStringList(j, key);
    if (!list) return Fail(Sprintf("families[%d]: %s", at, list.error().message));
    *dest = std::move(*list);
  }
  return r;
}

ProgressionStep stepOf(const ProfiloCondizione& m) {
  ProgressionStep s;
  s.Label = m.Label;
  s.ICD9 = m.CodiceICD9;
  s.Data = m.Data;
  if (!m.Sorgenti.empty()) s.Sorgente = m.Sorgenti.front();
  s.Score = m.Evidenza;
  return s;
}

// The first three decimal digits of a code, other characters skipped ("V10.3" gives "103").
std::string siteKey(std::string_view code) {
  std::string digits;
  for (char ch : code)
    if (ch >= '0' && ch <= '9' && (digits += ch).size() == 3) return digits;
  return "";
}

// The years of the dated steps, ascending, and the earliest dated step's date (zero when none).
std::pair<std::set<int>, Time> datedYears(const ProfiloCondizione& c) {
  std::set<int> years;
  Time earliest{};
  for (const auto& s : c.Storia) {
    if (IsZero(s.Data)) continue;
    years.insert(ToLocal(s.Data).year);
    if (IsZero(earliest) || s.Data < earliest) earliest = s.Data;
  }
  return {years, earliest};
}

// Two members whose labels each name an organ and share none are two illnesses, not steps of one
// (a breast cancer in remission and a lung cancer under treatment): the member stays apart.
bool anotherTumour(const ProfiloCondizione& winner, const ProfiloCondizione& member) {
  return otherOncologicSites(oncologicSiteText(winner), oncologicSiteText(member));
}

// The joint an arthrosis code names by its last digit («715.96» the knee, «715.04» the hands);
// 0 when it names several joints, another site or none.
char arthrosisJoint(std::string_view code) {
  code = text::TrimSpace(code);
  if (!code.starts_with("715.") || code.size() != 6) return 0;
  const char d = code.back();
  return d >= '1' && d <= '7' ? d : 0;
}

// Two arthroses of named joints that differ (the hands' nodes and a knee) are two illnesses of
// their own joints, not one arthrosis spreading: the member stays apart.
bool anotherJoint(const ProfiloCondizione& winner, const ProfiloCondizione& member) {
  const char a = arthrosisJoint(winner.CodiceICD9), b = arthrosisJoint(member.CodiceICD9);
  return a != 0 && b != 0 && a != b;
}

}  // namespace

const progressionFamiliesConfig& progressionFamilies() { return C(); }

startup::LoadResult loadProgressionFamilies(const jsondoc::Source& docs) {
  C() = progressionFamiliesConfig{};
  auto doc = jsondoc::LoadObject(docs, "progression_families.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  progressionFamiliesConfig c;
  auto list = jsondoc::ReadRecordList(*doc, "families", readRule);
  if (!list) return startup::DocumentFailed(list.error());
  c.families = std::move(*list);
  C() = std::move(c);
  return startup::TableSizes{{"families", C().families.size()}};
}

int compareMostSevere(const std::vector<std::string>& chain, const ProfiloCondizione& a, const ProfiloCondizione& b) {
  if (a.Gravity != b.Gravity) return a.Gravity > b.Gravity ? 1 : -1;
  if (isDated(a) != isDated(b)) return isDated(a) ? 1 : -1;
  if (isDated(a) && a.Data != b.Data) return a.Data > b.Data ? 1 : -1;
  int pa = positionOf(chain, a.Nome), pb = positionOf(chain, b.Nome);
  if (pa != pb) return pa > pb ? 1 : -1;
  if (a.Nome != b.Nome) return a.Nome < b.Nome ? 1 : -1;
  return 0;
}

int selectWinner(const std::vector<ProfiloCondizione>& conds, const std::vector<int>& members,
                 const progressionFamilyRule& rule) {
  if (members.empty()) return -1;
  int winner = members.front();
  if (rule.select == "most_recent") {
    auto precedence = [&](const ProfiloCondizione& c) {
      int p = positionOf(rule.precedenceIfSameDate, c.Nome);
      return p < 0 ? 999 : p;
    };
    for (size_t i = 1; i < members.size(); ++i) {
      const auto& c = conds[members[i]];
      const auto& w = conds[winner];
      bool replace = false;
      if (isDated(c) && !isDated(w)) replace = true;
      else if (isDated(c) && isDated(w) && c.Data > w.Data) replace = true;
      else if (c.Data == w.Data) replace = precedence(c) < precedence(w);  // equal dates or both undated
      if (replace) winner = members[i];
    }
    return winner;
  }
  // An unknown select value ranks by severity with no chain at all.
  static const std::vector<std::string> kNoChain;
  const auto& chain = rule.select == "most_severe" ? rule.chain : kNoChain;
  auto ranksAbove = [&](const ProfiloCondizione& a, const ProfiloCondizione& b) {
    if (a.Gravity == b.Gravity) {
      const bool typeA = positionOf(rule.namedTypes, a.Nome) >= 0, typeB = positionOf(rule.namedTypes, b.Nome) >= 0;
      if (typeA != typeB) return typeA;
    }
    return compareMostSevere(chain, a, b) > 0;
  };
  for (size_t i = 1; i < members.size(); ++i)
    if (ranksAbove(conds[members[i]], conds[winner])) winner = members[i];
  return winner;
}

std::vector<int> filterBySameSite(const std::vector<ProfiloCondizione>& conds, const std::vector<int>& members) {
  if (members.size() < 2) return members;
  // Groups in the order of their first member, so that among equal sizes the earliest is kept.
  std::vector<std::pair<std::string, std::vector<int>>> groups;
  for (int m : members) {
    std::string key = siteKey(conds[m].CodiceICD9);
    if (key.empty()) continue;
    auto it = std::ranges::find(groups, key, &std::pair<std::string, std::vector<int>>::first);
    if (it == groups.end()) groups.push_back({key, {m}});
    else it->second.push_back(m);
  }
  const std::vector<int>* best = nullptr;
  for (const auto& g : groups)
    if (!best || g.second.size() > best->size()) best = &g.second;
  if (!best || best->size() < 2) return {};
  return *best;
}

std::vector<ProfiloCondizione> collapseProgressionFamilies(const std::vector<ProfiloCondizione>& conds) {
  const auto& families = C().families;
  if (families.empty() || conds.size() < 2) return conds;
  std::vector<ProfiloCondizione> work = conds;
  std::vector<bool> absorbed(work.size(), false);
  for (const auto& fam : families) {
    std::vector<int> members;
    for (size_t i = 0; i < work.size(); ++i)
      if (!absorbed[i] && std::ranges::find(fam.chain, work[i].Nome) != fam.chain.end())
        members.push_back(static_cast<int>(i));
    if (members.size() < 2) continue;
    if (fam.sitesStayApart &&
        std::ranges::all_of(members, [&](int m) { return work[m].Nome == work[members.front()].Nome; }))
      continue;
    if (fam.sameSiteRequired &&
        std::ranges::all_of(members, [&](int m) { return work[m].Nome == work[members.front()].Nome; })) {
      members = filterBySameSite(work, members);
      if (members.size() < 2) continue;
    }
    int winner = selectWinner(work, members, fam);
    if (winner < 0) continue;
    if (!fam.collapseOnlyIfWinnerIs.empty() && positionOf(fam.collapseOnlyIfWinnerIs, work[winner].Nome) < 0) continue;

    // Beside a tumour of another organ that stays apart, a member naming no organ (the bone
    // metastases of a lung cancer) belongs to that tumour, not to the winner's.
    const bool otherTumourStays = std::ranges::any_of(members, [&](int m) {
      return m != winner && anotherTumour(work[winner], work[m]) && work[m].Nome != work[winner].Nome;
    });
    std::vector<ProgressionStep> steps;
    std::vector<int> taken;
    for (int m : members) {
      if (m == winner || anotherTumour(work[winner], work[m])) continue;
      if (fam.sitesStayApart && anotherJoint(work[winner], work[m])) continue;
      if (otherTumourStays && !namesOncologicSite(oncologicSiteText(work[m]))) continue;
      steps.push_back(stepOf(work[m]));
      absorbed[m] = true;
      taken.push_back(m);
    }
    // Oldest first, undated last; equal dates keep member order.
    std::ranges::stable_sort(steps, [](const ProgressionStep& a, const ProgressionStep& b) {
      if (IsZero(a.Data) != IsZero(b.Data)) return IsZero(b.Data);
      return a.Data < b.Data;
    });
    ProfiloCondizione& w = work[winner];
    // A type kept over a stage told by a newer report: the variant the type's own older mention
    // gave («in fase iniziale») is no longer the patient's, the newer stage is; the type keeps the
    // catalogue's name and code.
    if (positionOf(fam.namedTypes, w.Nome) >= 0 &&
        std::ranges::any_of(taken, [&](int m) { return work[m].DataUltimaMenzione > w.DataUltimaMenzione; }))
      if (auto base = conditionCodes.find(w.Nome); base != conditionCodes.end()) {
        w.Label = base->second.Label;
        w.CodiceICD9 = base->second.Codice;
      }
    w.Storia.insert(w.Storia.end(), steps.begin(), steps.end());
    const std::string tag = "progression_family:" + fam.name;
    for (int m : taken) {
      for (const auto& s : work[m].Sorgenti)
        if (std::ranges::find(w.Sorgenti, s) == w.Sorgenti.end()) w.Sorgenti.push_back(s);
      for (auto d : work[m].Derivazioni) {
        d.Regole.push_back(tag);
        w.Derivazioni.push_back(std::move(d));
      }
    }
  }
  std::vector<ProfiloCondizione> out;
  out.reserve(work.size());
  for (size_t i = 0; i < work.size(); ++i)
    if (!absorbed[i]) out.push_back(std::move(work[i]));
  return out;
}

// Whether the history steps are stages of the disease the reports wrote at different times (a
// family's milder member, another site of the same disease taken in): years the anamnesis only
// names beside the condition («diabete noto dal 2015») are its history, no progression.
bool hasProgressionSteps(const ProfiloCondizione& c) {
  return std::ranges::any_of(c.Derivazioni, [](const Derivazione& d) {
    return std::ranges::any_of(d.Regole, [](const std::string& r) {
      return text::HasPrefix(r, "progression_family:") || text::HasPrefix(r, "multi_site_collapse:");
    });
  });
}

std::string buildProgressionNarrative(const ProfiloCondizione& c) {
  if (c.Storia.empty() || !hasProgressionSteps(c)) return "";
  auto [years, earliest] = datedYears(c);
  if (IsZero(earliest)) return "con progressione clinica documentata";
  int year = ToLocal(earliest).year;
  if (isDated(c) && c.Data > earliest) return Sprintf("in progressione documentata dal %d", year);
  return Sprintf("con progressione documentata dal %d", year);
}

std::string buildProgressionShort(const ProfiloCondizione& c) {
  if (c.Storia.empty() || !hasProgressionSteps(c)) return "";
  auto [years, earliest] = datedYears(c);
  if (IsZero(earliest)) return "progr. documentata";
  if (years.size() < 3) return Sprintf("progr. dal %d", ToLocal(earliest).year);
  std::vector<int> ys(years.begin(), years.end());
  if (ys.size() > 4) ys = {ys.front(), ys[ys.size() - 3], ys[ys.size() - 2], ys.back()};
  std::string out = "progr. ";
  for (size_t i = 0; i < ys.size(); ++i) out += (i ? ", " : "") + std::to_string(ys[i]);
  return out;
}

}  // namespace breluna::engine
