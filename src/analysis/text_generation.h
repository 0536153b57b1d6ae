// The certificate texts of one analysis: each section from the template composer, or, when the
// composer fails or has nothing to say, from the rule-based section builders; then the clean-up
// the driver applies to every record, with or without a profile.
//
//   generateText(estrazione, /*composerV2=*/true, warnings, profile);   // one warning line
//   stripCodeReferences(estrazione);
//   checkNeoplasiaFlag(estrazione, warnings);
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "analysis/estrazione.h"
#include "common/error.h"
#include "engine/model/profilo_clinico.h"

namespace breluna::analysis {

// The six sections; a test gives its own to make single sections fail. The diagnosi is the
// certificate facts' groups in the wording of the other texts (compose::ComposeDiagnosiRaggruppata),
// also when its section falls back.
struct TextComposers {
  using Fn = std::function<Result<std::string>(const engine::ClinicalProfile&)>;
  Fn Diagnosi, Decorso, Anamnesi, AnamnesiVecchio, Obiettivita, Terapia;
};
// The facts' diagnosi and the template composer's own entry points.
const TextComposers& DefaultComposers();

// Fills the six texts and appends exactly one line to the warnings: «Composer V2 applicato», the
// count of sections written by the rule-based builders instead, or «Composer V1 applicato» when
// the composer is off (the three old-format texts then stay empty).
void generateText(EstrazioneResult& e, bool composerV2, std::vector<std::string>& warnings,
                  const engine::ClinicalProfile& profile, const TextComposers& composers = DefaultComposers());

// The texts step of an analysis, whole: the record with the profile's question flags, the texts
// (by `generate`, generateText unless a test replaced it) when a profile is retained, the code
// stripping and the neoplasia check. Without a profile: six empty texts, all flags false, no
// composer line. The profile is only read: composing changes nothing in it.
using GenerateFn = std::function<void(EstrazioneResult&, bool, std::vector<std::string>&, const engine::ClinicalProfile&)>;
EstrazioneResult ComposeCertificateTexts(const engine::ClinicalProfile* profile, bool composerV2,
                                         std::vector<std::string>& warnings, const GenerateFn& generate);

// Start-up (analysis::Init): compiles the code-reference expression.
Status CompileCodeReferencePattern();

// Removes bracketed diagnosis codes («(401.9)», «(250.00)», and a bracketed 3-5 digit number such
// as a year) with the blanks before them from the decorso and the diagnosi; «(V45.1)» stays, and
// the anamnesi is left as written.
void stripCodeReferences(EstrazioneResult& e);

// Writes the bearer of a device in the feminine («Portatrice di …») in the texts of a woman.
void agreeWithAWoman(EstrazioneResult& e);

// Withdraws the active-neoplasia flag when the texts name no active tumour (only a family history,
// say), with a warning line.
void checkNeoplasiaFlag(EstrazioneResult& e, std::vector<std::string>& warnings);

}  // namespace breluna::analysis
