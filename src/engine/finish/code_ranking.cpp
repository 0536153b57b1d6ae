#include "engine/finish/code_ranking.h"

#include <cmath>
#include <cstdlib>
#include <set>
#include <utility>

#include "common/log.h"
#include "engine/inps/inps_pct_lookup.h"
#include "engine/knowledge/conditions.h"
#include "engine/knowledge/relevance_tables.h"
#include "engine/profile/causal_chains.h"
#include "engine/profile/merge_by_code.h"
#include "engine/profile/profile_finishing.h"
#include "engine/refine/dm_strength.h"
#include "engine/refine/ranking_demote.h"
#include "engine/knowledge/referto_authority.h"
#include "engine/scores/auto_derived.h"

namespace breluna::engine {
namespace {

int Score(const ClinicalProfile& profile, const ProfiloCondizione& c, const std::string& code, int weight,
          const std::set<std::string>& present) {
  int base = 7 * weight + static_cast<int>(std::floor(3 * std::sqrt(static_cast<double>(c.Sorgenti.size()))));
  if (!c.Evidenza.empty()) base -= 8;
  if (auto it = conditionCheckboxes.find(c.Nome); it != conditionCheckboxes.end() && !it->second.empty()) base += 20;
  double rate = GetSelectionRate(code);
  if (rate < 0.8 && IsCondInvalidanteCertByICD9(code)) rate = 0.8;
  int score = static_cast<int>((0.3 + 0.7 * rate) * base) + static_cast<int>(15 * rate);
  if (auto it = conditionRankingBoost.find(c.Nome); it != conditionRankingBoost.end()) score += 10 * it->second;
  score = applyRankingDemoteFull(score, c);
  score = BoostRankingFromCertMR(score, c);
  if (!IsCondizioneRilevante(c.Nome, present)) score /= 3;
  if (IsRelevantByCorrelation(c.Nome, present)) score += 8;
  if (const auto* rel = inpsRelevance(); rel && rel->alwaysRelevantSet.count(c.Nome)) score += 5;
  score += IsCondInvalidanteCertWithProfile(profile, c) || IsDerivedFromCertMR(c) ? 10 : -15;
  return score;
}

std::string Head3(const std::string& code) { return code.size() >= 3 ? code.substr(0, 3) : ""; }

// Generic neoplasm codes give way to a specific site: disseminated (199.0) and unspecified
// (199.1) malignancy to any primary site, an unspecified lymph-node secondary (196.9) to a
// primary site, and the unspecified malignancy also to a disseminated or secondary one.
void DropGenericNeoplasmCodes(std::vector<icd9Candidate>& cands) {
  auto any = [&](auto pred) {
    for (const auto& c : cands)
      if (pred(c.codice)) return true;
    return false;
  };
  auto drop = [&](std::initializer_list<std::string_view> codes) {
    std::erase_if(cands, [&](const icd9Candidate& c) {
      for (auto code : codes)
        if (c.codice == code) return true;
      return false;
    });
  };
  auto headIn = [](const std::string& code, std::string_view lo, std::string_view hi) {
    std::string h = Head3(code);
    return !h.empty() && h >= lo && h <= hi;
  };
  if (any([&](const std::string& c) { return headIn(c, "140", "198"); })) drop({"199.0", "199.1"});
  if (any([&](const std::string& c) { return headIn(c, "140", "195"); })) drop({"196.9"});
  if (any([&](const std::string& c) {
        std::string h = Head3(c);
        return c == "199.0" || h == "196" || h == "197" || h == "198";
      }))
    drop({"199.1"});
}

void LogCandidates(const std::vector<icd9Candidate>& cands) {
  const char* env = std::getenv("ICD9_DEBUG");
  if (!env || std::string_view(env) != "1") return;
  log::Printf("[ICD9_DEBUG] %d candidati ordinati:", cands.size());
  for (size_t i = 0; i < cands.size(); ++i) {
    const auto& c = cands[i];
    log::Printf("[ICD9_DEBUG] %s%2d. %-7s score=%3d g=%d — %s", i < 5 ? "→ " : "  ", i + 1, c.codice, c.score,
                c.gravita, c.descrizione);
  }
}

}  // namespace

bool ranksBefore(const icd9Candidate& a, const icd9Candidate& b) {
  bool aGrave = a.gravita >= 7, bGrave = b.gravita >= 7;
  if (aGrave != bGrave) return aGrave;
  if (a.score != b.score) return a.score > b.score;
  if (a.gravita != b.gravita) return a.gravita > b.gravita;
  return a.authority > b.authority;
}

std::vector<icd9Candidate> rankedCandidates(const ClinicalProfile& profile, Time now) {
  std::set<std::string> present;
  for (const auto& c : profile.Condizioni) present.insert(c.Nome);
  std::set<std::string> taken;
  std::vector<icd9Candidate> cands;
  for (const auto& c : profile.Condizioni) {
    const std::string& code = c.CodiceICD9;
    if (code.empty() || !taken.insert(code).second) continue;
    int weight = getDisabilityWeight(c.Nome);
    if (weight == 0) continue;  // the code stays taken: no later condition ranks it
    icd9Candidate cand{code, c.Label, catalogueGravity(c.Nome), Score(profile, c, code, weight, present)};
    cand.authority = 0;
    for (const auto& d : c.Derivazioni) cand.authority = std::max(cand.authority, RefertoAuthority(d.TipoReferto));
    if (cand.authority == 0) cand.authority = 1;
    if (int pct = LookupInpsPctWithProfile(profile, c).Pct; pct > 0) {
      cand.dmStrengthScore = DMStrengthScore(pct, c, now);
      cand.dmStrengthBand = DMStrengthBand(cand.dmStrengthScore);
      cand.dmPct = pct;
    }
    cands.push_back(std::move(cand));
  }
  DropGenericNeoplasmCodes(cands);
  std::erase_if(cands, [](const icd9Candidate& c) { return GetSelectionRate(c.codice) < 0.1 && c.gravita < 4; });
  // An exchange sort, kept so that candidates tying on every key land where it puts them.
  for (size_t i = 0; i < cands.size(); ++i)
    for (size_t j = i + 1; j < cands.size(); ++j)
      if (ranksBefore(cands[j], cands[i])) std::swap(cands[i], cands[j]);
  return cands;
}

void rankCertificateCodes(ClinicalProfile& profile, Time now) {
  std::vector<icd9Candidate> cands = rankedCandidates(profile, now);
  LogCandidates(cands);
  auto isDM = [&](int i) { return IsCondInvalidanteCertByICD9(cands[i].codice); };
  auto strength = [&](int i) {
    return DMStrengthOf{cands[i].dmStrengthScore, cands[i].dmStrengthBand, cands[i].dmPct};
  };
  CapResult cap = CapDinamicoTopN(static_cast<int>(cands.size()), isDM, strength, 5);
  if (cap.totalDM > 0)
    log::Printf("[L5 cap_dinamico] DM_Strength: forte=%d media=%d debole=%d (tot=%d) → maxNonDM=%d rule=%s capped=%v",
                cap.forti, cap.medie, cap.deboli, cap.totalDM, cap.maxNonDM, cap.rule, cap.capped);
  std::set<int> primary(cap.kept.begin(), cap.kept.end());
  profile.CodiciICD9.clear();
  for (size_t i = 0; i < cands.size(); ++i)
    profile.CodiciICD9.push_back(
        {cands[i].codice, cands[i].descrizione, true, cands[i].gravita, primary.count(static_cast<int>(i)) > 0});
  profile.HasAutoDerivedTop5 = HasAnyAutoDerivedInTop5(profile);
}

}  // namespace breluna::engine
