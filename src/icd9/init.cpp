#include "icd9/init.h"

#include "icd9/chapters.h"

namespace breluna::icd9 {

Status Init() { return loadChapters(); }

}  // namespace breluna::icd9
