#include "analysis/init.h"

#include "analysis/institutional_headers.h"

namespace breluna::analysis {

Status Init() { return CompileInstitutionalPatterns(); }

}  // namespace breluna::analysis
