// Start-up of the engine: builds its read-only tables once, before any request runs. Its lists
// and their order are the pipeline's (pipeline/startup_steps.h).
#pragma once
#include "common/error.h"

namespace breluna::engine {

// Runs this subsystem's start-up steps in order; an error stops the program's start.
Status Init();

}  // namespace breluna::engine
