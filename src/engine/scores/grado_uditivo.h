// The grade of a hearing loss on both sides, read once from what the audiometry measured: the
// mean threshold of each ear in dB HL, the better ear deciding (21-40 lieve, 41-55 media,
// 56-70 medio-grave, 71-90 grave, above 90 profonda). A loss of one ear, the other hearing
// within 20 dB, is no bilateral grade; one ear measured alone gives none either. The grade
// becomes the profile's score kScoreGradoUditivo, which the hearing condition's label and the
// invalidity estimate read.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

inline constexpr std::string_view kScoreGradoUditivo = "Udito";

// The mean threshold of each ear one sentence writes, in dB; -1 for an ear it does not give.
// A threshold at one frequency («70 dB a 4000 Hz») is no mean.
struct SoglieUditive {
  double destra = -1, sinistra = -1;
};
SoglieUditive soglieNellaFrase(std::string_view lowerSentence);

// The grade's words of the better ear's mean threshold («medio-grave»); "" for 20 dB or less.
std::string gradoDaSoglia(double orecchioMigliore);

// The grade the newest audiometry of both ears gives, as a score: Stadio the grade's words,
// Valore the better ear's threshold, Descrizione both ears; none when no report grades both.
std::optional<ScoreClinico> gradoUditivoDaiReferti(const ClinicalProfile& profile);

// The better ear's mean threshold of the newest audiometry that measures both ears, in dB,
// whatever its grade (a hearing within 20 dB too); none without one.
std::optional<double> sogliaOrecchioMigliore(const ClinicalProfile& profile);

// Writes the grade into the profile's scores and into the label of the hearing-loss
// conditions; nothing without a grade.
void ApplicaGradoUditivo(ClinicalProfile& profile);

}  // namespace breluna::engine
