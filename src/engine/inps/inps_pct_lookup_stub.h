// Stand-in for the invalidity percentage lookup while its module is not part of this build: every
// condition answers as the lookup does without its tables (no percentage, source "unknown").
// The recency window of the anamnesis classification is its only caller; the real lookup
// replaces this header, with the same record and signature.
#pragma once
#include <string>

#include "engine/profile/profilo_clinico.h"

namespace breluna::engine {

struct InpsPctResult {
  int Pct = -1;           // 0..100; -1 when no value is available
  std::string Source;     // "unknown" here
  std::string CodDM;
  std::string Motivo;
};

inline InpsPctResult LookupInpsPctWithProfile(const ClinicalProfile&, const ProfiloCondizione&) {
  return InpsPctResult{-1, "unknown", "", "tabelle non caricate"};
}

}  // namespace breluna::engine
