// Hyphenated and spaced spellings of catalogue keywords ("linfoma non-hodgkin" / "linfoma non
// hodgkin").
//
// Two forms per entry, never combined: every hyphen turned into a blank (except between two
// digits, so "ca 19-9" keeps its hyphen), and every attachable prefix (`ortografia_trattino.json`,
// key `prefissi_attaccabili`: "non", "post", "iper" …) joined to the next word with a hyphen.
#pragma once
#include <set>
#include <string>
#include <string_view>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

// Stage 1: empties the prefix table.
startup::LoadResult initOrtografiaTrattino();

// Parses `ortografia_trattino.json` into the prefix table, replacing what it held. A document
// that does not parse stops the start with "ortografia_trattino.json: %v".
startup::LoadResult loadOrtografiaTrattino(const jsondoc::Source& docs = {});

// Adds both forms of every keyword and anti-keyword of every condition (loading the prefix
// table first when it is empty); new keywords take the required context of their source.
startup::LoadResult espandiOrtografiaTrattino(const jsondoc::Source& docs = {});

const std::set<std::string>& prefissiAttaccabili();

// The entry with its hyphens as blanks and white space collapsed; "" when no hyphen changes.
std::string trattiniInSpazi(std::string_view keyword);

// The entry with each prefix word joined to the following word by a hyphen; "" when nothing
// was joined (fewer than two words, no prefix before another word).
std::string prefissiAttaccati(std::string_view keyword);

}  // namespace breluna::engine
