// Knowledge loading: start-up step 12, the condition catalogue module's step.
//
// It runs 52 loaders in a fixed order: the catalogue first (every later loader that reads or
// rewrites it comes after), then the vocabulary and rule tables, loaders of other subsystems,
// the accredited-source enrichment and the keyword expanders, which rewrite the catalogue's
// keyword lists in the order accents, hyphens, dotted acronyms, the abbreviation k, fracture
// qualifiers, plurals. The list, with each entry's document, failure rule and message, is in
// knowledge_steps.cpp; a module wires its loader by replacing `kPending` in its entry (startup.h).
#pragma once
#include <vector>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

namespace startup {
// The 52 entries, numbered 1 … 52, in the order they run.
const std::vector<Step>& KnowledgeSteps();
}  // namespace startup

// Runs the 52 entries in order. A core failure stops the start with the entry's message, and
// no later entry runs; an optional failure logs the entry's line and the next entry runs.
startup::LoadResult RunKnowledgeLoading(const jsondoc::Source& docs = {});
// The same with a list of its own: a test hands step 12 a copy of KnowledgeSteps() with single
// loaders replaced.
startup::LoadResult RunKnowledgeLoadingOf(const std::vector<startup::Step>& steps, const jsondoc::Source& docs);

}  // namespace breluna::engine
