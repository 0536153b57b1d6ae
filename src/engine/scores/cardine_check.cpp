#include "engine/scores/cardine_check.h"

#include <set>

#include <re2/re2.h>

#include "common/jsondoc.h"
#include "common/log.h"
#include "common/msgfmt.h"
#include "common/text.h"
#include "engine/tagging/context_guards.h"
#include "engine/tagging/negation_guards.h"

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

// The first occurrence in the text that the condition matcher would also take as an assertion
// about the patient; nullopt when every occurrence is negated, uncertain, about a relative or
// hypothetical. The text is lower-cased only once the pattern has matched.
std::optional<std::string_view> firstAssertedMatch(const RE2& re, const std::string& testo) {
  re2::StringPiece input(testo);
  re2::StringPiece m;
  if (!re.Match(input, 0, testo.size(), RE2::UNANCHORED, &m, 1)) return std::nullopt;
  const std::string lower = text::ToLowerKeep(testo);
  size_t pos = 0;
  while (pos <= testo.size() && re.Match(input, pos, testo.size(), RE2::UNANCHORED, &m, 1)) {
    size_t a = static_cast<size_t>(m.data() - testo.data());
    size_t b = a + m.size();
    pos = b > a ? b : text::RuneStartAtOrAfter(testo, a + 1);
    if (b == a) continue;  // an empty match states nothing
    if (hasNegationPrefix(lower, a, testo) || hasNegationInSentence(lower, a, testo) ||
        hasPostNegation(lower, b, testo) || hasUncertaintyPrefixCond(lower, a, "") ||
        hasFamilyHistoryContext(lower, a) || isHypotheticalContext(lower, a))
      continue;
    return std::string_view(testo).substr(a, b - a);
  }
  return std::nullopt;
}

}  // namespace

const std::map<std::string, archetypeCardineConfig>& cardineArchetypes() { return archetypes(); }

startup::LoadResult loadCardinePerArchetipo() {
  archetypes().clear();
  auto doc = jsondoc::LoadObject("cardine_per_archetipo.json");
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
  if (profile.Documenti.empty()) return;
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
      for (const auto& doc : profile.Documenti) {
        if (doc.Testo.empty()) continue;
        auto match = firstAssertedMatch(*rule.Compiled, doc.Testo);
        if (!match) continue;
        // An earlier rule of the archetype already warned on this target in this file: look further.
        if (!reported.insert(name + "|" + rule.CondTarget + "|" + doc.NomeFile).second) continue;
        profile.CardineWarnings.push_back({name, rule.CondTarget, rule.Pattern, std::string(text::TrimSpace(*match)),
                                           rule.Severity, rule.Message, doc.NomeFile});
        break;
      }
    }
  }
}

}  // namespace breluna::engine
