// For the analysis tests that read small folders of their own: the engine started, and a folder's
// profile read, without the run's log lines on the terminal.
#pragma once
#include <string>

#include "analysis/folder_profile.h"
#include "app/startup.h"
#include "common/log.h"
#include "testutil.h"

namespace breluna::analysis {

inline bool StartQuietly() {
  log::SetStderrEnabled(false);
  const bool ok = app::RunStartup().has_value();
  log::SetStderrEnabled(true);
  return ok;
}

// The profile of the folder tests/analysis/data/<folder>.
inline Result<engine::ProfileOutcome> QuietProfileOf(const std::string& folder) {
  log::SetStderrEnabled(false);
  auto got = ProfileOfFolder(testutil::SourceDir() + "/tests/analysis/data/" + folder);
  log::SetStderrEnabled(true);
  return got;
}

}  // namespace breluna::analysis
