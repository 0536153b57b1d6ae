// Prudential wordings of a condition's label by the provenance of the finding ("in anamnesi",
// "verosimilmente affetto/a da", "compatibile con" … and the prognosis suffixes by gravity),
// from `hedging_rules.json` (a core document). The table is parsed at start, so a malformed
// copy stops the start, but no step of the analysis consults it yet.
//
//   for (const auto& h : hedgingRules()) if (h.Trigger == "solo_anamnesi") label = h.Prefix + " " + label;
#pragma once
#include <string>
#include <vector>

#include "engine/knowledge/startup.h"

namespace breluna::engine {

struct HedgingRule {
  std::string Trigger;
  std::string Prefix;
  std::string Suffix;
  int ThresholdMonths = 0;
  int MinGravity = 0;
  int MaxGravity = 0;
  std::string Note;
};

// Knowledge step 7. The document must be a JSON array; each element is decoded on its own, and
// elements without a trigger (the commentary elements) or of another shape are dropped.
startup::LoadResult loadHedgingRules(const jsondoc::Source& docs = {});

// The rules in document order.
const std::vector<HedgingRule>& hedgingRules();

}  // namespace breluna::engine
