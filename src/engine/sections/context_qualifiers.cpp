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

// The trimmed first group of the leftmost match in the first piece where it is not empty.
std::string valueIn(const RE2& re, const std::vector<std::string_view>& scope) {
  if (re.NumberOfCapturingGroups() < 1) return "";
  re2::StringPiece g[2];
  for (std::string_view piece : scope) {
    if (!re.Match(piece, 0, piece.size(), RE2::UNANCHORED, g, 2)) continue;
    std::string_view v = text::TrimSpace(std::string_view(g[1].data(), g[1].size()));
    if (!v.empty()) return std::string(v);
  }
  return "";
}

}  // namespace

startup::LoadResult initContextQualifiers() {
  Rules().clear();
  if (!sentenceBoundary().ok())
    return startup::StopStart(Errorf("context_qualifiers: %s: %s", sentenceBoundary().pattern(), sentenceBoundary().error()));
  return startup::TableSizes{};
}

startup::LoadResult loadContextQualifiers() {
  Rules().clear();
  auto doc = jsondoc::LoadObject("context_qualifiers.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  auto decoded = ReadObjectList<contextQualifierRule>(*doc, "rules", decodeRule);
  if (!decoded) return startup::DocumentFailed(decoded.error());
  std::vector<contextQualifierRule> rules = std::move(*decoded);
  size_t compiled = 0;
  for (auto& r : rules)
    for (auto& p : r.Patterns) {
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
    for (const auto& p : r.Patterns) {
      if (!p.compiled) continue;
      std::string value = valueIn(*p.compiled, scope);
      if (value.empty()) continue;
      if (p.NormalizeRoman) value = normalizeRomanDigit(value);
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
