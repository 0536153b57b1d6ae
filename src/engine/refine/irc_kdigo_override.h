// Kidney-disease stage: brings the KDIGO stage written in the reports into the profile. A G stage
// written near renal words ("IRC stadio G3b") counts as measured: it becomes the `KDIGO` score and
// is written into the label and stage of the kidney-disease conditions. Without one, the stage of
// the lowest eGFR quoted, capped by an arabic "stadio 3/4/5" near renal words, fills the score
// only, and only where no stage above G2 is known. Needs the documents attached:
//
//   ApplyKDIGOToIRCLabel(&profile);
#pragma once
#include <string>
#include <string_view>
#include <utility>

#include "engine/knowledge/startup.h"
#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

// Stage 1: compiles the module's expressions; one that does not compile stops the start.
startup::LoadResult initIRCKDIGOOverride();

void ApplyKDIGOToIRCLabel(ClinicalProfile* profile);
// The explicit stage chosen from the documents: the latest dated, else the highest rank.
std::pair<std::string, bool> kdigoEsplicitoDaDocs(const ClinicalProfile& profile);
// G1 1 … G5 6; anything else (bare "G3" included) 0.
int kdigoRank(std::string_view stage);
// "G3b", "G4", "G5" from the highest arabic stage 3-5 near renal words, or empty.
std::string renalArabicStageCap(const ClinicalProfile& profile);
// The lowest eGFR between 5 and 200 in the documents, 0 when none.
double minEGFRFromDocs(const ClinicalProfile& profile);
void applyKDIGOStadio(ClinicalProfile& profile, const std::string& stage, bool explicitStage);

}  // namespace breluna::engine
