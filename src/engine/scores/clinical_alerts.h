// The patient's red flags, computed afresh from a finished profile each time the page's view
// model is built: critical laboratory values, clinical scores past a threshold, worsening
// laboratory trends, drug–laboratory and habit interactions (rules of `alert_rules.json`), and
// height, weight and BMI that disagree between reports (built-in rules).
//
//   for (const Alert& a : GeneraClinicalAlerts(profile)) page.flags.push_back(a.Message);
//
// Alerts come out once per message, errors first, then warnings, then infos; nothing is stored.
#pragma once
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

struct Alert {
  std::string Level;    // "error", "warning" or "info"
  std::string Message;  // two alerts with the same message are one alert
  std::string Action;
  std::string Source;   // the report behind a laboratory value; empty for the others
};
// {"level", "message", "action", "source" (left out when empty)}
Json ToJson(const Alert& a);

// The current value of a test found under its canonical name.
struct LabResult {
  double Valore = 0;
  std::string Unita;
  std::string Sorgente;
  bool Found = false;
};

// All alerts of the profile, de-duplicated by message and stably ordered by level. Reads the
// profile only; never fails.
std::vector<Alert> GeneraClinicalAlerts(const ClinicalProfile& p);

// The five layers, each in the order of its own loops.
std::vector<Alert> alertsValoriCritici(const ClinicalProfile& p);
std::vector<Alert> alertsScoreClinici(const ClinicalProfile& p);
std::vector<Alert> alertsTrend(const ClinicalProfile& p);
std::vector<Alert> alertsInterazioni(const ClinicalProfile& p);
std::vector<Alert> alertsDiscrepanzeLab(const ClinicalProfile& p);

// The first ValoriLab entry of that canonical name whose value is one number, else the last
// point of its series; Found false when neither exists.
LabResult getLabResult(const ClinicalProfile& p, std::string_view lab);
// Trimmed, lower-cased, blanks as "_", then through the laboratory alias table.
std::string normalizeLabName(std::string_view name);
// The therapy names, trimmed and lower-cased.
std::set<std::string> terapieSet(const std::vector<ProfiloTerapia>& terapie);
// Yearly rate of change between two dated values; 0 when they are less than 30 days apart.
double annualDelta(Time firstDate, double firstValue, double lastValue, Time lastDate);

}  // namespace breluna::engine
