#include "analysis/init.h"

#include "analysis/institutional_headers.h"
#include "analysis/text_generation.h"

namespace breluna::analysis {

Status Init() {
  if (auto s = CompileInstitutionalPatterns(); !s) return s;
  return CompileCodeReferencePattern();
}

}  // namespace breluna::analysis
