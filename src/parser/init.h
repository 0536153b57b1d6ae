// Start-up of this subsystem: builds its read-only tables once, before any request runs.
#pragma once
#include "common/error.h"
#include "common/jsondoc.h"

namespace breluna::parser {

// Runs this subsystem's start-up steps in order, the tables it builds reading their documents
// from `docs` (the embedded set when empty); an error stops the program's start.
Status Init(const jsondoc::Source& docs = {});

}  // namespace breluna::parser
