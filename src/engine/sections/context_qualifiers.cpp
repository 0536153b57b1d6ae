/*
 * Holds a table of regular-expression rules, read from a JSON document at start-up, and applies
 * the rules naming a condition to a report's text to produce short label fragments. Loading
 * decodes and compiles the whole table before putting it in place, and extraction only reads it.
 * For each pattern the captured value may be widened to a written range, turned into a Roman
 * numeral, and then set into the template. The table is shared without a lock, so loading has to
 * finish before extraction runs.
 */
#include "engine/sections/context_qualifiers.h"

#include <algorithm>
#include <map>

#include "common/jsondoc.h"
#include "common/log.h"
#include "common/msgfmt.h"
#include "common/text.h"
#include "engine/knowledge/strict_fields.h"
#include "engine/scores/severity_qualifiers.h"

namespace breluna::engine {
namespace {

// Built on first use, so it does not depend on the order in which static objects of other units
// are initialised.
std::vector<contextQualifierRule>& Rules() {
  static std::vector<contextQualifierRule> r;
  return r;
}

Result<contextQualifierPattern> decodePattern(const Json& j) {
  contextQualifierPattern p;
  FieldReader f(j, "patterns");
  f.Read("regex", p.Regex);
  f.Read("template", p.Template);
  f.Read("normalize_roman", p.NormalizeRoman);
  f.Read("intervallo_come_scritto", p.RangeAsWritten);
  // The results of the reads are checked only here; the compiled expression stays null until the
  // loader sets it.
  if (auto s = f.Done(); !s) return std::unexpected(s.error());
  return p;
}

Result<contextQualifierRule> decodeRule(const Json& j) {
  contextQualifierRule r;
  FieldReader f(j, "rules");
  f.Read("condition_names", r.ConditionNames);
  if (auto s = f.Done(); !s) return std::unexpected(s.error());
  auto patterns = ReadObjectList<contextQualifierPattern>(j, "patterns", decodePattern);
  if (!patterns) return std::unexpected(patterns.error());
  r.Patterns = std::move(*patterns);
  return r;
}

// The trimmed first group of the leftmost match in the first piece where it is not empty, and
// the text of its piece right after it ("" for none).
struct QualifierValueFound {
  std::string Value;
  std::string_view After;
};
QualifierValueFound valueIn(const RE2& re, const std::vector<std::string_view>& scope) {
  if (re.NumberOfCapturingGroups() < 1) return {};
  re2::StringPiece g[2];
  for (std::string_view piece : scope) {
    // Only the leftmost match of a piece is tried: when its group is blank, the search moves to
    // the next piece, not to a later match in the same one.
    if (!re.Match(piece, 0, piece.size(), RE2::UNANCHORED, g, 2)) continue;
    std::string_view v = text::TrimSpace(std::string_view(g[1].data(), g[1].size()));
    if (v.empty()) continue;
    // The group points into the piece, so pointer distance gives the offset: in "NYHA classe 2 /
    // 3" the value "2" starts at 12, the end is 13 and the rest is " / 3". That rest is a view and
    // must not outlive the scanned text.
    const size_t end = static_cast<size_t>(v.data() - piece.data()) + v.size();
    return {std::string(v), piece.substr(end)};
  }
  return {};
}

// A grade as a number (Roman I to IV or a figure with its half), 0 when it is neither.
double gradeNumber(std::string_view v) {
  const std::string low = text::ToLower(text::TrimSpace(v));
  static const std::map<std::string, double, std::less<>> kRoman = {{"i", 1}, {"ii", 2}, {"iii", 3}, {"iv", 4}};
  if (auto it = kRoman.find(low); it != kRoman.end()) return it->second;
  // The decimal comma becomes a point first, so "2,5" reads as 2.5.
  return text::ParseDecimal(text::ReplaceAll(low, ",", ".")).value_or(0);
}

// The upper end of a range that `after` opens («-3», « / III»), higher than `value`; "" for none.
std::string rangeUpperEnd(std::string_view value, std::string_view after) {
  // The anchor accepts a range only directly after the value, and the closing word boundary
  // refuses longer figures: "-3" matches, "-30" does not.
  static const RE2 kUpper(R"((?i)^\s*(?:-|–|/)\s*(iv|i{1,3}|\d(?:[,.]5)?)\b)");
  std::string upper;
  if (!RE2::PartialMatch(after, kUpper, &upper)) return "";
  // Comparing numbers lets the two ends differ in notation ("II/3" is 2 and 3) and rejects a
  // descending pair such as "3-2".
  const double lo = gradeNumber(value), hi = gradeNumber(upper);
  return lo > 0 && hi > lo ? upper : "";
}

}  // namespace

startup::LoadResult initContextQualifiers() {
  Rules().clear();
  if (!sentenceBoundary().ok())
    return startup::StopStart(Errorf("context_qualifiers: %s: %s", sentenceBoundary().pattern(), sentenceBoundary().error()));
  return startup::TableSizes{};
}

startup::LoadResult loadContextQualifiers(const jsondoc::Source& docs) {
  // Cleared before reading, so a failed load leaves no earlier rules in force.
  Rules().clear();
  auto doc = jsondoc::LoadObject(docs, "context_qualifiers.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  auto decoded = ReadObjectList<contextQualifierRule>(*doc, "rules", decodeRule);
  if (!decoded) return startup::DocumentFailed(decoded.error());
  std::vector<contextQualifierRule> rules = std::move(*decoded);
  size_t compiled = 0;
  for (auto& r : rules)
    for (auto& p : r.Patterns) {
      // Quiet stops RE2 from logging the error itself; the warning below reports it with the
      // condition names.
      auto re = std::make_shared<const RE2>(p.Regex, RE2::Quiet);
      if (!re->ok()) {
        log::Printf("WARN: context_qualifiers pattern invalido per %v: %v", r.ConditionNames, re->error());
        continue;
      }
      p.compiled = std::move(re);
      ++compiled;
    }
  Rules() = std::move(rules);
  return startup::TableSizes{{"contextQualifierRules", Rules().size()}, {"contextQualifierPatterns", compiled}};
}

const std::vector<contextQualifierRule>& contextQualifierRules() { return Rules(); }

std::vector<std::string> ExtractContextQualifiersBounded(std::string_view condName, std::string_view input,
                                                         const std::vector<std::string>& keywords) {
  std::vector<std::string> out;
  if (input.empty() || Rules().empty()) return out;
  const auto scope = KeywordScope(input, keywords);
  for (const auto& r : Rules()) {
    if (std::find(r.ConditionNames.begin(), r.ConditionNames.end(), condName) == r.ConditionNames.end()) continue;
    // Pattern order matters: a longer qualifier found after a shorter one does not replace it, so
    // both would stay.
    for (const auto& p : r.Patterns) {
      if (!p.compiled) continue;
      auto [value, after] = valueIn(*p.compiled, scope);
      if (value.empty()) continue;
      const std::string upper = p.RangeAsWritten ? rangeUpperEnd(value, after) : "";
      if (p.NormalizeRoman) value = normalizeRomanDigit(value);
      // Whatever separator the text used, the range is joined by a hyphen: "2/3" becomes "II-III"
      // with Roman numerals on, "2-3" without.
      if (!upper.empty()) value += "-" + (p.NormalizeRoman ? normalizeRomanDigit(upper) : upper);
      std::string q = Sprintf(p.Template, value);
      // Only a newcomer inside an earlier qualifier goes: "5.8 cm" after "5.8 x 5.8 cm".
      if (!isSubstringOfAny(q, out)) out.push_back(std::move(q));
    }
  }
  return out;
}

std::string normalizeRomanDigit(std::string_view value) {
  static const std::map<std::string, std::string, std::less<>> kRoman = {
      {"i", "I"}, {"1", "I"}, {"ii", "II"}, {"2", "II"}, {"iii", "III"}, {"3", "III"}, {"iv", "IV"}, {"4", "IV"},
  };
  if (auto it = kRoman.find(text::ToLower(text::TrimSpace(value))); it != kRoman.end()) return it->second;
  return text::ToUpper(value);
}

bool isSubstringOfAny(std::string_view s, const std::vector<std::string>& list) {
  return std::any_of(list.begin(), list.end(), [&](const std::string& e) { return text::Contains(e, s); });
}

}  // namespace breluna::engine
