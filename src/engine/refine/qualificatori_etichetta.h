// The label qualifiers (qualificatori_etichetta.json): the words that qualify a condition's
// label, grouped in the document, kept as one set.
// Checked at start and kept for review; no analysis step reads it yet.
// Core: a bad one stops the start.
//
//   loadQualificatoriEtichetta();            // once, by its start-up entry
//   bool q = qualificatoriEtichetta().contains(word);
#pragma once
#include <set>
#include <string>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

// Core: a document that does not parse stops the start ("qualificatori_etichetta.json: %v"); a
// group that is not a list of texts stops it naming the group ("qualificatori_etichetta.json,
// gruppo %q: %v"). Logs "[qualificatori_etichetta] loaded: %d token in %d gruppi", the groups
// counted with the commentary keys.
startup::LoadResult loadQualificatoriEtichetta(const jsondoc::Source& docs = {});
const std::set<std::string>& qualificatoriEtichetta();  // trimmed, lower-cased, never empty

}  // namespace breluna::engine
