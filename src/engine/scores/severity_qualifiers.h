// The severity word a specialist wrote next to a condition ("grave", "severa", "marcata"),
// copied for the diagnosis qualifier exactly as written, never deduced. The rules are data
// (severity_qualifiers.json): a rule for every condition reads the adjective after "con"; a rule
// for a list of chronic conditions reads a severity adjective that ends a word.
//
//   std::string s = ExtractSeverityVerbatimBounded("osteoporosi", c.Contesto, keywords);  // "severa"
//
// When keywords are given, only the sentences that mention one of them are searched (all of
// the text when none does), so a severity said of another condition in the same report is not
// taken. The rules are tried in priority order, each on the whole scope before the next.
#pragma once
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

struct severityRule {
  std::vector<std::string> AppliesTo;  // "*" alone: every condition
  std::vector<std::string> Patterns;
  int CaptureGroup = 0;
  std::string SuffixFormat;  // "{term}" stands for the term
  int Priority = 0;
  // Prepared at load.
  std::set<std::string> names;
  bool wildcard = false;
  std::vector<std::shared_ptr<const RE2>> compiled;  // the patterns that compiled, in order
};

// Stage 2. A document that does not parse stops the start ("severity_qualifiers.json: %w"); a
// pattern that does not compile is logged ("[severity_qualifiers] regex compile error %q: %v")
// and left out, the rest of its rule staying in force. Rules sorted stably by priority.
startup::LoadResult loadSeverityQualifiers(const jsondoc::Source& docs = {});

const std::vector<severityRule>& severityRules();

// The severity term of the first rule (by priority) that applies to the condition and matches
// in the scope, formatted by its suffix_format; lower case, since the patterns read the
// lower-cased text. "" for an empty text or when no rule gives a term.
std::string ExtractSeverityVerbatimBounded(std::string_view condName, std::string_view text,
                                           const std::vector<std::string>& terms);

// The pieces of `text` a keyword-bounded search looks at: the sentences (split at runs of ".",
// ";", "!", "?" followed by white space, or at runs of line feeds) whose lower case contains
// one of the trimmed, lower-cased terms, in text order and as written; the whole text as one
// piece when no term is given or no sentence mentions one. Views into `text`.
std::vector<std::string_view> KeywordScope(std::string_view text, const std::vector<std::string>& terms);

// The sentence boundary of KeywordScope, compiled once; stage 1 checks it.
const RE2& sentenceBoundary();

}  // namespace breluna::engine
