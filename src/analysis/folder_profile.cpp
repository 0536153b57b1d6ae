#include "analysis/folder_profile.h"

#include "analysis/run_analysis.h"

namespace breluna::analysis {

Result<engine::ProfileOutcome> ProfileOfFolder(const std::string& dir, const Steps& steps) {
  Analysis a(AnalysisRequest{.Dir = dir}, Config{}, nullptr, steps);
  if (!a.runUntil(Stage::Profile)) {
    const auto& warnings = a.result().Warnings;
    return std::unexpected(Error{warnings.empty() ? std::string("Nessun profilo costruito") : warnings.back()});
  }
  engine::ProfileOutcome outcome{std::move(*a.profile()), a.passWarnings(), a.passTrace()};
  outcome.warnings = a.take().Warnings;
  return outcome;
}

}  // namespace breluna::analysis
