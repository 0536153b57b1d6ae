#include "analysis/folder_profile.h"

#include "analysis/run_analysis.h"

namespace breluna::analysis {

Result<engine::ProfileOutcome> ProfileOfFolder(const std::string& dir) {
  ProfileStage stage = runToProfile(AnalysisRequest{.Dir = dir});
  if (!stage.outcome) {
    std::string why = stage.warnings.empty() ? "Nessun profilo costruito" : stage.warnings.back();
    return std::unexpected(Error{std::move(why)});
  }
  stage.outcome->warnings = std::move(stage.warnings);
  return std::move(*stage.outcome);
}

}  // namespace breluna::analysis
