#include "engine/knowledge/hedging_rules.h"

#include <optional>

#include "common/jsondoc.h"
#include "engine/knowledge/strict_fields.h"

namespace breluna::engine {
namespace {

std::vector<HedgingRule>& Rules() {
  static std::vector<HedgingRule> r;
  return r;
}

std::optional<HedgingRule> decode(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  HedgingRule h;
  FieldReader r(j, "hedging_rules");
  r.Read("trigger", h.Trigger);
  r.Read("prefix", h.Prefix);
  r.Read("suffix", h.Suffix);
  r.Read("threshold_months", h.ThresholdMonths);
  r.Read("min_gravity", h.MinGravity);
  r.Read("max_gravity", h.MaxGravity);
  r.Read("note", h.Note);
  if (!r.Done() || h.Trigger.empty()) return std::nullopt;
  return h;
}

}  // namespace

startup::LoadResult loadHedgingRules(const jsondoc::Source& docs) {
  Rules().clear();
  auto doc = jsondoc::Load(docs, "hedging_rules.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  if (!doc->is_array()) return startup::DocumentFailed(Error("attesa una lista JSON"));
  std::vector<HedgingRule> rules;
  for (const auto& j : *doc)
    if (auto h = decode(j)) rules.push_back(std::move(*h));
  Rules() = std::move(rules);
  return startup::TableSizes{{"hedgingRules", Rules().size()}};
}

const std::vector<HedgingRule>& hedgingRules() { return Rules(); }

}  // namespace breluna::engine
