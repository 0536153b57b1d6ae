#include "engine/init.h"

namespace breluna::engine {

Status Init() { return {}; }

}  // namespace breluna::engine
