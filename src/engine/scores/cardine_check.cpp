#include "engine/scores/cardine_check.h"

#include <set>

#include <re2/re2.h>

#include "common/jsondoc.h"
#include "common/log.h"
#include "common/msgfmt.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "engine/tagging/negation_guards.h"
#include "engine/tagging/record.h"

namespace breluna::engine {
namespace {

std::map<std::string, archetypeCardineConfig>& archetypes() {
  static std::map<std::string, archetypeCardineConfig> a;
  return a;
}

Result<cardineMatchPattern> readRule(const Json& j, size_t i) {
  if (!j.is_object()) return Fail(Sprintf("cardine_patterns[%d]: atteso un oggetto", i));
  cardineMatchPattern r;
  for (auto [key, dst] : {std::pair{"pattern", &r.Pattern}, std::pair{"cond_target", &r.CondTarget},
                          std::pair{"severity", &r.Severity}, std::pair{"message", &r.Message}})
    if (Status s = jsondoc::ReadText(j, key, *dst); !s) return Fail(Sprintf("cardine_patterns[%d].%v", i, s.error()));
  return r;
}

// The first occurrence in the report that the record holds as the patient's today, as the report
// writes it: never denied, a relative's, planned or only suspected, nor an event over or dated
// more than a year before the report (a head injury of years ago without outcome is no diagnosis
// missing now).
std::optional<std::string> firstAssertedMatch(const RE2& re, const RefertoAnnotato& r) {
  constexpr auto kYear = std::chrono::days(365);
  for (const Menzione& m : OccorrenzeRe(r, re, "cardine")) {
    if (m.Fine == m.Inizio || m.Stato != Asserzione::Presente) continue;  // an empty match states nothing
    if (!IsZero(m.Data) && !IsZero(r.Data) && m.Data + kYear < r.Data) continue;
    if (m.Inizio < m.FraseInizio || m.Fine - m.FraseInizio > m.Frase.size()) continue;
    // Where the match stands in its sentence, as the report writes it.
    const size_t from = m.Inizio - m.FraseInizio, to = m.Fine - m.FraseInizio;
    // An examination read as negative («TC encefalo negativa») found nothing to diagnose.
    if (hasPostNegation(text::ToLowerKeep(m.Frase), to, m.Frase)) continue;
    return std::string(text::TrimSpace(std::string_view(m.Frase).substr(from, to - from)));
  }
  return std::nullopt;
}

}  // namespace

const std::map<std::string, archetypeCardineConfig>& cardineArchetypes() { return archetypes(); }

startup::LoadResult loadCardinePerArchetipo(const jsondoc::Source& docs) {
  archetypes().clear();
  auto doc = jsondoc::LoadObject(docs, "cardine_per_archetipo.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  std::map<std::string, archetypeCardineConfig> table;
  if (auto it = doc->find("archetypes"); it != doc->end() && !it->is_null()) {
    if (!it->is_object()) return startup::DocumentFailed(Error("archetypes: atteso un oggetto"));
    for (const auto& [name, a] : it->items()) {
      if (!a.is_object()) return startup::DocumentFailed(Errorf("archetypes.%s: atteso un oggetto", name));
      archetypeCardineConfig cfg;
      // The two "_match" keys are read although they begin with "_".
      auto spec = jsondoc::ReadStringList(a, "_match_specialty");
      if (!spec) return startup::DocumentFailed(Errorf("archetypes.%s.%w", name, spec.error()));
      auto conds = jsondoc::ReadStringList(a, "_match_cond");
      if (!conds) return startup::DocumentFailed(Errorf("archetypes.%s.%w", name, conds.error()));
      auto rules = jsondoc::ReadRecordList(a, "cardine_patterns", readRule);
      if (!rules) return startup::DocumentFailed(Errorf("archetypes.%s.%w", name, rules.error()));
      cfg.MatchSpecialty = std::move(*spec);
      cfg.MatchCond = std::move(*conds);
      cfg.CardinePatterns = std::move(*rules);
      table[name] = std::move(cfg);
    }
  }
  size_t rules = 0, compiled = 0;
  for (auto& [name, cfg] : table)
    for (auto& r : cfg.CardinePatterns) {
      ++rules;
      auto re = std::make_shared<const RE2>(r.Pattern, RE2::Quiet);
      if (!re->ok()) {
        log::Printf("[cardine_per_archetipo] %s: regex compile error %q: %v", name, r.Pattern, re->error());
        continue;
      }
      r.Compiled = std::move(re);
      ++compiled;
    }
  archetypes() = std::move(table);
  return startup::TableSizes{{"archetypes", archetypes().size()}, {"rules", rules}, {"compiled", compiled}};
}

std::vector<std::string> detectArchetypes(const ClinicalProfile& profile) {
  std::map<std::string, int> specialties;
  std::set<std::string> names;
  for (const auto& c : profile.Condizioni) {
    if (!c.Specialita.empty()) ++specialties[text::ToLower(c.Specialita)];
    names.insert(text::ToLower(c.Nome));
  }
  std::vector<std::string> out;
  for (const auto& [name, cfg] : archetypes()) {
    bool present = false;
    for (const auto& s : cfg.MatchSpecialty) present = present || specialties.contains(text::ToLower(s));
    for (const auto& c : cfg.MatchCond) present = present || names.contains(text::ToLower(c));
    if (present) out.push_back(name);
  }
  return out;
}

void ApplyCardineCheck(ClinicalProfile& profile) {
  if (profile.Referti.empty()) return;
  profile.CardineWarnings.clear();
  std::vector<std::string> present = detectArchetypes(profile);
  if (present.empty()) return;
  std::set<std::string> names;
  for (const auto& c : profile.Condizioni) names.insert(text::ToLower(c.Nome));
  std::set<std::string> reported;  // archetype|target|file
  for (const auto& name : present) {
    const archetypeCardineConfig& cfg = archetypes().at(name);
    for (const auto& rule : cfg.CardinePatterns) {
      if (!rule.Compiled || names.contains(text::ToLower(rule.CondTarget))) continue;
      for (const auto& referto : profile.Referti) {
        auto match = firstAssertedMatch(*rule.Compiled, referto);
        if (!match) continue;
        // An earlier rule of the archetype already warned on this target in this file: look further.
        if (!reported.insert(name + "|" + rule.CondTarget + "|" + referto.NomeFile).second) continue;
        profile.CardineWarnings.push_back(
            {name, rule.CondTarget, rule.Pattern, *match, rule.Severity, rule.Message, referto.NomeFile});
        break;
      }
    }
  }
}

}  // namespace breluna::engine
