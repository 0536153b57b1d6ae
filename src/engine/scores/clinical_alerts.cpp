#include "engine/scores/clinical_alerts.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "common/msgfmt.h"
#include "common/text.h"
#include "engine/knowledge/alert_rules.h"
#include "engine/knowledge/lab_inference.h"
#include "engine/knowledge/lab_vocabulary.h"
#include "engine/scores/scores.h"
#include "engine/tagging/lab_values.h"
#include "engine/tagging/lab_unit_reconcile.h"

namespace breluna::engine {
namespace {

bool compare(std::string_view op, double v, double threshold, bool& fires) {
  if (op == "<") fires = v < threshold;
  else if (op == ">") fires = v > threshold;
  else if (op == "<=") fires = v <= threshold;
  else if (op == ">=") fires = v >= threshold;
  else return false;
  return true;
}

// A score's value in a message: whole numbers without decimals, others with up to two, trailing
// zeros dropped (EDSS 7.5 must not read as 8).
std::string scoreValueText(double v) {
  std::string s = Sprintf("%.2f", v);
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  return s;
}

std::string replaceFirst(std::string s, std::string_view from, std::string_view to) {
  if (auto at = s.find(from); at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

double hoursBetween(Time a, Time b) { return std::chrono::duration<double, std::ratio<3600>>(b - a).count(); }

const std::string& habitStatus(const LifestyleProfile& l, std::string_view habit) {
  static const std::string kNone;
  if (habit == "fumo") return l.Fumo.Status;
  if (habit == "alcol") return l.Alcol.Status;
  if (habit == "attivita") return l.Attivita.Status;
  if (habit == "sostanze") return l.Sostanze.Status;
  return kNone;
}

struct SpreadRule {
  const char* series;
  double maxSpread;
  const char* unit;
  const char* action;
};
const SpreadRule kSpreadRules[] = {
    {"altezza", 3.0, "cm", "L'altezza non dovrebbe variare di piu' di 3 cm tra referti"},
    {"peso", 20.0, "kg", "Variazione di peso > 20 kg tra referti — verificare errore di trascrizione o evento clinico"},
};
constexpr double kMaxBmiDifference = 2.0;

int levelRank(const std::string& level) {
  if (level == "error") return 0;
  if (level == "warning") return 1;
  if (level == "info") return 2;
  return 3;
}

}  // namespace

std::string normalizeLabName(std::string_view name) {
  std::string n = text::ReplaceAll(text::ToLower(text::TrimSpace(name)), " ", "_");
  if (auto it = labAliases.find(n); it != labAliases.end()) return it->second;
  return n;
}

LabResult getLabResult(const ClinicalProfile& p, std::string_view lab) {
  for (const auto& v : p.ValoriLab) {
    if (normalizeLabName(v.Nome) != lab) continue;
    if (auto num = parseLabValue(v.Valore)) return {*num, v.Unita, v.Sorgente, true};
  }
  for (const auto& s : p.LabSeries)
    if (normalizeLabName(s.Nome) == lab && !s.Punti.empty())
      return {s.Punti.back().Valore, s.Unita, s.Punti.back().Sorgente, true};
  return {};
}

std::set<std::string> terapieSet(const std::vector<ProfiloTerapia>& terapie) {
  std::set<std::string> out;
  for (const auto& t : terapie) out.insert(text::ToLower(text::TrimSpace(t.Nome)));
  return out;
}

double annualDelta(Time firstDate, double firstValue, double lastValue, Time lastDate) {
  const double days = hoursBetween(firstDate, lastDate) / 24;
  if (days < 30) return 0;
  return (lastValue - firstValue) / (days / 365.25);
}

std::vector<Alert> alertsValoriCritici(const ClinicalProfile& p) {
  std::vector<Alert> out;
  const alertRulesConfig* rules = alertRules();
  if (!rules) return out;
  for (const auto& r : rules->CriticalThresholds) {
    LabResult v = getLabResult(p, r.Lab);
    if (!v.Found) continue;
    auto [ok, x] = reconcileLabValue(r.Lab, v.Unita, v.Valore);
    if (!ok) continue;
    if (r.Min != 0 && x < r.Min && !r.MsgLow.empty()) out.push_back({"error", r.MsgLow, r.ActLow, v.Sorgente});
    if (r.Max != 0 && x > r.Max && !r.MsgHigh.empty()) out.push_back({"error", r.MsgHigh, r.ActHigh, v.Sorgente});
  }
  return out;
}

std::vector<Alert> alertsScoreClinici(const ClinicalProfile& p) {
  std::vector<Alert> out;
  const alertRulesConfig* rules = alertRules();
  if (!rules) return out;
  for (const auto& [key, s] : p.ScoreClinici) {
    if (s.Stadio == kStadioDatiInsufficienti) continue;  // a partial total is no finding
    const std::string name = normalizeScoreName(key);
    for (const auto& r : rules->ScoreAlerts) {
      if (normalizeScoreName(r.Score) != name) continue;
      bool fires = false;
      if (!r.MatchStadio.empty()) fires = text::Contains(text::ToUpper(s.Stadio), text::ToUpper(r.MatchStadio));
      if (!r.Operator.empty() && !compare(r.Operator, s.Valore, r.Threshold, fires)) fires = false;
      if (!fires) continue;
      std::string level = levelOrWarning(r.Level);
      if (r.EscalateThreshold > 0 && !r.EscalateLevel.empty() && s.Valore <= r.EscalateThreshold)
        level = r.EscalateLevel;
      std::string message =
          r.MessageTemplate.empty() ? r.Message : text::ReplaceAll(r.MessageTemplate, "{value}", scoreValueText(s.Valore));
      out.push_back({level, message, r.Action, ""});
    }
  }
  return out;
}

std::vector<Alert> alertsTrend(const ClinicalProfile& p) {
  std::vector<Alert> out;
  const alertRulesConfig* rules = alertRules();
  if (!rules) return out;
  for (const auto& s : p.LabSeries) {
    if (s.Punti.size() < 2) continue;
    const LabDataPoint& first = s.Punti.front();
    const LabDataPoint& last = s.Punti.back();
    const std::string series = text::ToLower(s.Nome);
    for (const auto& r : rules->TrendRules) {
      if (text::ToLower(r.Lab) != series) continue;
      const double a = first.Valore, b = last.Valore;
      bool fires = false;
      if (r.Type == "drop") {
        fires = a - b > r.Threshold;
      } else if (r.Type == "delta") {
        const double months = hoursBetween(first.Data, last.Data) / 720;
        const double window = r.MaxMonths == 0 ? 12 : r.MaxMonths;
        fires = months > 0 && months <= window && b - a > r.Threshold;
      } else if (r.Type == "doubling") {
        fires = a > 0 && b >= 2 * a;
      } else if (r.Type == "annual_delta") {
        fires = annualDelta(first.Data, a, b, last.Data) < r.Threshold;
      } else if (r.Type == "percent_increase") {
        fires = a > 0 && (b - a) / a * 100 > r.Threshold;
      }
      if (!fires) continue;
      std::string message = text::ReplaceAll(r.MessageTemplate, "{first}", Sprintf("%.1f", a));
      message = text::ReplaceAll(message, "{last}", Sprintf("%.1f", b));
      out.push_back({"warning", message, r.Action, last.Sorgente});
    }
  }
  return out;
}

std::vector<Alert> alertsInterazioni(const ClinicalProfile& p) {
  std::vector<Alert> out;
  const alertRulesConfig* rules = alertRules();
  const std::set<std::string> terapie = terapieSet(p.Terapie);
  if (rules) {
    for (const auto& r : rules->InteractionRules) {
      if (!terapie.contains(r.Therapy)) continue;
      LabResult v = getLabResult(p, r.Lab);
      if (!v.Found) continue;
      bool fires = false;
      if (!compare(r.Operator, v.Valore, r.Threshold, fires) || !fires) continue;
      out.push_back({levelOrWarning(r.Level), replaceFirst(r.MessageTemplate, "{value}", Sprintf("%.1f", v.Valore)),
                     r.Action, v.Sorgente});
    }
  }
  if (!p.Lifestyle) return out;
  std::set<std::string> conds;
  for (const auto& c : p.Condizioni) conds.insert(c.Nome);
  if (rules) {
    for (const auto& r : rules->LifestyleInteractions) {
      if (habitStatus(*p.Lifestyle, r.Lifestyle) != r.Status) continue;
      if (!r.Therapy.empty() && !terapie.contains(r.Therapy)) continue;
      if (!r.Conditions.empty() &&
          std::none_of(r.Conditions.begin(), r.Conditions.end(), [&](const auto& c) { return conds.contains(c); }))
        continue;
      out.push_back({levelOrWarning(r.Level), r.Message, r.Action, ""});
    }
  }
  if (p.Lifestyle->Attivita.Status == "no" && (conds.contains("diabete_tipo2") || conds.contains("obesita")))
    out.push_back({"info", "Sedentarieta' con diabete/obesita'",
                   "Prescrivere attivita' fisica adattata (150 min/settimana moderata)", ""});
  return out;
}

std::vector<Alert> alertsDiscrepanzeLab(const ClinicalProfile& p) {
  std::vector<Alert> out;
  for (const auto& s : p.LabSeries) {
    for (const auto& rule : kSpreadRules) {
      if (s.Nome != rule.series || s.Punti.size() < 2) continue;
      auto [lo, hi] = std::minmax_element(s.Punti.begin(), s.Punti.end(),
                                          [](const auto& a, const auto& b) { return a.Valore < b.Valore; });
      const double spread = hi->Valore - lo->Valore;
      if (spread > rule.maxSpread)
        out.push_back({"warning",
                       Sprintf("Discrepanza %s: %.0f vs %.0f %s (delta %.0f)", rule.series, lo->Valore, hi->Valore,
                               rule.unit, spread),
                       rule.action, ""});
    }
  }
  double bmi = 0, peso = 0, altezza = 0;
  for (const auto& v : p.ValoriLab) {
    if (v.Nome == "BMI") bmi = parseLabFloat(v.Valore);
    else if (v.Nome == "peso") peso = parseLabFloat(v.Valore);
    else if (v.Nome == "altezza") altezza = parseLabFloat(v.Valore);
  }
  if (bmi > 0 && peso > 0 && altezza > 0) {
    const double computed = peso / ((altezza / 100) * (altezza / 100));
    if (std::fabs(computed - bmi) > kMaxBmiDifference)
      out.push_back({"warning",
                     Sprintf("BMI dichiarato (%.1f) diverso dal calcolato (%.1f da %.0f kg / %.0f cm)", bmi, computed,
                             peso, altezza),
                     "Verificare altezza e peso — possibile errore di trascrizione", ""});
  }
  return out;
}

std::vector<Alert> GeneraClinicalAlerts(const ClinicalProfile& p) {
  std::vector<Alert> all;
  for (auto layer : {alertsValoriCritici, alertsScoreClinici, alertsTrend, alertsInterazioni, alertsDiscrepanzeLab})
    for (auto& a : layer(p)) all.push_back(std::move(a));
  std::vector<Alert> out;
  std::set<std::string> seen;
  for (auto& a : all)
    if (seen.insert(a.Message).second) out.push_back(std::move(a));
  std::stable_sort(out.begin(), out.end(),
                   [](const Alert& a, const Alert& b) { return levelRank(a.Level) < levelRank(b.Level); });
  return out;
}

Json ToJson(const Alert& a) {
  Json j = {{"level", a.Level}, {"message", a.Message}, {"action", a.Action}};
  PutIfNotEmpty(j, "source", a.Source);
  return j;
}

}  // namespace breluna::engine
