#include "engine/knowledge/lab_inference.h"

#include <charconv>
#include <map>

#include "common/jsondoc.h"
#include "common/msgfmt.h"
#include "common/text.h"

namespace breluna::engine {

std::vector<labInferenceRule> labInferenceRules;

namespace {

Result<labInferenceRule> decodeRule(const Json& v) {
  if (!v.is_object()) return Fail(Error("regola: atteso un oggetto"));
  labInferenceRule r;
  for (auto [key, field] : {std::pair{"lab", &r.Lab}, std::pair{"operator", &r.Operator},
                            std::pair{"condition", &r.Condition}, std::pair{"icd9_override", &r.ICD9Override},
                            std::pair{"label_override", &r.LabelOverride}}) {
    if (auto s = jsondoc::ReadText(v, key, *field); !s) return Fail(s.error());
  }
  if (auto it = v.find("threshold"); it != v.end() && !it->is_null()) {
    if (!it->is_number()) return Fail(Error("threshold: atteso un numero"));
    r.Threshold = it->get<double>();
  }
  return r;
}

bool fires(const std::string& op, double v, double threshold) {
  if (op == "<") return v < threshold;
  if (op == ">") return v > threshold;
  if (op == "<=") return v <= threshold;
  if (op == ">=") return v >= threshold;
  return false;
}

}  // namespace

startup::LoadResult loadLabInference(const jsondoc::Source& docs) {
  labInferenceRules.clear();
  auto doc = jsondoc::Load(docs, "lab_inference.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  if (!doc->is_array()) return startup::DocumentFailed(Error("attesa una lista di regole"));
  std::vector<labInferenceRule> rules;
  for (const auto& v : *doc) {
    auto r = decodeRule(v);
    if (!r) return startup::DocumentFailed(r.error());
    rules.push_back(std::move(*r));
  }
  labInferenceRules = std::move(rules);
  size_t active = 0;
  for (const auto& r : labInferenceRules) active += !r.Lab.empty();
  return startup::TableSizes{{"labInferenceRules", labInferenceRules.size()}, {"rules", active}};
}

Result<double> parseLabValue(std::string_view text) {
  std::string t(text);
  for (char& c : t)
    if (c == ',') c = '.';
  std::string_view s = t;
  if (s.starts_with('+')) s.remove_prefix(1);
  double v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || p != s.data() + s.size())
    return Fail(Errorf("valore non numerico: %q", text));
  return v;
}

std::vector<LabInferResult> InferConditionsFromLabs(const std::vector<ProfiloValore>& values) {
  std::vector<LabInferResult> out;
  std::map<std::string, size_t> byCondition;
  for (const auto& val : values) {
    auto num = parseLabValue(val.Valore);
    if (!num) continue;
    const std::string name = text::ToLower(val.Nome);
    for (const auto& rule : labInferenceRules) {
      if (rule.Lab.empty() || text::ToLower(rule.Lab) != name || !fires(rule.Operator, *num, rule.Threshold)) continue;
      auto it = byCondition.find(rule.Condition);
      if (it == byCondition.end()) {
        byCondition[rule.Condition] = out.size();
        out.push_back({rule.Condition, rule.ICD9Override, rule.LabelOverride, val.Nome});
      } else if (!rule.ICD9Override.empty()) {
        out[it->second].ICD9Override = rule.ICD9Override;
        out[it->second].LabelOverride = rule.LabelOverride;
      }
    }
  }
  return out;
}

}  // namespace breluna::engine
