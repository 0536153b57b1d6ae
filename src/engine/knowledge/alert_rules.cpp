#include "engine/knowledge/alert_rules.h"

#include <memory>

#include "common/jsondoc.h"
#include "common/msgfmt.h"
#include "common/text.h"
#include "engine/knowledge/strict_fields.h"

namespace breluna::engine {
namespace {

std::unique_ptr<alertRulesConfig>& Config() {
  static std::unique_ptr<alertRulesConfig> c;
  return c;
}

// Fills `out` with the rows under `key`.
template <class Row, class Fill>
Status readInto(const Json& doc, const char* key, std::vector<Row>& out, Fill fill) {
  auto rows = ReadRows<Row>(doc, key, fill);
  if (!rows) return std::unexpected(rows.error());
  out = std::move(*rows);
  return {};
}

}  // namespace

startup::LoadResult loadAlertRules(const jsondoc::Source& docs) {
  Config().reset();
  auto doc = jsondoc::LoadObject(docs, "alert_rules.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  auto c = std::make_unique<alertRulesConfig>();
  Status s = readInto(*doc, "critical_thresholds", c->CriticalThresholds, [](FieldReader& r, alertCriticalThreshold& t) {
    r.Read("lab", t.Lab);
    r.Read("min", t.Min);
    r.Read("max", t.Max);
    r.Read("msg_low", t.MsgLow);
    r.Read("msg_high", t.MsgHigh);
    r.Read("act_low", t.ActLow);
    r.Read("act_high", t.ActHigh);
  });
  if (s) s = readInto(*doc, "score_alerts", c->ScoreAlerts, [](FieldReader& r, alertScoreRule& a) {
    r.Read("score", a.Score);
    r.Read("operator", a.Operator);
    r.Read("threshold", a.Threshold);
    r.Read("match_stadio", a.MatchStadio);
    r.Read("level", a.Level);
    r.Read("message", a.Message);
    r.Read("message_template", a.MessageTemplate);
    r.Read("action", a.Action);
    r.Read("escalate_threshold", a.EscalateThreshold);
    r.Read("escalate_level", a.EscalateLevel);
  });
  if (s) s = readInto(*doc, "trend_rules", c->TrendRules, [](FieldReader& r, alertTrendRule& t) {
    r.Read("lab", t.Lab);
    r.Read("type", t.Type);
    r.Read("threshold", t.Threshold);
    r.Read("max_months", t.MaxMonths);
    r.Read("message_template", t.MessageTemplate);
    r.Read("action", t.Action);
  });
  if (s) s = readInto(*doc, "interaction_rules", c->InteractionRules, [](FieldReader& r, alertInteractionRule& i) {
    r.Read("therapy", i.Therapy);
    r.Read("lab", i.Lab);
    r.Read("operator", i.Operator);
    r.Read("threshold", i.Threshold);
    r.Read("level", i.Level);
    r.Read("message_template", i.MessageTemplate);
    r.Read("action", i.Action);
  });
  if (s) s = readInto(*doc, "lifestyle_interactions", c->LifestyleInteractions, [](FieldReader& r, alertLifestyleRule& l) {
    r.Read("lifestyle", l.Lifestyle);
    r.Read("status", l.Status);
    r.Read("therapy", l.Therapy);
    r.Read("conditions", l.Conditions);
    r.Read("level", l.Level);
    r.Read("message", l.Message);
    r.Read("action", l.Action);
  });
  if (!s) return startup::DocumentFailed(s.error());
  Config() = std::move(c);
  const auto& k = *Config();
  return startup::TableSizes{{"criticalThresholds", k.CriticalThresholds.size()},
                             {"scoreAlerts", k.ScoreAlerts.size()},
                             {"trendRules", k.TrendRules.size()},
                             {"interactionRules", k.InteractionRules.size()},
                             {"lifestyleInteractions", k.LifestyleInteractions.size()}};
}

const alertRulesConfig* alertRules() { return Config().get(); }

std::string levelOrWarning(std::string_view level) { return level.empty() ? "warning" : std::string(level); }

std::string normalizeScoreName(std::string_view name) {
  std::string s = text::ToLower(name);
  for (char& ch : s)
    if (ch == '-' || ch == ' ') ch = '_';
  return s;
}

}  // namespace breluna::engine
