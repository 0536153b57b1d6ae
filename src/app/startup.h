// The program's start-up, in its fixed order: the ICD-9-CM catalogue and the document reader,
// then the engine, the composer and the analysis driver. Nothing else runs before it.
#pragma once
#include "common/error.h"

namespace breluna::app {

// Runs every subsystem's start-up. On error the caller prints the message and exits with 1,
// before any window or server exists.
Status RunStartup();

}  // namespace breluna::app
