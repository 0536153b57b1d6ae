// Pruning of condition modifiers by the closest keyword. A list of diagnoses on one line can lend
// one condition the side, site or qualifier of its neighbour even through the narrowed windows
// of the extraction («ipertensione arteriosa e gonartrosi destra»). Once the profile is built with
// its annotated reports, each modifier is looked for again in the sentences the condition was
// derived from, and each occurrence is given to the condition whose keyword stands closest,
// preferring the keyword on the left:
//
//   profile.Referti = BuildRecord(docs, tags);
//   PruneModifiersByClosestLeftKw(profile);
//
// A modifier whose occurrences all belong to other conditions leaves this one; a site stays only
// with positive evidence (or when the keyword itself names it); a visceral condition never keeps
// a vertebral level. Certainty qualifiers («sospetta», «probabile») always stay.
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/knowledge/clause_scoping.h"
#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

// Changes the modifiers of the profile's conditions in place: may shorten Sedi and
// Qualificatori and empty Lato, Stadio and TempoQualitativo; nothing else. Does nothing without
// conditions or when the conditions have no keyword at all.
void PruneModifiersByClosestLeftKw(ClinicalProfile& profile);

// The report texts the pruning searches: each report's lower-cased, collapsed text as the tagger
// prepared it (TestoMinuscoloDelReferto) by file name (a later report of the same name replaces
// an earlier one).
using reportTexts = std::map<std::string, std::string_view, std::less<>>;

// Where a derivation's phrase is searched: the phrase's first occurrence in its report (so the
// nearest keyword may be read around it), else the phrase itself.
struct derivScope {
  std::string_view text;
  size_t from = 0, to = 0;
};
// The scope of a derivation with a verbatim phrase. `phrase` keeps the lower-cased phrase alive
// when the scope falls back to it.
derivScope derivSearchScope(const Derivazione& d, const reportTexts& texts, std::string& phrase);

// True when a derivation's keyword (lower-cased) contains one of the values (trimmed,
// lower-cased): a modifier the keyword itself names can never be someone else's.
bool modifierInherentToKw(const std::vector<std::string>& values, const std::vector<Derivazione>& derivs);
// True when a value occurs in the condition's phrases, no occurrence is nearest to a keyword of
// condition i and some occurrence is nearest to another condition's keyword.
bool modifierMisattributed(const std::vector<std::string>& values, const std::vector<derivScope>& scopes, int i,
                           const kwOwnerLookup& index);
// True when the site's stem (trailing vowels dropped down to 4 bytes; 3 bytes or fewer never
// count) stands in a derivation's keyword: «femorale» in «frattura femorale».
bool sedeInerenteAllaKw(std::string_view site, const std::vector<Derivazione>& derivs);
// True when some occurrence of the site in the condition's phrases is nearest to a keyword of
// condition i.
bool isOwnerOfSedeInDerivazioni(const std::vector<derivScope>& scopes, std::string_view site, int i,
                                const kwOwnerLookup& index);
// «sospetta», «probabile», «verosimile» … attach to the word on their right and always stay.
bool isRightAttachingCertaintyQualif(std::string_view q);

}  // namespace breluna::engine
