// The documentation-depth weights (documentation_depth.json): the five dimensions' weights and
// thresholds, the score bands and the policy of each band.
// Checked at start and kept for review; no analysis step reads it yet.
// Core: a bad one stops the start.
//
//   loadDocumentationDepth();                      // once, by its start-up entry
//   const DocDepthConfig& d = documentationDepth(); // read-only afterwards
#pragma once
#include <map>
#include <string>
#include <vector>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

struct DocDepthWeights {
  int NReferti = 0, NDiagnostici = 0, NCDA2Strutturati = 0, DiversitaSorgenti = 0, SpanTemporaleMesi = 0;
};
struct DocDepthThreshold {
  int MinPerFullScore = 0;
  int MinMinimoAccettabile = 0;
};
struct DocDepthThresholds {
  DocDepthThreshold NReferti, NDiagnostici, NCDA2Strutturati, DiversitaSorgenti, SpanTemporaleMesi;
};
struct DocDepthBand {
  int MinScore = 0, MaxScore = 0;
  std::string Label, Description;
};
struct DocDepthBands {
  DocDepthBand Minima, Media, Ricca;
};
struct DocDepthDiagnosticTypes {
  std::vector<std::string> Patterns;  // report-type words
};
struct DocDepthPolicy {
  int MaxNonDMOverride = 0;
  std::string ConfidenceCap, UIBadge;
};
struct DocDepthConfig {
  DocDepthWeights Weights;
  DocDepthThresholds Thresholds;
  DocDepthBands Bands;
  DocDepthDiagnosticTypes DiagnosticTypes;
  std::map<std::string, DocDepthPolicy> Policy;  // band name -> policy
};
// A document that does not parse stops the start ("[documentation_depth] parse JSON: %v", the
// entry's message); five weights that do not sum to 100 stop it with "[documentation_depth]
// pesi devono sommare a 100, got %d". Logs the sum and the two band limits when loaded.
startup::LoadResult loadDocumentationDepth(const jsondoc::Source& docs = {});
const DocDepthConfig& documentationDepth();

}  // namespace breluna::engine
