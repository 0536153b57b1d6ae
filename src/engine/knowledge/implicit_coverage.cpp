/*
 * Turns the rule document into a table of compiled patterns, then answers each question by
 * scanning that table until one rule covers the report. The load replaces the shared table, which
 * questions only read; before it has run, every answer is false. Both forms of the question share
 * one scan and differ only in how text patterns are put to the report.
 */
#include "engine/knowledge/implicit_coverage.h"

#include <algorithm>

#include "common/jsondoc.h"
#include "common/text.h"
#include "engine/knowledge/strict_fields.h"

namespace breluna::engine {
namespace {

std::vector<implicitCoverageRule>& Rules() {
  static std::vector<implicitCoverageRule> r;
  return r;
}

std::vector<std::shared_ptr<const RE2>> compileAll(const std::vector<std::string>& patterns) {
  std::vector<std::shared_ptr<const RE2>> out;
  for (const auto& p : patterns) {
    // Quiet keeps RE2 from logging a bad pattern. Failures are dropped, so positions in the result
    // need not match those in the pattern list.
    auto re = std::make_shared<const RE2>(p, RE2::Quiet);
    if (re->ok()) out.push_back(std::move(re));
  }
  return out;
}

bool anyMatches(const std::vector<std::shared_ptr<const RE2>>& res, std::string_view s) {
  const re2::StringPiece sp(s.data(), s.size());
  return std::any_of(res.begin(), res.end(), [&](const auto& re) { return RE2::PartialMatch(sp, *re); });
}

}  // namespace

startup::LoadResult loadImplicitCoverage(const jsondoc::Source& docs) {
  // Cleared before anything can fail, so a failed reload does not leave the earlier rules in
  // force.
  Rules().clear();
  auto doc = jsondoc::LoadObject(docs, "implicit_coverage.json");
  if (!doc) return startup::DocumentFailed(doc.error());
  auto rules = ReadRows<implicitCoverageRule>(*doc, "rules", [](FieldReader& f, implicitCoverageRule& r) {
    f.Read("applies_to", r.AppliesTo);
    f.Read("condition_context_any", r.ConditionContextAny);
    f.Read("file_name_patterns", r.FileNamePatterns);
    f.Read("file_text_patterns", r.FileTextPatterns);
  });
  if (!rules) return startup::DocumentFailed(rules.error());
  for (auto& r : *rules) {
    r.fileNameRes = compileAll(r.FileNamePatterns);
    r.fileTextRes = compileAll(r.FileTextPatterns);
  }
  Rules() = std::move(*rules);
  return startup::TableSizes{{"implicitCoverageRules", Rules().size()}};
}

const std::vector<implicitCoverageRule>& implicitCoverageRules() { return Rules(); }

bool ImplicitlyCovers(std::string_view condName, std::string_view condContext, std::string_view fileName,
                      std::string_view fileText) {
  const re2::StringPiece sp(fileText.data(), fileText.size());
  return ImplicitlyCovers(condName, condContext, fileName, [&](const RE2& re) { return RE2::PartialMatch(sp, re); });
}

bool ImplicitlyCovers(std::string_view condName, std::string_view condContext, std::string_view fileName,
                      const std::function<bool(const RE2&)>& writes) {
  const std::string ctx = text::ToLower(condContext);
  for (const auto& r : Rules()) {
    if (std::find(r.AppliesTo.begin(), r.AppliesTo.end(), condName) == r.AppliesTo.end()) continue;
    // An empty word list sets no condition. A rule that fails here gives way to the next, which
    // may name the same condition.
    if (!r.ConditionContextAny.empty() &&
        std::none_of(r.ConditionContextAny.begin(), r.ConditionContextAny.end(),
                     [&](const std::string& w) { return text::Contains(ctx, text::ToLower(w)); }))
      continue;
    // A file name match spares the call to `writes`. The name keeps its own case, unlike the
    // context, so a pattern must allow for capitals itself.
    if (anyMatches(r.fileNameRes, fileName) ||
        std::any_of(r.fileTextRes.begin(), r.fileTextRes.end(), [&](const auto& re) { return writes(*re); }))
      return true;
  }
  return false;
}

}  // namespace breluna::engine
