// The severe-hallucination classes of codes (severe_hallucination.json): example codes and
// ranges of the "severe", "moderate" and "mild" classes.
// Checked at start and kept for review; no analysis step reads it yet.
// Optional: a bad one is logged and leaves its table empty.
//
//   loadSevereHallucination();               // once, by its start-up entry
//   for (const auto& r : severeHallucinationRanges()) ...
#pragma once
#include <string>
#include <vector>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

using HallucinationSeverity = std::string;  // "severe", "moderate", "mild"
struct severityRange {
  std::string Code;  // a code or a range such as "140-208"
  HallucinationSeverity Class;
};
// An empty document leaves an empty list; one that does not parse logs "[severe_hallucination]
// parse error: %v". The examples of "severe", "moderate" and "mild", in this order, each in
// document order, trimmed, blank ones left out.
startup::LoadResult loadSevereHallucination(const jsondoc::Source& docs = {});
const std::vector<severityRange>& severeHallucinationRanges();

}  // namespace breluna::engine
