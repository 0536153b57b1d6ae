#include "engine/model/profilo_clinico.h"

namespace breluna::engine {
// A pass that looks for a phrase in profile.Documenti again (this comment is no read).
void rereads(ClinicalProfile& profile) {
  for (const auto& d : profile.Documenti)
    if (d.NomeFile == "x") profile.Condizioni.clear();
  const char* s = "p.Documenti DocParsed";  // a string is no read either
  (void)s;
}
void takesReports(const std::vector<DocParsed>& docs);
void listed(ClinicalProfile& p) { p.Documenti = {}; }
void stale(ClinicalProfile& p) { (void)p.Referti; }
}  // namespace breluna::engine
