// Start-up of this subsystem: builds its read-only tables once, before any request runs.
#pragma once
#include "common/error.h"

namespace breluna::engine {

// Runs this subsystem's start-up steps in order; an error stops the program's start.
Status Init();

}  // namespace breluna::engine
