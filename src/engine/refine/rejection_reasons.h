// The reasons a condition can be rejected for (rejection_reasons.json).
// Checked at start and kept for review; no analysis step reads it yet.
// Core: a bad one stops the start.
//
//   loadRejectionReasons();                  // once, the catalogue's last loader
//   for (const auto& r : rejectionReasons().Reasons) ...
#pragma once
#include <string>
#include <vector>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

struct RejectionReason {
  std::string ID, Label;
};
struct rejectionReasonsConfig {
  std::vector<RejectionReason> Reasons;
};
// Core: a document that does not parse stops the start ("rejection_reasons.json: %w").
startup::LoadResult loadRejectionReasons(const jsondoc::Source& docs = {});
const rejectionReasonsConfig& rejectionReasons();

}  // namespace breluna::engine
