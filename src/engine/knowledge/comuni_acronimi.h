// Two reference lists loaded at start-up and kept for lookups that no analysis step makes yet:
//   comuniItaliani  the names of the active Italian municipalities (`comuni_italiani.json`),
//                   normalised: trimmed, lower-cased, apostrophes (' and ’) and hyphens made
//                   blanks, runs of white space made one blank ("Sant'Angelo-Lodigiano" ->
//                   "sant angelo lodigiano");
//   acronimiMedici  medical acronyms as written -> their meanings (`acronimi_medici.json`).
// Both are optional: a document that does not parse leaves its table empty and the start goes on
// (the catalogue loading step logs "WARN: comuni_italiani.json: %v" / "WARN: acronimi_medici.json: %v").
#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

extern std::set<std::string> comuniItaliani;
extern std::map<std::string, std::vector<std::string>> acronimiMedici;

// Parses `comuni_italiani.json` (`comuni`: list of names) and replaces comuniItaliani with the
// normalised names. A malformed document, or a `comuni` that is not a list of texts, is a
// document failure and leaves the set empty.
startup::LoadResult loadComuniItaliani(const jsondoc::Source& docs = {});

// Parses `acronimi_medici.json` (`acronimi`: acronym -> meaning) and replaces acronimiMedici. A
// text meaning becomes a list of that text; a list keeps its texts in order and skips other
// elements; an acronym with no text meaning is skipped. A malformed document, or an `acronimi`
// that is not an object, is a document failure and leaves the map empty.
startup::LoadResult loadAcronimiMedici(const jsondoc::Source& docs = {});

}  // namespace breluna::engine
