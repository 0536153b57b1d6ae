// Short specifications a report writes word for word next to a condition, copied into a fixed
// template for the diagnosis label: the NYHA class of a heart failure, the size of an aneurysm
// or of a tumour mass, the histotype of a carcinoma, the severity of a valve disease, the
// sequelae of a stroke, GOLD, EDSS, Hoehn and Yahr, the level of a vertebral fracture, MMSE and
// CDR. Nothing is inferred: a qualifier is a captured fragment of the text.
//
//   auto q = ExtractContextQualifiersBounded("scompenso_cardiaco", c.Contesto, keywords);
//   // {"NYHA III"} for "... scompenso cardiaco NYHA classe 3 ..."
//
// The rules are data (context_qualifiers.json), optional: without the document, or for a
// condition no rule names, every text gives nothing.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

struct contextQualifierPattern {
  std::string Regex;     // its first group is the value
  std::string Template;  // one "%s" receives the value
  bool NormalizeRoman = false;
  // A grade the text writes as a range right after the value («CDR 2-3», «NYHA II/III») is
  // copied as that range, never as its first end.
  bool RangeAsWritten = false;
  std::shared_ptr<const RE2> compiled;  // null when the expression did not compile
};

struct contextQualifierRule {
  std::vector<std::string> ConditionNames;  // exact, case-sensitive
  std::vector<contextQualifierPattern> Patterns;
};

// Stage 1: empties the table and checks the sentence split the keyword scope uses.
startup::LoadResult initContextQualifiers();
// Knowledge step 36. A document that does not parse leaves the table empty (the step logs
// "WARN: context_qualifiers.json: %v"); a pattern that does not compile logs
// "WARN: context_qualifiers pattern invalido per [names]: error" and stays off alone.
startup::LoadResult loadContextQualifiers(const jsondoc::Source& docs = {});

const std::vector<contextQualifierRule>& contextQualifierRules();

// The qualifiers of the condition found in the text, in rule order, then pattern order: each
// pattern gives the first non-empty capture of the first scope piece where it matches (the
// keyword sentences, or the whole text; see KeywordScope), normalised to a Roman numeral when
// the pattern says so and put into its template. A result equal to or contained in one already
// collected is dropped. Empty when nothing applies.
std::vector<std::string> ExtractContextQualifiersBounded(std::string_view condName, std::string_view text,
                                                         const std::vector<std::string>& keywords);

// "1"/"i" … "4"/"iv" (trimmed, any case) as "I" … "IV"; any other value upper-cased as given
// ("v" → "V", "5" and "2,5" unchanged).
std::string normalizeRomanDigit(std::string_view value);

// Some element of the list contains `s` (plain, case-sensitive).
bool isSubstringOfAny(std::string_view s, const std::vector<std::string>& list);

}  // namespace breluna::engine
