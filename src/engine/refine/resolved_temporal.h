// The resolved-state document: markers that say a condition was operated on, removed or has
// healed, the activity markers that keep it, and the side tokens of a mention. Read once at start
// from resolved_temporal.json. The profile's resolved-temporal label filter reads its
// activity markers; the document-level resolver reads the whole record.
#pragma once
#include <set>
#include <string>
#include <vector>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

// Markers and tokens are kept as written (spaces inside them count) and compared with a
// lower-cased text. A missing or malformed document leaves everything empty and zero.
struct resolvedTemporalFile {
  int MinKeywordLen = 0;
  int PrefixGapMax = 0;
  std::string SentenceBoundary;
  std::vector<std::string> PostfixMarkers;
  std::vector<std::string> PrefixMarkers;
  std::vector<std::string> ProcedureMarkers;
  std::set<std::string> ConnectorTokens;  // lower-cased at load
  std::vector<std::string> ActivityMarkers;
  std::vector<std::string> LatoDxTokens;
  std::vector<std::string> LatoSnTokens;
  std::vector<std::string> LatoBilatTokens;
  std::vector<std::string> NeverRemoveConditions;
};

extern resolvedTemporalFile resolvedTemporal;

// Stage 2 loader; a document that does not parse fails as an optional document. Non-positive
// numbers and an empty boundary set take their defaults (5, 42, ".;" and a line break).
startup::LoadResult loadResolvedTemporal();

}  // namespace breluna::engine
