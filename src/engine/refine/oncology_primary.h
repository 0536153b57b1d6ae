// Primary tumour when metastases are present: a profile can hold a metastatic neoplasia while no
// primary tumour was identified. The reports often name the primary in explicit phrases
// ("adenocarcinoma prostatico"); when one primary is named often enough across the reports it is
// added as an active neoplasia. A single passing mention adds nothing.
//
// The phrases are counted in the annotated record, only where a report speaks of the patient's
// own tumour (a relative's, a suspected or an excluded one counts nothing). The analysis driver
// calls it on the finished profile:
//
//   EnsurePrimaryWhenMetastasisPresent(profile, referti);
#pragma once
#include <string>
#include <vector>

#include "engine/knowledge/startup.h"
#include "engine/model/profilo_clinico.h"
#include "engine/model/record.h"

namespace breluna::engine {

struct oncologyPrimaryIndicator {
  std::vector<std::string> patterns;  // plain phrases, matched case-insensitively
  std::string icd9;
  std::string label;
};

struct oncologyPrimaryConfig {
  std::string doc;
  int minEvidenceCount = 2;
  std::vector<oncologyPrimaryIndicator> indicators;  // document order
};
const oncologyPrimaryConfig& oncologyPrimary();

// Start-up step: reads oncology_primary.json. A document that does not parse leaves no
// indicator (the step then does nothing); min_evidence_count of 0 or less becomes 2.
startup::LoadResult loadOncologyPrimary(const jsondoc::Source& docs = {});

// Appends at most one `neoplasia_attiva` (gravity 9, confidence 80) for the indicator named most
// often in the documents' texts, when the profile holds a `neoplasia_metastatica`, no other
// "neoplasia_" condition, and the indicator reaches the evidence threshold; ties keep the earlier
// indicator. An occurrence inside a longer occurrence of the same indicator counts once
// ("adenocarcinoma prostatico" is one mention, not two). Never removes anything.
void EnsurePrimaryWhenMetastasisPresent(ClinicalProfile& profile, const std::vector<RefertoAnnotato>& referti);

}  // namespace breluna::engine
