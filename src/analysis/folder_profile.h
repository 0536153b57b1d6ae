// The profile of one folder without the certificate steps, as `breluna-inspect profile` shows
// it: the folder read, the documents of another patient left out, the clinical reports tagged
// in scan order, then the same pass list the analysis driver runs (FinishProfile).
//
//   auto got = ProfileOfFolder(dir);   // got->profile, got->warnings (the coherence notices first)
#pragma once
#include <string>

#include "common/error.h"
#include "engine/pipeline/profile_passes.h"

namespace breluna::analysis {

Result<engine::ProfileOutcome> ProfileOfFolder(const std::string& dir);

}  // namespace breluna::analysis
