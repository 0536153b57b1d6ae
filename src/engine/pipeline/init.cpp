#include "engine/init.h"

#include "engine/pipeline/startup_steps.h"

namespace breluna::engine {

// The order of the engine's start-up lives in startup_steps.cpp, in one place.
Status Init() { return startup::Run(); }

}  // namespace breluna::engine
