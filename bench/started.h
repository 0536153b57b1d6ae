// The engine started once for the benchmarks that need only its tables, with the log kept off
// the terminal (the passes measured here log what they drop).
#pragma once
#include "app/startup.h"
#include "common/log.h"

namespace breluna::bench {

inline bool Started() {
  log::SetStderrEnabled(false);
  static bool started = app::RunStartup().has_value();
  return started;
}

}  // namespace breluna::bench
