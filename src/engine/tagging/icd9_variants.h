// The ICD-9-CM variant resolver: which more specific code of a condition a text supports.
//
// Many catalogue conditions carry variants (conditionVariants): a keyword found near the
// condition turns its code into a more specific one ("maligna" turns ipertensione 401.9 into
// 401.0). Given a condition and the excerpt of a report around one of its occurrences:
//
//   auto v = ResolveICD9VariantPerKeyword("ipertensione", excerpt, "ipertensione essenziale");
//   if (v.ok) use(v.code, v.label, v.gravityOverride);
//   auto sites = ResolveICD9VariantsAll("neoplasia_attiva", excerpt);   // several sites at once
//
// The single form picks one variant: the longest keyword, then the one nearest the matched
// keyword (or the centre of the excerpt); a history variant ("esiti di …") wins in a text about
// past events, and indirect evidence (a surrogate such as "mastectomia") yields to any disease
// variant. The list form returns the label of every supported variant in text order.
// Occurrences that are negated, vetoed by a variant anti-keyword, of a neoplasm's organ said to be
// free of lesions («fegato senza lesioni focali») or, for an active neoplasm,
// lacking an oncology word just before them do not count. Pure functions over the tables
// complete after start-up; any number of callers may run them at once.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace breluna::engine {

struct ICD9VariantChoice {
  std::string code;
  std::string label;
  std::optional<int> gravityOverride;
  bool ok = false;  // false: no variant found (code and label empty)
  bool surrogate = false;  // a variant standing in for an unwritten site («trattata con osteosintesi»)
};

// The negation tests the resolver consults: the matcher's negation guards (before the keyword,
// given its start; after it, given its end), each called with the lower-cased text, the offset
// and the text in its own case (or the lower-cased copy when their lengths differ).
struct VariantNegationGuards {
  std::function<bool(std::string_view lower, size_t offset, std::string_view caseText)> negatedBefore;
  std::function<bool(std::string_view lower, size_t end, std::string_view caseText)> negatedAfter;
};
// The matcher's guards: hasNegationPrefix (or a ward's name or a plan in the clause before the
// word) and hasPostNegation. Every resolver takes its guards as its last argument, these unless
// the caller passes others (an empty function negates nothing).
const VariantNegationGuards& variantNegationGuards();

// The single resolver without an anchor keyword.
ICD9VariantChoice ResolveICD9VariantWithGravity(std::string_view condName, std::string_view context,
                                                const VariantNegationGuards& guards = variantNegationGuards());
// The single resolver anchored to the word-bounded occurrences of the keyword that matched (to
// its occurrences inside longer words when it stands bounded nowhere; unanchored when it does
// not occur at all, and for every "neoplasia…" condition).
ICD9VariantChoice ResolveICD9VariantPerKeyword(std::string_view condName, std::string_view context,
                                               std::string_view matchedKeyword,
                                               const VariantNegationGuards& guards = variantNegationGuards());
// The side variant («destra», «sinistra» …) written nearest the matched keyword, the other
// variants ignored; not found when the condition has no side variant in the text.
ICD9VariantChoice ResolveSideVariantPerKeyword(std::string_view condName, std::string_view context,
                                               std::string_view matchedKeyword,
                                               const VariantNegationGuards& guards = variantNegationGuards());
// The labels of every supported variant, in the order of their best occurrence; empty when none.
// A surrogate variant (a treatment standing in for a site) is listed only when no other is found.
std::vector<std::string> ResolveICD9VariantsAll(std::string_view condName, std::string_view context,
                                                const VariantNegationGuards& guards = variantNegationGuards());
std::vector<std::string> ResolveICD9VariantsAllPerKeyword(
    std::string_view condName, std::string_view context, std::string_view matchedKeyword,
    const VariantNegationGuards& guards = variantNegationGuards());

// Word-bounded occurrences: no word byte right before and right after.
// All offsets, ascending, overlapping ones included; empty for an empty word.
std::vector<size_t> occorrenzeParola(std::string_view text, std::string_view word);
// The first offset, or -1.
long indexWordBoundary(std::string_view text, std::string_view word);

// A temporal post-marker ("esiti di ", "pregresso ", "in anamnesi" …) occurs in the text.
bool temporalPostMarkerPresent(std::string_view lowerText);
// One of the oncology words ("carcinoma", " k ", "metastas" …) occurs in the 40 bytes before
// offset.
bool hasOncologyMarkerNear(std::string_view lowerText, size_t offset);
// One of the (non-empty) anti-keywords, lower-cased, occurs within 200 bytes before the
// occurrence or 200 bytes after its end.
bool variantAntiKeywordHit(std::string_view lowerText, size_t offset, size_t keywordLength,
                           const std::vector<std::string>& antiKeywords);

}  // namespace breluna::engine
