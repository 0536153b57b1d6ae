// The narrative qualifier of each condition in the anamnesi (anamnesis_qualifiers.json): a fixed
// lower-case phrase on the condition's clinical nature ("in trattamento conservativo", "con
// localizzazioni secondarie", "portatore di device") that follows the condition's label in the
// full timeline and in the composer's anamnesi entries. The phrases reach certificates word for
// word, so they are curated data, not generated.
//
// Optional document: when it does not parse the start logs "WARN: anamnesis_qualifiers.json: %v"
// and the table stays empty (the texts then carry no qualifier). Filled once, then only read.
//
//   if (const std::string* q = anamnesisQualifier("irc")) text += " " + *q;
#pragma once
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/knowledge/startup.h"
#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

// Knowledge step: copies every entry of "qualifiers" whose key does not begin with "_". A
// document that does not parse, or a "qualifiers" member that is not an object of texts, is a
// document failure and leaves the table empty.
startup::LoadResult loadAnamnesisQualifiers(const jsondoc::Source& docs = {});

// Condition name -> phrase.
const std::map<std::string, std::string, std::less<>>& anamnesisQualifiers();

// The phrase of one condition, or nullptr when the table has none.
const std::string* anamnesisQualifier(std::string_view condition);

// The phrase as a text about this patient may write it: a phrase that says the condition is
// treated («in terapia anticoagulante») only when one of the therapy classes the document's
// "terapie_del_qualificatore" gives for it is among `currentTherapies` (the profile's current
// therapy names, lower case); nullptr otherwise, or when the table has no phrase.
// A report that writes the condition «in terapia» or «in trattamento» right after naming it
// («ipertensione arteriosa in terapia dal 2004») supports the phrase as well (`said`, when given).
// A phrase that tells a finding rather than the condition's nature («con esiti motori», «con
// rimodellamento ventricolare sinistro») needs one of the words "evidenza_del_qualificatore" gives
// for it, not denied, in the sentences `said` was read from; nullptr without them. A carrier
// phrase («portatore di …») after a label that already says the patient carries one is nullptr.
const std::string* anamnesisQualifier(std::string_view condition, const std::set<std::string, std::less<>>& currentTherapies,
                                      const ProfiloCondizione* said = nullptr);

// Whether the condition's phrase says it is treated (it has therapy classes in the document).
bool qualifierSaysTreated(std::string_view condition);

}  // namespace breluna::engine
