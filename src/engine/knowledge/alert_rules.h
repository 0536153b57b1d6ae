// The rule table of the clinical alerts, from `alert_rules.json` (a core document): critical
// laboratory values, clinical score levels, laboratory trends, drug–laboratory interactions and
// lifestyle interactions. The alert builders evaluate it against a profile:
//
//   if (const alertRulesConfig* rules = alertRules())
//     for (const auto& t : rules->CriticalThresholds) ...
//
// In a row an absent number reads as 0 and an absent text as empty: `min`/`max` 0 mean no bound
// on that side (a true bound of 0 cannot be written), an empty `level` means "warning"
// (`levelOrWarning`), `max_months` 0 means 12, `escalate_threshold` 0 means no escalation.
// Score names are compared after lower-casing and turning "-" and blanks into "_"
// (`normalizeScoreName`), so "CHA2DS2-VASc" addresses the score stored under that name.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

struct alertCriticalThreshold {
  std::string Lab;
  double Min = 0;
  double Max = 0;
  std::string MsgLow, MsgHigh, ActLow, ActHigh;
};

struct alertScoreRule {
  std::string Score;
  std::string Operator;  // "<", ">", "<=", ">=": when set it decides, not MatchStadio
  double Threshold = 0;
  std::string MatchStadio;
  std::string Level;
  std::string Message;
  std::string MessageTemplate;  // "{value}" stands for the score's value
  std::string Action;
  double EscalateThreshold = 0;
  std::string EscalateLevel;
};

struct alertTrendRule {
  std::string Lab;
  std::string Type;  // "drop", "delta", "doubling", "annual_delta", "percent_increase"
  double Threshold = 0;
  double MaxMonths = 0;
  std::string MessageTemplate;  // "{first}", "{last}"
  std::string Action;
};

struct alertInteractionRule {
  std::string Therapy;
  std::string Lab;
  std::string Operator;
  double Threshold = 0;
  std::string Level;
  std::string MessageTemplate;  // "{value}"
  std::string Action;
};

struct alertLifestyleRule {
  std::string Lifestyle;  // "fumo", "alcol", "sostanze", "attivita"
  std::string Status;
  std::string Therapy;
  std::vector<std::string> Conditions;
  std::string Level;
  std::string Message;
  std::string Action;
};

struct alertRulesConfig {
  std::vector<alertCriticalThreshold> CriticalThresholds;
  std::vector<alertScoreRule> ScoreAlerts;
  std::vector<alertTrendRule> TrendRules;
  std::vector<alertInteractionRule> InteractionRules;
  std::vector<alertLifestyleRule> LifestyleInteractions;
};

// Knowledge step 14. A document that does not parse, or a row with a key of the wrong type, is
// a document failure: the start stops with "alert_rules.json: %v".
startup::LoadResult loadAlertRules(const jsondoc::Source& docs = {});

// The loaded table; nullptr before a successful load.
const alertRulesConfig* alertRules();

// A rule's level, "warning" when it has none.
std::string levelOrWarning(std::string_view level);
// A score name as rules and score maps are compared: lower case, "-" and blanks as "_".
std::string normalizeScoreName(std::string_view name);

}  // namespace breluna::engine
