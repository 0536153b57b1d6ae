#include "engine/profile/relabel_rules.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "common/clock.h"
#include "common/jsondoc.h"
#include "common/log.h"
#include "common/msgfmt.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "engine/knowledge/icd9_codes.h"
#include "engine/knowledge/relevance_tables.h"

namespace breluna::engine {
namespace {

Result<RelabelRule> decodeRule(const Json& raw) {
  if (!raw.is_object()) return Fail(Error("atteso un oggetto"));
  RelabelRule r;
  const std::pair<const char*, std::string*> texts[] = {
      {"_section", &r.Section},         {"target", &r.Target},
      {"condition", &r.Condition},      {"action", &r.Action},
      {"new_label", &r.NewLabel},       {"new_label_prefix", &r.NewLabelPrefix},
      {"new_icd9", &r.NewICD9},         {"replacement_name", &r.ReplacementName},
      {"replacement_label", &r.ReplacementLabel}, {"replacement_icd9", &r.ReplacementICD9}};
  for (auto [key, dst] : texts)
    if (auto s = jsondoc::ReadText(raw, key, *dst); !s) return Fail(s.error());
  const std::pair<const char*, std::vector<std::string>*> lists[] = {
      {"targets", &r.Targets}, {"triggers", &r.Triggers}, {"negative_triggers", &r.NegativeTriggers},
      {"negative_therapies", &r.NegativeTherapies}, {"negative_conditions", &r.NegativeConditions}};
  for (auto [key, dst] : lists) {
    auto list = jsondoc::ReadStringList(raw, key);
    if (!list) return Fail(list.error());
    *dst = std::move(*list);
  }
  if (auto it = raw.find("days"); it != raw.end() && !it->is_null()) {
    if (!it->is_number_integer()) return Fail(Error("days: atteso un intero"));
    r.Days = it->get<long long>();
  }
  return r;
}

// Some trigger, lower-cased, occurs in the lower-cased name of a therapy or of a procedure.
bool anyNamed(const std::vector<std::string>& triggers, const std::vector<ProfiloTerapia>& terapie,
              const std::vector<ProfiloProcedura>& procedure) {
  std::vector<std::string> names;
  for (const auto& t : terapie) names.push_back(text::ToLower(t.Nome));
  for (const auto& p : procedure) names.push_back(text::ToLower(p.Nome));
  for (const auto& trigger : triggers) {
    std::string needle = text::ToLower(trigger);
    for (const auto& n : names)
      if (text::Contains(n, needle)) return true;
  }
  return false;
}

// Whether a therapy taken now is named by one of the words: its class («anticoagulante») or one of
// its drugs still taken, by active ingredient or brand («enoxaparina»). A drug its report
// stops, ends or keeps to the stay is not taken now.
bool anyTakenNamed(const std::vector<std::string>& words, const std::vector<ProfiloTerapia>& terapie) {
  if (anyNamed(words, terapie, {})) return true;
  for (const auto& t : terapie)
    for (const auto& f : t.Farmaci) {
      if (!f.Stato.empty() && f.Stato != "in corso") continue;
      const std::string active = text::ToLower(f.PrincipioAttivo), brand = text::ToLower(f.NomeCommerciale);
      for (const auto& w : words) {
        const std::string needle = text::ToLower(w);
        if (text::Contains(active, needle) || text::Contains(brand, needle)) return true;
      }
    }
  return false;
}

// Whether the condition stands for one organ's disease: the variants read for it name at most one
// organ («variant:<name>/<label>») and no other organ's tumour was found beside it (a satellite,
// kept under «<name>_satellite_…»).
bool namesOneOrgan(const std::map<std::string, ProfiloCondizione>& conditions, const std::string& name) {
  const std::string satellite = name + "_satellite_";
  if (auto next = conditions.lower_bound(satellite); next != conditions.end() && next->first.starts_with(satellite))
    return false;
  std::set<std::string_view> labels;
  for (const auto& d : conditions.at(name).Derivazioni)
    for (const std::string& rule : d.Regole) {
      const std::string_view r(rule);
      if (r.starts_with("variant:") && r.find('/') != std::string_view::npos) labels.insert(r.substr(r.find('/') + 1));
    }
  return labels.size() <= 1;
}

bool fires(const RelabelRule& r, const ProfiloCondizione& c, Time now, const std::vector<ProfiloTerapia>& terapie,
           const std::vector<ProfiloProcedura>& procedure) {
  if (r.Condition == "data_older_than_days") {
    if (r.Days < 1 || IsZero(c.Data)) return false;
    auto days = std::chrono::duration_cast<std::chrono::hours>(now - c.Data).count() / 24;
    return days > r.Days;
  }
  if (r.Condition == "therapy_or_procedure_any") return anyNamed(r.Triggers, terapie, procedure);
  return false;
}

void relabelInPlace(const RelabelRule& r, ProfiloCondizione& c) {
  if (!r.NewICD9.empty() && !c.CodiceICD9.empty() && icd9Prefix3(r.NewICD9) != icd9Prefix3(c.CodiceICD9)) return;
  if (!r.NewLabel.empty()) c.Label = r.NewLabel;
  if (!r.NewLabelPrefix.empty() && !text::HasPrefix(text::ToLower(c.Label), text::ToLower(r.NewLabelPrefix))) {
    if (c.Label.empty()) {
      c.Label = std::string(text::TrimSpace(r.NewLabelPrefix));
    } else {
      // The label now follows the prefix mid-sentence: its first letter goes to lower case.
      std::string_view first = text::CutRunes(c.Label, 1);
      c.Label = r.NewLabelPrefix + text::ToLower(first) + c.Label.substr(first.size());
    }
  }
  if (!r.NewICD9.empty()) c.CodiceICD9 = r.NewICD9;
}

}  // namespace

std::vector<RelabelRule> GetRelabelRules() {
  std::vector<RelabelRule> rules;
  const clinicalMutexConfig* cfg = clinicalMutex();
  if (!cfg) return rules;
  for (const Json& raw : cfg->RelabelIfPresent) {
    auto r = decodeRule(raw);
    if (!r) {
      log::Printf("WARN: relabel rule parse: %v", r.error());
      continue;
    }
    rules.push_back(std::move(*r));
  }
  return rules;
}

void applyRelabelRules(std::map<std::string, ProfiloCondizione>& conditions, const std::vector<ProfiloTerapia>& terapie,
                       const std::vector<ProfiloProcedura>& procedure, Time now) {
  std::vector<RelabelRule> rules = GetRelabelRules();
  if (rules.empty()) return;
  for (const RelabelRule& r : rules) {
    const std::vector<std::string> single{r.Target};
    const auto& targets = r.Targets.empty() ? single : r.Targets;
    for (const std::string& name : targets) {
      auto it = conditions.find(name);
      if (it == conditions.end()) continue;
      if (!fires(r, it->second, now, terapie, procedure)) continue;
      if (!r.NegativeTriggers.empty() && anyNamed(r.NegativeTriggers, terapie, procedure)) continue;
      // A therapy taken now or a spread names no organ: it speaks for the condition only when its
      // reports name one organ for it (a colon cancer's chemotherapy says nothing of an old
      // thyroid cancer's).
      if (namesOneOrgan(conditions, name)) {
        if (!r.NegativeTherapies.empty() && anyTakenNamed(r.NegativeTherapies, terapie)) continue;
        if (std::ranges::any_of(r.NegativeConditions, [&](const std::string& n) { return conditions.contains(n); }))
          continue;
      }
      if (r.Action == "delete") {
        conditions.erase(it);
      } else if (r.Action == "replace_with" && !r.ReplacementName.empty()) {
        ProfiloCondizione copy = it->second;
        copy.Nome = r.ReplacementName;
        if (!r.ReplacementLabel.empty()) copy.Label = r.ReplacementLabel;
        if (!r.ReplacementICD9.empty()) copy.CodiceICD9 = r.ReplacementICD9;
        conditions.erase(it);
        conditions.insert_or_assign(r.ReplacementName, std::move(copy));
      } else {
        relabelInPlace(r, it->second);
      }
    }
  }
}

}  // namespace breluna::engine
