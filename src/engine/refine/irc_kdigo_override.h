// Kidney-disease stage: brings the KDIGO stage written in the reports into the profile. A G stage
// written for a kidney disease the report states of the patient ("IRC stadio G3b") counts as
// measured: it becomes the `KDIGO` score and is written into the label and stage of the
// kidney-disease conditions. A stage beside an eGFR alone, or for a disease the report denies or
// gives to a relative, is none. Without one, the stage of the lowest eGFR of the patient's quoted,
// capped by an arabic "stadio 3/4/5" written the same way, fills the score only, and only where no
// stage above G2 is known. It reads the annotated record of the reports:
//
//   profile.Referti = BuildRecord(docs, tags);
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

// Whether a filtrate of that day is no measure of today's kidney function: a creatinine was
// measured more than a year after it. The stage it would give is that year's.
bool FiltratoSuperato(Time egfr, Time creatinina);
// The explicit stage chosen from the documents: the latest dated, else the highest rank.
std::pair<std::string, bool> kdigoEsplicitoDaDocs(const ClinicalProfile& profile);
// G1 1 … G5 6; anything else (bare "G3" included) 0.
int kdigoRank(std::string_view stage);
// "G3b", "G4", "G5" from the highest arabic stage 3-5 written for a kidney disease, or empty.
std::string renalArabicStageCap(const ClinicalProfile& profile);
// The lowest eGFR between 5 and 200 the reports quote of the patient, 0 when none.
double minEGFRFromDocs(const ClinicalProfile& profile);
void applyKDIGOStadio(ClinicalProfile& profile, const std::string& stage, bool explicitStage);

// The one decider of a kidney-disease code from the stage its label writes: G1/I → 585.1,
// G2/II → 585.2, G3a/G3b/III → 585.3, G4/IV → 585.4, G5/V → 585.5, a label of dialysis → 585.6;
// a KDIGO G stage decides before a "stadio" numeral. "" when the label writes no stage.
std::string codiceDaStadioRenale(std::string_view label);
// Brings a kidney-disease condition coded 585 (or irc not yet coded) in step with the stage its
// label writes:
// the code, the severity word in brackets («(moderata)» of a stage III only), and the profile's
// code list where it lists the condition's former code. Any other condition is left as it is.
void accordaStadioRenale(ClinicalProfile& profile, ProfiloCondizione& c);

}  // namespace breluna::engine
