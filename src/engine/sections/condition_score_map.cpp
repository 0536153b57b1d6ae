/*
 * Builds the short detail printed for a condition from its clinical scores and laboratory values,
 * such as a stage with its eGFR and trend. A table loaded at start-up names the score of each
 * condition; when that score is absent, a few conditions fall back to one laboratory value. The
 * `reported` map is shared across calls and records which laboratories are already covered, so the
 * order in which conditions are processed decides which one prints a shared value. Trends come
 * through a callable built from the laboratory series, and may be left out.
 */
#include "engine/sections/condition_score_map.h"

#include <cmath>
#include <memory>
#include <set>

#include "common/jsondoc.h"
#include "common/msgfmt.h"
#include "common/text.h"
#include "engine/knowledge/oncologic_conditions.h"
#include "engine/knowledge/strict_fields.h"

namespace breluna::engine {

namespace {

std::map<std::string, std::string> scoreByCondition;

struct Mapping {
  std::string condizione, score;
};

// Used when the condition's score is missing: the laboratory that stages it alone.
struct LabOnly {
  const char* lab;
  const char* unit;
  const char* prefix;
};
// A row is reached only when the loaded table maps the condition and the mapped score is absent.
// An eGFR of 45 gives «eGFR 45 ml/min». Two rows share FEV1, so whichever condition comes first
// prints it.
const std::map<std::string_view, LabOnly> kLabOnly = {
    {"irc", {"eGFR", "ml/min", "eGFR "}},
    {"scompenso_cardiaco", {"LVEF", "%", "FE "}},
    {"bpco", {"FEV1", "%", "FEV1 "}},
    {"insufficienza_respiratoria_cronica", {"FEV1", "%", "FEV1 "}},
};

const std::set<std::string_view> kDiabetes = {"diabete_tipo1", "diabete_tipo2"};

// Laboratories whose rise means improvement; for every other one a rise means worsening.
const std::set<std::string_view> kRiseIsGood = {"eGFR", "LVEF", "FEV1", "FVC", "DLCO", "emoglobina", "albumina"};

// Null when the laboratory is absent; otherwise a pointer into the caller's map, valid while that
// map is unchanged.
const std::string* labValue(const std::map<std::string, std::string>& labs, const char* name) {
  auto it = labs.find(name);
  return it == labs.end() ? nullptr : &it->second;
}

bool isReported(const std::map<std::string, bool>& reported, const char* name) {
  auto it = reported.find(name);
  return it != reported.end() && it->second;
}

// The callable may be empty, and calling an empty one would throw.
std::string trendOf(const TrendQualifier& trend, std::string_view lab) { return trend ? trend(lab) : std::string(); }

// The score part of a condition whose mapped score is present; "" for a score without a form.
std::string scorePart(const std::string& name, const ScoreClinico& s, const std::map<std::string, std::string>& labs,
                      std::map<std::string, bool>& reported, const TrendQualifier& trend,
                      const std::optional<CardiacPhenotype>& phenotype) {
  if (name == "CDR" || name == "ECOG") return s.Nome + " " + s.Stadio;
  if (name == "EDSS") return "EDSS " + s.Stadio;
  if (name == "MELD") {
    // The score is computed from these three, so they are marked as covered although their values
    // are not printed.
    for (const char* lab : {"bilirubina_totale", "INR", "creatinina"}) reported[lab] = true;
    return "MELD " + s.Stadio;
  }
  if (name == "GOLD") {
    const std::string* fev1 = labValue(labs, "FEV1");
    // FEV1 is left unmarked here, since nothing about it was printed.
    if (!fev1) return s.Stadio;
    reported["FEV1"] = true;
    return s.Stadio + ", FEV1 " + *fev1 + "%" + trendOf(trend, "FEV1");
  }
  // The percentage comes from the score's own value, not from the laboratory map. A value of zero
  // or less counts as not measured and leaves the words alone; 35.4 prints as 35%. For the two
  // phenotypes that involve the right ventricle, their label replaces the stage.
  if (name == "LVEF") {
    std::string part;
    if (phenotype && (phenotype->Type == "biventricular" || phenotype->Type == "RV_dysfunction"))
      part = s.Valore > 0 ? Sprintf("%s (LVEF %.0f%%)", phenotype->Label, s.Valore) : phenotype->Label;
    else
      part = s.Valore > 0 ? Sprintf("%s (FE %.0f%%)", s.Stadio, s.Valore) : s.Stadio;
    reported["LVEF"] = true;
    return part + trendOf(trend, "LVEF");
  }
  if (name == "KDIGO") {
    std::string part = "stadio " + s.Stadio;
    if (const std::string* egfr = labValue(labs, "eGFR")) {
      part += ", eGFR " + *egfr + " ml/min" + trendOf(trend, "eGFR");
      reported["eGFR"] = true;
    }
    // Marked even without an eGFR: the stage already speaks for kidney function, so creatinine is
    // covered too.
    reported["creatinina"] = true;
    return part;
  }
  if (name == "T-score") {
    reported["t_score"] = true;
    // Without the measured value the class stands alone rather than ending on an empty label.
    const std::string* t = labValue(labs, "t_score");
    return t && !t->empty() ? s.Stadio + ", T-score " + *t : s.Stadio;
  }
  // The caller then adds nothing, and does not try the laboratory fallback either, because the
  // score itself was found.
  return "";
}

}  // namespace

const std::map<std::string, std::string>& conditionScoreMap() { return scoreByCondition; }

startup::LoadResult loadConditionScoreMap(const jsondoc::Source& docs) {
  scoreByCondition.clear();
  auto doc = jsondoc::Load(docs, "condition_score_map.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  if (!doc->is_object()) return startup::DocumentFailed(Error("the document is not an object"));
  auto rows = ReadRows<Mapping>(*doc, "mappings", [](FieldReader& r, Mapping& m) {
    r.Read("condizione", m.condizione);
    r.Read("score", m.score);
  });
  if (!rows) return startup::DocumentFailed(rows.error());
  // Filled aside and moved in at the end. When two rows name the same condition, the later one
  // wins.
  std::map<std::string, std::string> table;
  for (auto& m : *rows) table[m.condizione] = std::move(m.score);
  scoreByCondition = std::move(table);
  return startup::TableSizes{{"conditionScoreMap", scoreByCondition.size()}};
}

std::string trendSuffix(std::string_view lab, std::string_view trend) {
  // A laboratory missing from the set is read as better when it falls: HbA1c «up» gives « in
  // peggioramento», eGFR «up» gives « in miglioramento». The leading blank lets callers append the
  // suffix directly; any other trend word adds nothing.
  const bool riseIsGood = kRiseIsGood.contains(lab);
  if (trend == "up") return riseIsGood ? " in miglioramento" : " in peggioramento";
  if (trend == "down") return riseIsGood ? " in peggioramento" : " in miglioramento";
  return "";
}

TrendQualifier trendQualifierOf(const std::vector<LabTimeSeries>& series) {
  // Shared ownership lets the returned callable outlive `series`, and its copies use one map. For
  // a repeated laboratory name the last trend stands.
  auto trends = std::make_shared<std::map<std::string, std::string, std::less<>>>();
  for (const auto& s : series) (*trends)[s.Nome] = s.Trend;
  return [trends](std::string_view lab) {
    auto it = trends->find(lab);
    return it == trends->end() ? std::string() : trendSuffix(lab, it->second);
  };
}

std::string buildConditionDetail(std::string_view condition, const std::map<std::string, ScoreClinico>& scores,
                                 const std::map<std::string, std::string>& labs, std::map<std::string, bool>& reported,
                                 const TrendQualifier& trend, const std::optional<CardiacPhenotype>& phenotype) {
  std::vector<std::string> parts;
  const std::string cond(condition);
  // A tumour named by its organ is staged by the score of the active tumour (its ECOG).
  auto mapped = scoreByCondition.find(cond);
  // The exact name goes first, so a row written for one tumour takes precedence over the shared
  // row.
  if (mapped == scoreByCondition.end()) mapped = scoreByCondition.find(std::string(tumourRowsOf(cond)));
  if (mapped != scoreByCondition.end()) {
    if (auto s = scores.find(mapped->second); s != scores.end()) {
      if (std::string p = scorePart(mapped->second, s->second, labs, reported, trend, phenotype); !p.empty())
        parts.push_back(std::move(p));
    } else if (auto row = kLabOnly.find(condition); row != kLabOnly.end()) {
      const LabOnly& l = row->second;
      const std::string* v = labValue(labs, l.lab);
      // Only this fallback and the HbA1c step check the mark before printing. A score's own part
      // prints its laboratory even if an earlier condition already did.
      if (v && !isReported(reported, l.lab)) {
        reported[l.lab] = true;
        parts.push_back(l.prefix + *v + " " + l.unit + trendOf(trend, l.lab));
      }
    }
  }
  // Added whether or not the table maps the condition, and after the score part, as in «FE 40 %,
  // NYHA III».
  if (cond == "scompenso_cardiaco")
    if (auto nyha = scores.find("NYHA"); nyha != scores.end()) parts.push_back("NYHA " + nyha->second.Stadio);
  // Needs no row in the table either. If a profile lists both types, the first one processed takes
  // the HbA1c: a value of 7.2 gives «HbA1c 7.2%» once.
  if (kDiabetes.contains(condition)) {
    const std::string* v = labValue(labs, "HbA1c");
    if (v && !isReported(reported, "HbA1c")) {
      reported["HbA1c"] = true;
      parts.push_back(Sprintf("HbA1c %s%%", *v) + trendOf(trend, "HbA1c"));
    }
  }
  return text::Join(parts, ", ");
}

}  // namespace breluna::engine
