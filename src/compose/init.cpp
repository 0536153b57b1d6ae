#include "compose/init.h"

namespace breluna::compose {

Status Init() { return {}; }

}  // namespace breluna::compose
