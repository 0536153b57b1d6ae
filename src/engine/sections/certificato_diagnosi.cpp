#include "engine/sections/certificato_diagnosi.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <vector>

#include <re2/re2.h>

#include "common/msgfmt.h"
#include "common/text.h"
#include "engine/knowledge/conditions.h"
#include "engine/knowledge/diagnosis_qualifiers.h"
#include "engine/knowledge/molecular_markers.h"
#include "engine/profile/anamnesis_dates.h"
#include "engine/refine/oncology_staging.h"
#include "engine/scores/severity_qualifiers.h"
#include "engine/sections/context_qualifiers.h"

namespace breluna::engine {
namespace {

// A condition whose stage the profile scored: its qualifier is that stage, prefixed.
struct ScoreStage {
  std::string_view cond, score, prefix;
};
constexpr std::array<ScoreStage, 6> kScoreStages = {{
    {"irc", "KDIGO", ""},
    {"bpco", "GOLD", ""},
    {"demenza", "CDR", "CDR "},
    {"cirrosi_epatica", "MELD", "MELD "},
    {"sclerosi_multipla", "EDSS", "EDSS "},
    {"scompenso_cardiaco", "NYHA", "NYHA "},
}};

// Conditions graded in reports as "con severa riduzione …", "con moderata ostruzione …".
constexpr std::array<std::string_view, 7> kSeverityPhraseConds = {
    "irc",
    "bpco",
    "fibrosi_polmonare",
    "scompenso_cardiaco",
    "cardiopatia_ischemica",
    "cardiopatia_ipertensiva",
    "insufficienza_respiratoria_cronica",
};
constexpr size_t kSeverityPhraseMaxWords = 5;

const RE2& severityPhrase() {
  static const RE2 re(R"re((?i)\bcon\s+(moderata|severa|grave|lieve)\s+(\w+(?:\s+\w+){0,3}))re", RE2::Quiet);
  return re;
}

std::string scoreStage(std::string_view condName, const ClinicalProfile& profile, bool* found) {
  *found = false;
  for (const auto& s : kScoreStages) {
    if (s.cond != condName) continue;
    auto it = profile.ScoreClinici.find(std::string(s.score));
    if (it == profile.ScoreClinici.end()) return "";
    *found = true;
    return std::string(s.prefix) + it->second.Stadio;
  }
  return "";
}

// "con <severity> <up to four words>", at most five words; "" without a match.
std::string severityPhraseIn(std::string_view context) {
  const std::string lower = text::ToLower(context);
  std::string degree, words;
  if (!RE2::PartialMatch(lower, severityPhrase(), &degree, &words)) return "";
  std::string phrase = "con " + degree + " " + words;
  auto fields = text::Fields(phrase);
  if (fields.size() <= kSeverityPhraseMaxWords) return phrase;
  return text::Join(std::vector<std::string>(fields.begin(), fields.begin() + kSeverityPhraseMaxWords), " ");
}

const std::vector<std::string>& catalogueKeywords(std::string_view condName) {
  static const std::vector<std::string> none;
  for (const auto& r : conditionRules)
    if (r.Nome == condName) return r.Keywords;
  return none;
}

std::string ruleQualifier(std::string_view condName, std::string_view context, const ClinicalProfile& profile) {
  std::set<std::string> present;
  std::map<std::string, std::string> others;
  for (const auto& c : profile.Condizioni) {
    if (c.Nome == condName) continue;
    present.insert(c.Nome);
    others[c.Nome] = c.Label + " " + c.Contesto;
  }
  return GetDiagnosisQualifierFull(condName, context, present, others);
}

// The markers found in the context whose definition lists the condition, as "prefix value".
std::string markerQualifier(std::string_view condName, std::string_view context) {
  std::vector<std::string> kept;
  for (const auto& m : ExtractMolecularMarkers(context)) {
    const bool applies = std::any_of(molecularMarkers().begin(), molecularMarkers().end(), [&](const molecularMarkerDef& d) {
      return d.Nome == m.Nome && std::find(d.AppliesTo.begin(), d.AppliesTo.end(), condName) != d.AppliesTo.end();
    });
    if (applies) kept.push_back(m.LabelPrefix + " " + m.Value);
  }
  return text::Join(kept, ", ");
}

std::string stagingQualifier(std::string_view condName, std::string_view context, const ClinicalProfile& profile) {
  const auto& conds = profile.Condizioni;
  auto it = std::find_if(conds.begin(), conds.end(), [&](const ProfiloCondizione& c) { return c.Nome == condName; });
  const int pos = it == conds.end() ? -1 : static_cast<int>(it - conds.begin());
  auto index = [&] { return buildKeywordIndex(conds); };
  return FormatOncologyStagingSuffix(ExtractOncologyStagingScopedLazy(context, condName, index, pos));
}

}  // namespace

startup::LoadResult initCertificatoDiagnosi() {
  if (!severityPhrase().ok())
    return startup::StopStart(Errorf("certificato_diagnosi: %s: %s", severityPhrase().pattern(), severityPhrase().error()));
  return startup::TableSizes{};
}

std::string diagnosiQualifier(std::string_view condName, std::string_view context, const ClinicalProfile& profile) {
  // A scored stage says all there is to say; nothing is added to it.
  bool scored = false;
  std::string stage = scoreStage(condName, profile, &scored);
  if (scored) return stage;

  if (std::find(kSeverityPhraseConds.begin(), kSeverityPhraseConds.end(), condName) != kSeverityPhraseConds.end())
    if (std::string phrase = severityPhraseIn(context); !phrase.empty()) return phrase;

  const auto& keywords = catalogueKeywords(condName);
  std::vector<std::string> parts = {
      ruleQualifier(condName, context, profile),
      markerQualifier(condName, context),
      stagingQualifier(condName, context, profile),
      text::Join(ExtractContextQualifiersBounded(condName, context, keywords), ", "),
  };
  // The severity word only when the other parts do not already carry it.
  if (std::string severity = ExtractSeverityVerbatimBounded(condName, context, keywords); !severity.empty())
    if (!text::Contains(text::ToLower(text::Join(parts, " ")), text::ToLower(severity))) parts.push_back(std::move(severity));

  std::vector<std::string> kept;
  for (const auto& p : parts)
    if (std::string_view t = text::TrimSpace(p); !t.empty()) kept.emplace_back(t);
  return text::Join(kept, " — ");
}

}  // namespace breluna::engine
