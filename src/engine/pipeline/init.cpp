#include "engine/pipeline/init.h"

#include "engine/knowledge/startup.h"

namespace breluna::engine {

// The order of the engine's start-up lives in startup.cpp, in one place.
Status Init() { return startup::Run(); }

}  // namespace breluna::engine
