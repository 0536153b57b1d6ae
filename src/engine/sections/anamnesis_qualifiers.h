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
#include <string>
#include <string_view>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

// Knowledge step: copies every entry of "qualifiers" whose key does not begin with "_". A
// document that does not parse, or a "qualifiers" member that is not an object of texts, is a
// document failure and leaves the table empty.
startup::LoadResult loadAnamnesisQualifiers();

// Condition name -> phrase.
const std::map<std::string, std::string, std::less<>>& anamnesisQualifiers();

// The phrase of one condition, or nullptr when the table has none.
const std::string* anamnesisQualifier(std::string_view condition);

}  // namespace breluna::engine
