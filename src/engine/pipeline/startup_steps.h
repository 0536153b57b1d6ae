// The engine's start-up lists: every module's stage-1 entry and stage-2 step, in their fixed
// order, with each step's document, failure rule and message. They live here, in the
// composition root, because they name the loaders of every floor; the runner that walks them,
// the failure rules and the trace are the knowledge floor's (engine/knowledge/startup.h).
#pragma once
#include <vector>

#include "engine/knowledge/startup.h"
#include "engine/pipeline/knowledge_steps.h"

namespace breluna::engine::startup {

// The entries of each stage, in order (the knowledge list is in knowledge_steps.h).
const std::vector<Step>& Stage1Steps();
const std::vector<Step>& Stage2Steps();

// Runs the engine's two stages (RunStages of these lists), every loader reading its document
// from `docs` (the embedded set when empty). Stage 1 resets every table, so the start can be run
// again: tests do, each with its own documents.
Status Run(const jsondoc::Source& docs = {});

}  // namespace breluna::engine::startup
