// The ejection-fraction thresholds of the heart-failure classes, from `cardiac_phenotype.json`
// (the document also carries the phenotype triggers and labels, which the phenotype reader
// will load). The LVEF score reads them:
//
//   const LvefThresholds& t = lvefThresholds();
//   if (ef >= t.HfpefMin) stage = "HFpEF";
//
// Until the start-up step has run the shipped values are in force; after a document that does
// not parse every threshold is 0 (the start goes on).
#pragma once
#include "engine/knowledge/startup.h"

namespace breluna::engine {

struct LvefThresholds {
  int HfrefMax = 40;        // highest fraction that counts as reduced
  int HfmrefMax = 49;       // highest fraction that counts as mildly reduced
  int HfpefMin = 50;        // lowest fraction that counts as preserved
  int HfrefSevereMax = 30;  // below it a reduced fraction is severe
};

const LvefThresholds& lvefThresholds();

// Start-up step (optional document): reads `lvef_thresholds`; a document that does not parse,
// or a threshold that is not an integer, fails the document. A missing key keeps the shipped value.
startup::LoadResult loadCardiacPhenotype();

}  // namespace breluna::engine
