#include "icd9/init.h"

namespace breluna::icd9 {

Status Init() { return {}; }

}  // namespace breluna::icd9
