// Whether a report documents a condition without naming it (a brain CT documents a brain
// tumour, a biopsy a neoplasia, a Holter a heart disease), from `implicit_coverage.json`:
//
//   if (ImplicitlyCovers(c.Nome, c.Contesto, doc.NomeFile, doc.Testo)) supporting.push_back(doc);
//
// A rule applies to the conditions it names; when it lists context words one of them must
// occur in the condition's context; then one of its file-name patterns must match the file
// name or one of its text patterns the report's text. Short acronyms that also occur inside
// words ("pet", "onco") are written so that they never follow a letter. The document is
// optional: without it nothing is covered.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

struct implicitCoverageRule {
  std::vector<std::string> AppliesTo;
  std::vector<std::string> ConditionContextAny;
  std::vector<std::string> FileNamePatterns;
  std::vector<std::string> FileTextPatterns;
  std::vector<std::shared_ptr<const RE2>> fileNameRes, fileTextRes;  // those that compiled
};

// Knowledge step 26. A document that does not parse is a document failure (no rules); a
// pattern that does not compile is left out without a message.
startup::LoadResult loadImplicitCoverage(const jsondoc::Source& docs = {});

const std::vector<implicitCoverageRule>& implicitCoverageRules();

// True when some rule for `condName` covers the report; a condition named in no rule is never
// covered.
bool ImplicitlyCovers(std::string_view condName, std::string_view condContext, std::string_view fileName,
                      std::string_view fileText);
// The same, with the report's text asked through `writes`: whether the report writes a text
// pattern. The attachment step asks the annotated record, which hears only what a report asserts
// of the patient: an examination only proposed or a finding denied documents nothing.
bool ImplicitlyCovers(std::string_view condName, std::string_view condContext, std::string_view fileName,
                      const std::function<bool(const RE2&)>& writes);

}  // namespace breluna::engine
