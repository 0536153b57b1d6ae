/*
 * Keeps a list of qualifier rules read from JSON and picks, for one condition, the suffix of the
 * best rule that fits. A query lowers the texts once, then passes each rule through its filters in
 * turn: condition name, trigger, veto, required context, priority. The rules live in one shared
 * list that a load replaces, so references to it should not be held across a load.
 */
#include "engine/knowledge/diagnosis_qualifiers.h"

#include <algorithm>

#include "common/jsondoc.h"
#include "common/msgfmt.h"
#include "common/text.h"
#include "engine/knowledge/strict_fields.h"

namespace breluna::engine {
namespace {

std::vector<diagnosisQualifierRule>& Rules() {
  static std::vector<diagnosisQualifierRule> r;
  return r;
}

// Only the phrases are lowered here; the text must arrive already lowered.
bool anyIn(const std::vector<std::string>& phrases, std::string_view lowered) {
  return std::any_of(phrases.begin(), phrases.end(),
                     [&](const std::string& p) { return text::Contains(lowered, text::ToLower(p)); });
}

// A trigger found in the lowered context outside every exception that holds it.
bool anyTriggerIn(const diagnosisQualifierRule& r, std::string_view lowered) {
  for (const auto& raw : r.TriggerKeywords) {
    const std::string k = text::ToLower(raw);
    // find() reports an empty keyword at position 0, so without this skip it would trigger on
    // every context.
    if (k.empty()) continue;
    // Moves on by one byte, not by the keyword's length, so overlapping hits are tested too; one
    // hit outside the exceptions is enough.
    for (size_t at = lowered.find(k); at != std::string_view::npos; at = lowered.find(k, at + 1)) {
      const bool inException = std::any_of(r.TriggerExceptions.begin(), r.TriggerExceptions.end(), [&](const std::string& e) {
        const std::string x = text::ToLower(e);
        const size_t offset = x.find(k);
        // Both values are unsigned: without the second test, `at - offset` would wrap round when
        // the exception would have to begin before the text does.
        if (offset == std::string::npos || offset > at) return false;
        // Lines the exception up with the hit. In "dopo appendicectomia" the keyword "ectomia" is
        // found at 13 and sits at offset 8 in "appendicectomia", so the 15 bytes from 5 are
        // compared and the hit is discounted.
        return lowered.substr(at - offset, x.size()) == x;
      });
      if (!inException) return true;
    }
  }
  return false;
}

bool anyPresent(const std::vector<std::string>& names, const std::set<std::string>& present) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return present.contains(n); });
}

}  // namespace

startup::LoadResult loadDiagnosisQualifiers(const jsondoc::Source& docs) {
  Rules().clear();
  auto doc = jsondoc::LoadObject(docs, "diagnosis_qualifiers.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  auto rules = ReadRows<diagnosisQualifierRule>(*doc, "qualifiers", [](FieldReader& f, diagnosisQualifierRule& r) {
    f.Read("applies_to", r.AppliesTo);
    f.Read("trigger_keywords", r.TriggerKeywords);
    f.Read("trigger_exceptions", r.TriggerExceptions);
    f.Read("anti_trigger_keywords", r.AntiTriggerKeywords);
    f.Read("trigger_conditions", r.TriggerConditions);
    f.Read("trigger_context_required", r.TriggerContextRequired);
    f.Read("suffix", r.Suffix);
    f.Read("prefix", r.Prefix);
    f.Read("priority", r.Priority);
  });
  if (!rules) return startup::DocumentFailed(rules.error());
  Rules() = std::move(*rules);
  return startup::TableSizes{{"diagnosisQualifierRules", Rules().size()}};
}

const std::vector<diagnosisQualifierRule>& diagnosisQualifierRules() { return Rules(); }

std::string GetDiagnosisQualifierFull(std::string_view condName, std::string_view context,
                                      const std::set<std::string>& present,
                                      const std::map<std::string, std::string>& others) {
  const std::string c = text::ToLower(context);
  std::string w = c;  // the context and then, in name order, every other condition's text
  for (const auto& [name, txt] : others) {
    w += ' ';
    w += text::ToLower(txt);
  }
  const diagnosisQualifierRule* winner = nullptr;
  for (const auto& r : Rules()) {
    if (std::find(r.AppliesTo.begin(), r.AppliesTo.end(), condName) == r.AppliesTo.end()) continue;
    const bool hasK = !r.TriggerKeywords.empty(), hasD = !r.TriggerConditions.empty();
    const bool k = hasK && anyTriggerIn(r, c);
    const bool d = hasD && anyPresent(r.TriggerConditions, present);
    // A rule with neither keywords nor conditions never triggers.
    const bool triggered = (hasK && hasD) ? (k && d) : hasK ? k : hasD ? d : false;
    if (!triggered) continue;
    // The veto reads the condition's own context only, whereas the required phrase below may also
    // come from another condition's text.
    if (anyIn(r.AntiTriggerKeywords, c)) continue;
    if (!r.TriggerContextRequired.empty() && !anyIn(r.TriggerContextRequired, w)) continue;
    // Strictly less, so with priorities 5, 2, 2 the second rule wins and the third does not
    // displace it.
    if (!winner || r.Priority < winner->Priority) winner = &r;
  }
  return winner ? winner->Suffix : std::string();
}

}  // namespace breluna::engine
