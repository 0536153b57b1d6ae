/*
 * Removes clinical claims that the source text or the patient's values do not bear out. Condition
 * qualifiers go through a source test and a coherence test, while label texts go through the
 * coherence test alone and have the refused words cut out. Both paths meet in
 * `labCoherenceForQualifierWithCond`, which runs the threshold rules. A rule that lacks its value
 * refuses nothing.
 */
#include "engine/refine/hallucination_guardrail.h"

#include "common/text.h"
#include "common/timeutil.h"
#include "engine/refine/recent_lab_active.h"

namespace breluna::engine {

// The list sets the order in which labels are cut; the set answers the look-ups on conditions.
// Both are empty until `initHallucinationGuardrail` has run, and until then every qualifier
// passes.
std::vector<std::string> guardedQualifiers;
std::set<std::string, std::less<>> guardedQualifierSet;

namespace {

// A rule with this name in `Lab` compares the age of the diagnosis, not a laboratory value.
constexpr std::string_view kCondAgeYears = "_cond_age_years";

// The value a rule compares, or nullopt when the rule cannot apply.
std::optional<double> ruleValue(const ThresholdRule& r, const LabsByName* labs, const ProfiloCondizione* cond, Time now) {
  if (r.Lab == kCondAgeYears) {
    if (!cond || IsZero(cond->DataPrimaDiagnosi)) return std::nullopt;
    // A difference of calendar years, not of elapsed time: a diagnosis of December 2023 counts as
    // 1 in January 2024.
    return ToLocal(now).year - ToLocal(cond->DataPrimaDiagnosi).year;
  }
  if (!labs) return std::nullopt;
  auto it = labs->find(r.Lab);
  if (it == labs->end()) return std::nullopt;
  return text::ParseDecimal(it->second.Valore);
}

// The pattern lists alternatives separated by "|", and one found anywhere in the text is enough.
// Only the text is lower-cased by the caller, so the patterns must be written in lower case.
bool condPatternOccurs(std::string_view pattern, std::string_view condText) {
  for (const auto& alternative : text::Split(pattern, "|"))
    if (text::Contains(condText, text::TrimSpace(alternative))) return true;
  return false;
}

bool isLowerAsciiLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || text::IsAsciiDigit(c); }

}  // namespace

startup::LoadResult initHallucinationGuardrail() {
  // Look-ups compare whole words, so each gender or number to be guarded needs its own entry.
  guardedQualifiers = {"acuto",      "acuta",      "in corso",  "in atto",   "recente",   "compensato",
                       "compensata", "scompensato", "scompensata", "traumatica", "traumatico", "iatrogena",
                       "iatrogeno",  "iniziale",   "iniziali",  "definita",  "definito"};
  guardedQualifierSet = {guardedQualifiers.begin(), guardedQualifiers.end()};
  return startup::TableSizes{{"guardedQualifiers", guardedQualifierSet.size()}};
}

bool validateQualifierAgainstSource(std::string_view qualifier, std::string_view context) {
  if (context.empty()) return false;
  std::string stem = text::ToLower(text::TrimSpace(qualifier));
  // Dropping the ending lets the genders match: «acuto» becomes «acu», which a context with
  // «acuta» contains.
  if (stem.size() > 4) stem.resize(stem.size() - 2);
  return text::Contains(text::ToLower(context), stem);
}

bool labCoherenceForQualifierWithCond(std::string_view qualifier, std::string_view condText, const LabsByName* labs,
                                      const ProfiloCondizione* cond, Time now) {
  const std::string q = text::ToLower(qualifier);
  const std::string condLower = text::ToLower(condText);
  for (const auto& r : hallucinationLabCoherenceRules) {
    if (!r.QualifPattern.empty() && !text::Contains(q, r.QualifPattern)) continue;
    // Needed because matching is by substring: a pattern «compensat» also hits «scompensato», and
    // a negate «scompens» takes that back out.
    if (!r.QualifNegate.empty() && text::Contains(q, r.QualifNegate)) continue;
    if (!condPatternOccurs(r.CondPattern, condLower)) continue;
    auto value = ruleValue(r, labs, cond, now);
    // A rule describes the contradiction, so a comparison that holds refuses the qualifier.
    if (value && thresholdHolds(r.Op, *value, r.Threshold)) return false;
  }
  return true;
}

void ApplyHallucinationGuardrail(std::vector<ProfiloCondizione>& conds, const LabsByName& labs, Time now) {
  for (auto& c : conds) {
    auto& qualifiers = c.Modifiers.Qualificatori;
    if (qualifiers.empty()) continue;
    std::vector<std::string> kept;
    kept.reserve(qualifiers.size());
    for (auto& q : qualifiers) {
      const std::string key = text::ToLower(text::TrimSpace(q));
      // An unguarded qualifier skips both tests. The string is moved only after they have read it,
      // and the old list is then replaced whole.
      if (!guardedQualifierSet.contains(key) ||
          (validateQualifierAgainstSource(q, c.Contesto) && labCoherenceForQualifierWithCond(q, c.Nome, &labs, &c, now)))
        kept.push_back(std::move(q));
    }
    qualifiers = std::move(kept);
  }
}

std::string SanitizeLabelHallucinations(std::string_view s, std::string_view condName, const LabsByName* labs) {
  std::string out(s);
  if (out.empty()) return out;
  // The text is lower-cased again for each word, since an earlier cut may have changed it.
  for (const auto& q : guardedQualifiers)
    if (text::Contains(text::ToLower(out), q) && !labCoherenceForQualifierWithCond(q, condName, labs, nullptr, Time{}))
      out = removeWordPreservingFormat(out, q);
  return out;
}

std::string removeWordPreservingFormat(std::string_view s, std::string_view word) {
  // Same byte length as the text, so positions found here cut the text itself.
  const std::string lower = text::ToLowerKeep(s);
  const std::string w = text::ToLowerKeep(word);
  const size_t at = w.empty() ? std::string::npos : lower.find(w);
  if (at == std::string::npos) return std::string(s);
  size_t from = at, to = at + w.size();
  // Keeps «compensato» from being cut out of «scompensato», which has its own entry in the list.
  if ((from > 0 && isLowerAsciiLetterOrDigit(lower[from - 1])) || (to < lower.size() && isLowerAsciiLetterOrDigit(lower[to])))
    return std::string(s);
  // Everything up to the closing parenthesis goes with the word. Without a closing one, only the
  // word is cut.
  if (from > 0 && lower[from - 1] == '(')
    if (size_t close = lower.find(')', to); close != std::string::npos) from = from - 1, to = close + 1;
  while (from > 0 && lower[from - 1] == ' ') --from;
  while (to < lower.size() && (lower[to] == ' ' || lower[to] == ',')) ++to;
  // The blanks on both sides are already gone, so one is put back: «Anemia acuta, grave» becomes
  // «Anemia grave». Trimming removes it again when the word stood at either end.
  std::string joined = std::string(s.substr(0, from)) + " " + std::string(s.substr(to));
  std::string out(text::TrimSpace(joined));
  while (out.find("  ") != std::string::npos) out = text::ReplaceAll(out, "  ", " ");
  return out;
}

}  // namespace breluna::engine
