// The profile of one folder without the certificate steps, as `breluna-inspect profile` and
// `invalidita` show it and the folder tests read it: the analysis's own run stopped once the
// profile is built (Analysis::runUntil(Stage::Profile)), so the copies, the documents of another
// patient and the scanned pages are handled as the program handles them. An error, naming the
// run's last line, when the run stops before a profile (an unreadable or empty folder).
//
//   auto got = ProfileOfFolder(dir);   // got->profile, got->warnings (the run's lines, in order)
//
// `steps` are the analysis's (analysis/steps.h); a test dates the run with StepsAt(day).
#pragma once
#include <string>

#include "analysis/steps.h"
#include "common/error.h"
#include "engine/pipeline/profile_passes.h"

namespace breluna::analysis {

Result<engine::ProfileOutcome> ProfileOfFolder(const std::string& dir, const Steps& steps = RealSteps());

}  // namespace breluna::analysis
