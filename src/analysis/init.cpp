#include "analysis/init.h"

namespace breluna::analysis {

Status Init() { return {}; }

}  // namespace breluna::analysis
