// Dotted spellings of medical acronyms in catalogue keywords ("bpco" / "b.p.c.o." / "b.p.c.o").
//
// The acronym table (`ortografia_sigle.json`, key `sigle`) lists one-word acronyms. Each acronym
// word of a keyword gives two forms of the keyword, the dotted one and the one without the final
// stop; forms of different acronyms of one keyword are not combined.
#pragma once
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

// Stage 1: empties the acronym table.
startup::LoadResult initOrtografiaSigle();

// Parses `ortografia_sigle.json` into the acronym table, replacing what it held. A document that
// does not parse stops the start with "ortografia_sigle.json: %v".
startup::LoadResult loadOrtografiaSigle(const jsondoc::Source& docs = {});

// Adds the dotted forms of every keyword and anti-keyword of every condition (loading the table
// first when it is empty); new keywords take the required context of their source.
startup::LoadResult espandiOrtografiaSigle(const jsondoc::Source& docs = {});

const std::set<std::string>& sigleMediche();

// Every character followed by a full stop, and the same without the final stop:
// "bpco" -> {"b.p.c.o.", "b.p.c.o"}. Empty strings for an empty acronym.
std::pair<std::string, std::string> siglaPuntata(std::string_view acronym);

}  // namespace breluna::engine
