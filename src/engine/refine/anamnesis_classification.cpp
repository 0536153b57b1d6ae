#include "engine/refine/anamnesis_classification.h"

#include <algorithm>

#include "common/clock.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "engine/inps/inps_pct_lookup.h"
#include "engine/refine/chronic_states.h"

namespace breluna::engine {
namespace {

std::string normalized(std::string_view s) { return text::ToLower(text::TrimSpace(s)); }

bool anyOf(std::string_view s, std::initializer_list<std::string_view> words) {
  for (auto w : words)
    if (text::Contains(s, w)) return true;
  return false;
}

// A heart failure's stage that grades the pump itself: a NYHA class or an ejection fraction.
bool pumpStageWritten(std::string_view stage) {
  const std::string s = text::ToLower(stage);
  return anyOf(s, {"nyha", "frazione di eiezione", "lvef"}) || s.starts_with("fe ") || text::Contains(s, " fe ") ||
         text::Contains(s, ",fe ");
}

}  // namespace

int recencyWindowMonths(const ProfiloCondizione& c, const AnamnesisClassificationConfig& cfg,
                        const ClinicalProfile* profile) {
  if (cfg.RecencyMonthsActive <= 0) return 0;
  const bool decay_off = cfg.ChronicNoRecencyDecay.value_or(true);
  const std::string course = DecorsoClass(c.Nome);
  if (course == "cronico" && decay_off) return -1;
  if (course == "risolvibile") return cfg.RecencyMonthsResolvable;
  if (decay_off) {
    const std::string source = LookupInpsPctWithProfile(profile ? *profile : ClinicalProfile{}, c).Source;
    if (source == "dm_1992_lookup" || source == "conditions_explicit") return -1;
  }
  return cfg.RecencyMonthsActive;
}

bool IsAnamnesisCond(const ProfiloCondizione& c, int gravity, Time now, const ClinicalProfile* profile) {
  const auto& cfg = anamnesisClassification();
  const std::string t = normalized(c.Modifiers.TempoQualitativo);
  const std::string n = normalized(c.Nome);
  std::vector<std::string> q;
  for (const auto& s : c.Modifiers.Qualificatori) q.push_back(normalized(s));
  auto anyQualifierIn = [&](const std::set<std::string>& set) {
    return std::any_of(q.begin(), q.end(), [&](const std::string& x) { return set.contains(x); });
  };
  const bool tempo_active = !t.empty() && cfg.tempoActiveSet.contains(t);

  if (!t.empty() && cfg.tempoAnamnesisSet.contains(t)) return true;
  // The outcome of a treated malignancy is history, whatever else the reports say of it.
  const std::string label = text::ToLower(c.Label);
  if (label.starts_with("esiti di ") &&
      (anyOf(text::ToLower(c.Nome), {"neoplasia", "carcinoma", "tumore", "linfoma", "melanoma", "leucemia", "mieloma"}) ||
       anyOf(label, {"neoplasia", "carcinoma", "tumore maligno", "tumori maligni"})))
    return true;
  if (anyQualifierIn(cfg.qualifActiveSet)) return false;
  // An «acute» heart failure is the decompensation that brought the patient in; a functional
  // class or an ejection fraction written as its stage is the failing pump that stays after the
  // episode, not an episode over.
  const bool acute = cfg.acuteAnamnesisSet.contains(n) ||
                     std::any_of(q.begin(), q.end(), [](const std::string& x) { return x == "acuta" || x == "acuto"; });
  if (acute && !(n == "scompenso_cardiaco" && pumpStageWritten(c.Modifiers.Stadio))) return !tempo_active;
  if (!cfg.qualifExceptionSet.contains(n) && anyQualifierIn(cfg.qualifAnamnesisSet)) return true;
  if (tempo_active) return false;
  if (cfg.condDefaultActiveSet.contains(n)) return false;
  if (int m = recencyWindowMonths(c, cfg, profile); m != 0) {
    const Time last = IsZero(c.DataUltimaMenzione) ? c.Data : c.DataUltimaMenzione;
    if (!IsZero(last)) {
      if (m < 0) return false;
      if (last > AddMonths(now, -m)) return false;
    }
  }
  return gravity < cfg.GravityThresholdActive;
}

}  // namespace breluna::engine
