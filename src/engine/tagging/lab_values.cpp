/*
 * Turns the value and unit written for an analyte into the form the engine keeps, or marks them as
 * rejected, and offers numeric helpers for laboratory values. NormalizeLabValue first repairs a
 * thousands point, then rejects a bare year, then applies the rule of the analyte, and last checks
 * the physical limits. A rule that converts or rejects returns at once, so the order of these
 * steps decides the result. isLabRelevant reads its number with parseLabFloat, where 0 also stands
 * for text that is no number.
 */
#include "engine/tagging/lab_values.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include <fmt/format.h>
#include <re2/re2.h>

#include "common/text.h"
#include "common/timeutil.h"
#include "engine/knowledge/lab_inference.h"
#include "engine/knowledge/lab_vocabulary.h"
#include "engine/knowledge/unita_grafia.h"
#include "engine/tagging/lab_unit_reconcile.h"

namespace breluna::engine {

const std::set<std::string, std::less<>> labsNewestWins = {
    "HbA1c", "glicemia", "BNP", "NT-proBNP", "LVEF", "eGFR", "creatinina", "troponina", "PSA", "emoglobina"};
const std::set<std::string, std::less<>> labsUnitRequired = {
    "PSA",       "PSA_libero",  "TSH",        "FT3",      "FT4",       "BNP",  "NT-proBNP", "troponina",
    "troponina_I", "troponina_T", "emoglobina", "creatinina", "glicemia", "HbA1c", "azotemia", "eGFR"};

namespace {

// One point and exactly three decimals: "1.200" matches, "1.20" and "1,200" do not.
const RE2& thousandsRe() {
  static const RE2 re(R"(^\d+\.\d{3}$)");
  return re;
}
const RE2& wholeThousandsRe() {
  static const RE2 re(R"(^\d+\.000$)");
  return re;
}

std::string fixed(double v, int decimals) { return fmt::format("{:.{}f}", v, decimals); }

std::optional<double> number(std::string_view value) {
  auto v = parseLabValue(value);
  if (!v) return std::nullopt;
  return *v;
}

bool whole(double v) { return std::floor(v) == v; }

// The unit lower-cased with its blanks removed, as the analyte rules compare it.
std::string compact(std::string_view unit) {
  std::string out;
  for (char c : text::AsciiLower(unit))
    if (c != ' ' && c != '\t') out += c;
  return out;
}

// Clinical scales and the conditions whose presence makes them worth a mention.
const std::map<std::string, std::vector<std::string>, std::less<>>& scaleConditions() {
  // Any one of the listed conditions is enough to make the scale relevant.
  static const std::map<std::string, std::vector<std::string>, std::less<>> m = {
      {"nyha", {"scompenso_cardiaco"}},
      {"edss", {"sclerosi_multipla"}},
      {"ecog", {"neoplasia_attiva", "neoplasia_metastatica"}},
      {"karnofsky", {"neoplasia_attiva", "neoplasia_metastatica"}},
      {"cdr", {"demenza", "deterioramento_cognitivo"}},
      {"mmse", {"demenza", "deterioramento_cognitivo"}},
      {"t_score", {"osteoporosi"}},
      {"child_pugh", {"cirrosi_epatica"}},
  };
  return m;
}

}  // namespace

NormalizedLabValue NormalizeLabValue(std::string_view name, std::string_view value, std::string_view unit) {
  std::string u = NormalizzaGrafiaUnita(name, unit);
  std::string val(value);
  const LabRangeEntry* range = labRangeOf(name);

  // A thousands point («1.200») in an analyte whose values run into the thousands: read as a
  // decimal it would be far below any value the analyte takes, or it would carry three decimals in
  // an analyte laboratories print in whole units from zero up (NT-proBNP, D-dimer in ng/mL) — only
  // in the unit the ranges are written in, since the same figure in another unit may be a decimal.
  if (range && range->AbsMax >= 1000 && RE2::FullMatch(val, thousandsRe())) {
    // The value read as thousands still has to fit under the physical maximum; otherwise the point
    // is left as a decimal one.
    if (auto v = number(val); v && *v * 1000 <= range->AbsMax) {
      // With a RefMin of 150, "1.200" reads as 1.2, below 15, and becomes "1200".
      bool belowAnyValue = range->RefMin > 0 && *v < range->RefMin / 10;
      // For a range that starts at 0 the test above cannot work, so the unit has to agree with
      // that of the range instead.
      bool wholeUnits = range->RefMin == 0 && range->RefMax >= 100 && !u.empty() && compact(u) == compact(range->Unita);
      if (belowAnyValue || wholeUnits) val = fixed(*v * 1000, 0);
    }
  }
  // A year read as a value.
  if (auto v = number(val); u.empty() && v && whole(*v) && *v >= 1900 && *v <= 2100 && range && !range->Unita.empty())
    return {val, u, true};

  if (auto v = number(val)) {
    const double x = *v;
    const std::string cu = compact(u);
    auto done = [&](double y, int decimals, const char* unitOut) {
      return NormalizedLabValue{fixed(y, decimals), unitOut, false};
    };
    const NormalizedLabValue reject{val, u, true};
    if (name == "HbA1c") {
      // 48 gives 48 * 0.0915 + 2.15 = 6.542, written "6.5". The size of the number decides,
      // whatever the unit says.
      if (x > 20) return done(x * 0.0915 + 2.15, 1, "%");  // IFCC mmol/mol to NGSP %
    } else if (name == "albumina") {
      if (x > 10) return reject;
    } else if (name == "glicemia") {
      // An empty unit is accepted as well, because the number is below 30: 7 becomes "126".
      if (x > 0 && x < 30 && (cu == "mmol/l" || cu == "mmoll" || cu.empty())) return done(18 * x, 0, "mg/dL");
    } else if (name == "leucociti") {
      // A count per microlitre: 7500 becomes "7.5" in thousands.
      if (x > 100) return done(x / 1000, 1, "x10^3/uL");
    } else if (name == "piastrine") {
      if (x > 2000) return done(x / 1000, 0, "x10^3/uL");
    } else if (name == "creatinina") {
      if (x > 15) {
        // Micromoles per litre: 106 / 88.4 gives "1.20". With another unit the value is not
        // converted, only held against the maximum.
        if (cu.empty() || cu.find("mol") != std::string::npos) return done(x / 88.4, 2, "mg/dL");
        if (range && x > range->AbsMax) return reject;
      }
    } else if (name == "emoglobina") {
      // A value in g/L, told by its unit or by its size: 135 becomes "13.5". Without the unit, 30
      // would give 3, below 5, so it is left to the rejection below.
      if ((x > 25 && x / 10 >= 5 && x / 10 <= 25) || cu == "g/l") return done(x / 10, 1, "g/dL");
      if ((x > 0 && x < 5) || x > 25) return reject;
    } else if (name == "neutrofili") {
      if (x > 100) return done(x / 1000, 1, "x10^3/uL");
    }
  }
  // What still ends in ".000" here was not taken as thousands, so the zeros are decimals: "12.000"
  // becomes "12".
  if (RE2::FullMatch(val, wholeThousandsRe())) {
    if (auto v = number(val); v && whole(*v)) val = fixed(*v, 0);
  }
  // The limits themselves are accepted. Values converted above have already returned and do not
  // pass through here.
  if (range) {
    if (auto v = number(val); v && (*v < range->AbsMin || *v > range->AbsMax)) return {val, u, true};
  }
  return {val, NormalizzaGrafiaUnita(name, u), false};
}

// Reads the number at the start of the text and ignores the rest: "12,5 mg" gives 12.5. Blank
// text, or text that starts with no number, gives 0.
double parseLabFloat(std::string_view text) {
  std::string s(text);
  size_t comma = s.find(',');
  // Points are dropped only when one stands before the first comma: "1.234,5" becomes "1234,5",
  // while "1.234" keeps its decimal point.
  if (comma != std::string::npos && s.find('.') < comma) std::erase(s, '.');  // «1.234,5»
  std::replace(s.begin(), s.end(), ',', '.');
  size_t i = s.find_first_not_of(" \t");
  if (i == std::string::npos) return 0;
  // The longest prefix that reads as a number: sign, digits, decimals, exponent.
  size_t j = i;
  if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
  size_t digits = 0;
  while (j < s.size() && text::IsAsciiDigit(s[j])) ++j, ++digits;
  if (j < s.size() && s[j] == '.') {
    size_t k = j + 1, frac = 0;
    while (k < s.size() && text::IsAsciiDigit(s[k])) ++k, ++frac;
    // The point counts if there is a digit on either side, so both "5." and ".5" are read.
    if (digits + frac > 0) j = k, digits += frac;
  }
  if (digits == 0) return 0;
  if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
    size_t k = j + 1;
    if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
    size_t exp = 0;
    while (k < s.size() && text::IsAsciiDigit(s[k])) ++k, ++exp;
    // An "e" without digits after it is not an exponent: "5em" reads as 5.
    if (exp > 0) j = k;
  }
  return std::strtod(s.substr(i, j - i).c_str(), nullptr);
}

bool isLabRelevant(const std::set<std::string>& conditions, const ProfiloValore& value) {
  double v = parseLabFloat(value.Valore);
  // 0 is also what unreadable text gives, so it is never reported as relevant.
  if (v == 0) return false;
  if (auto it = scaleConditions().find(value.Nome); it != scaleConditions().end())
    for (const auto& c : it->second)
      if (conditions.contains(c)) return true;
  // Reached also by a scale whose conditions are absent. The bounds themselves count as normal.
  if (const LabRangeEntry* r = labRangeOf(value.Nome)) return v < r->RefMin || v > r->RefMax;
  return false;
}

// Takes a copy, so sorting leaves the caller's order alone. 3, 1, 10, 2 gives (2 + 3) / 2 = 2.5,
// and an empty list gives 0.
double medianFloat(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace breluna::engine
