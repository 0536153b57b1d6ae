// Body systems: which body system (apparato) each catalogue condition belongs to.
//
// `body_systems.json` lists, for each of its systems, the conditions that belong to it; the
// loader inverts it into conditionBodySystem (condition name -> system, names as written). The
// decorso prognosis, the invalidity estimate and the patient view group conditions by it:
//
//   std::string apparato = BodySystemOf("scompenso_cardiaco");   // "cardiovascolare"
//
// Filled by the module's start-up step and only read afterwards, without locks.
#pragma once
#include <map>
#include <string>
#include <string_view>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

extern std::map<std::string, std::string> conditionBodySystem;

// Parses `body_systems.json` and replaces conditionBodySystem. A document that does not parse
// (or whose `systems` is not an object of lists of texts) is a document failure, and the start
// stops with "body_systems.json: %v"; the table is then empty.
startup::LoadResult loadBodySystems(const jsondoc::Source& docs = {});

// The body system of a condition, or "" for a name the document does not list.
std::string BodySystemOf(std::string_view condition);

}  // namespace breluna::engine
