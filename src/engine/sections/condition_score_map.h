// The detail in parentheses after a condition of the decorso: the clinical score that stages the
// condition, with its key laboratory value and that value's trend ("stadio G3b, eGFR 38 ml/min in
// peggioramento"), or the bare laboratory value when the score is missing ("eGFR 38 ml/min").
//
// Which score stages which condition is data (condition_score_map.json, loaded once at start-up
// and only read afterwards); how each score is written is code. The decorso keeps one reported
// set of laboratory names for the whole text: a value written in one detail is marked there, so
// the laboratory-only rules and the later laboratory sentences do not repeat it.
//
//   std::map<std::string, bool> reported;
//   TrendQualifier trend = trendQualifierOf(profile.LabSeries);
//   std::string d = buildConditionDetail("irc", profile.ScoreClinici, labs, reported, trend,
//                                        profile.CardiacPhenotype);
//   if (!d.empty()) text += " (" + d + ")";
#pragma once
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/knowledge/startup.h"
#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

// Condition name -> score name (a key of the profile's ScoreClinici).
const std::map<std::string, std::string>& conditionScoreMap();

// Start-up step: parses condition_score_map.json into the table; a later entry for the same
// condition replaces an earlier one. A document that does not parse, or an entry of the wrong
// shape, is a document failure (the start stops with "condition_score_map.json: %v").
startup::LoadResult loadConditionScoreMap(const jsondoc::Source& docs = {});

// A laboratory name -> the suffix that tells the direction of its series (" in peggioramento",
// " in miglioramento" or "").
using TrendQualifier = std::function<std::string(std::string_view lab)>;

// The suffix for one laboratory and the trend of its series: a rise is good only for eGFR, LVEF,
// FEV1, FVC, DLCO, emoglobina and albumina (exact names); a trend other than "up" or "down" gives
// "".
std::string trendSuffix(std::string_view lab, std::string_view trend);

// The trend qualifier of a profile's series: each name takes the trend of its last series; a
// laboratory without a series gives "". The series are copied, so the qualifier may outlive them.
TrendQualifier trendQualifierOf(const std::vector<LabTimeSeries>& series);

// The detail of one condition, without parentheses, or "" when nothing stages it: the score part
// (or, with the score missing, the bare laboratory value), the NYHA class of a heart failure and
// the HbA1c of a diabetes, joined by ", ". `labs` maps laboratory names to value texts. Writes
// only into `reported`: every laboratory it names is added; a laboratory already there is not
// written again by the laboratory-only and HbA1c rules (the score rules write it regardless).
std::string buildConditionDetail(std::string_view condition, const std::map<std::string, ScoreClinico>& scores,
                                 const std::map<std::string, std::string>& labs, std::map<std::string, bool>& reported,
                                 const TrendQualifier& trend, const std::optional<CardiacPhenotype>& phenotype);

}  // namespace breluna::engine
