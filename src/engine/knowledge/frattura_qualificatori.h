// Fractures with their morphology between the word and the site: "frattura del sacro" is also
// written "frattura composta del sacro", "frattura scomposta esposta del sacro" …
//
// The qualifiers come from `frattura_qualificatori.json`: `nucleo`, the core morphology words,
// and `estesi`, further ones. For a keyword "frattura <site>" or "fratture <site>" the forms are
// head + qualifier + site for every qualifier, then head + two different core qualifiers + site;
// with "fratture" the qualifiers take the plural ("composte", "instabili").
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

struct FratturaQualificatori {
  std::vector<std::string> nucleo;  // trimmed, lower-cased, order and repeats kept
  std::vector<std::string> estesi;
};

// Parses `frattura_qualificatori.json` into the qualifier table, replacing what it held. A
// document that does not parse stops the start with "frattura_qualificatori.json: %v".
startup::LoadResult loadFratturaQualificatori(const jsondoc::Source& docs = {});

const FratturaQualificatori& fratturaQualificatori();

// The qualified forms of a fracture keyword, in order; empty when the keyword does not begin
// with "fratture " or "frattura ", its site is empty, or the site already begins with a
// qualifier.
std::vector<std::string> fratturaQualifierForms(std::string_view keyword);

// Loads the qualifiers, then adds the forms of every keyword (without required context) and,
// as copies of their variant, of every ICD-9-CM variant keyword. Always logs its counts.
startup::LoadResult expandFractureQualifiers(const jsondoc::Source& docs = {});

}  // namespace breluna::engine
