#include "engine/scores/severity_qualifiers.h"

#include <algorithm>
#include <cctype>

#include "common/jsondoc.h"
#include "common/log.h"
#include "common/msgfmt.h"
#include "common/regex_scan.h"
#include "common/text.h"
#include "engine/knowledge/strict_fields.h"

namespace breluna::engine {
namespace {

std::vector<severityRule>& Rules() {
  static std::vector<severityRule> r;
  return r;
}

Result<severityRule> decodeRule(const Json& j) {
  severityRule r;
  FieldReader f(j, "rules");
  f.Read("applies_to", r.AppliesTo);
  f.Read("patterns", r.Patterns);
  f.Read("capture_group", r.CaptureGroup);
  f.Read("suffix_format", r.SuffixFormat);
  f.Read("priority", r.Priority);
  if (auto s = f.Done(); !s) return std::unexpected(s.error());
  return r;
}

// The term of the first match of `re` in the lower-cased piece, trimmed; "" without one.
std::string termIn(const RE2& re, int group, std::string_view lowerPiece) {
  const int groups = re.NumberOfCapturingGroups();
  if (group < 0 || group > groups) group = 0;
  std::vector<re2::StringPiece> m(static_cast<size_t>(group) + 1);
  if (!re.Match(lowerPiece, 0, lowerPiece.size(), RE2::UNANCHORED, m.data(), group + 1)) return "";
  std::string term(text::TrimSpace(std::string_view(m[group].data(), m[group].size())));
  // The grade is the one written: «molto grave» is one grade above «grave», never cut to it.
  const size_t at = static_cast<size_t>(m[group].data() - lowerPiece.data());
  std::string_view before = lowerPiece.substr(0, at);
  while (!before.empty() && before.back() == ' ') before.remove_suffix(1);
  for (std::string_view intensifier : {"molto", "estremamente"})
    if (before.ends_with(intensifier) &&
        (before.size() == intensifier.size() || !std::isalnum(static_cast<unsigned char>(before[before.size() - intensifier.size() - 1]))))
      return std::string(intensifier) + " " + term;
  return term;
}

std::string formatTerm(std::string_view format, std::string term) {
  term = text::ReplaceAll(term, "’", "'");
  std::string out(format);
  if (size_t at = out.find("{term}"); at != std::string::npos) out.replace(at, 6, term);
  return out;
}

// The term begins a word of the piece, and a short one (an acronym: «tia», «ima») also ends it:
// «tia» is no mention in «malattia» or «encefalopatia».
bool namesTerm(std::string_view lower, std::string_view term) {
  for (size_t at = lower.find(term); at != std::string_view::npos; at = lower.find(term, at + 1)) {
    if (at > 0 && text::IsWordAt(lower, at - 1)) continue;
    const size_t end = at + term.size();
    if (term.size() <= 4 && end < lower.size() && text::IsWordAt(lower, end)) continue;
    return true;
  }
  return false;
}

}  // namespace

const RE2& sentenceBoundary() {
  static const RE2 re(R"re((?:[\.;!?]+\s+|\n+))re", RE2::Quiet);
  return re;
}

std::vector<std::string_view> KeywordScope(std::string_view input, const std::vector<std::string>& terms) {
  std::vector<std::string> wanted;
  for (const auto& t : terms)
    if (std::string k = text::ToLower(text::TrimSpace(t)); !k.empty()) wanted.push_back(std::move(k));
  if (wanted.empty()) return {input};
  std::vector<std::string_view> scope;
  size_t start = 0;
  auto take = [&](std::string_view piece) {
    const std::string lower = text::ToLower(piece);
    if (std::any_of(wanted.begin(), wanted.end(), [&](const std::string& k) { return namesTerm(lower, k); }))
      scope.push_back(piece);
  };
  regex::ForEachMatch(sentenceBoundary(), input, [&](std::span<const std::string_view> m) {
    const size_t at = static_cast<size_t>(m[0].data() - input.data());
    take(input.substr(start, at - start));
    start = at + m[0].size();
  });
  take(input.substr(start));
  if (scope.empty()) return {input};
  return scope;
}

startup::LoadResult loadSeverityQualifiers(const jsondoc::Source& docs) {
  Rules().clear();
  auto doc = jsondoc::LoadObject(docs, "severity_qualifiers.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  auto decoded = ReadObjectList<severityRule>(*doc, "rules", decodeRule);
  if (!decoded) return startup::DocumentFailed(decoded.error());
  std::vector<severityRule> rules = std::move(*decoded);
  size_t patterns = 0;
  for (auto& r : rules) {
    r.names = {r.AppliesTo.begin(), r.AppliesTo.end()};
    r.wildcard = r.names.contains("*");
    for (const auto& p : r.Patterns) {
      auto re = std::make_shared<const RE2>(p, RE2::Quiet);
      if (!re->ok()) {
        log::Printf("[severity_qualifiers] regex compile error %q: %v", p, re->error());
        continue;
      }
      r.compiled.push_back(std::move(re));
      ++patterns;
    }
  }
  std::stable_sort(rules.begin(), rules.end(),
                   [](const severityRule& a, const severityRule& b) { return a.Priority < b.Priority; });
  Rules() = std::move(rules);
  return startup::TableSizes{{"severityRules", Rules().size()}, {"severityPatterns", patterns}};
}

const std::vector<severityRule>& severityRules() { return Rules(); }

std::string ExtractSeverityVerbatimBounded(std::string_view condName, std::string_view input,
                                           const std::vector<std::string>& terms) {
  if (input.empty()) return "";
  std::vector<std::string> pieces;
  for (std::string_view p : KeywordScope(input, terms)) pieces.push_back(text::ToLower(p));
  for (const auto& r : Rules()) {
    if (!r.wildcard && !r.names.contains(std::string(condName))) continue;
    for (const auto& re : r.compiled)
      for (const auto& piece : pieces)
        if (std::string term = termIn(*re, r.CaptureGroup, piece); !term.empty())
          return formatTerm(r.SuffixFormat, std::move(term));
  }
  return "";
}

}  // namespace breluna::engine
