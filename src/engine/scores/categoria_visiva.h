// The category of sight the low-vision law gives a patient, read once from what the eye visits
// measured: the visual acuity of each eye with correction (the better eye decides) and the
// binocular residual field as a percentage. The graver of the two readings is the category:
//
//   better eye ≤ hand motion, or field below 3%     cecità assoluta
//   better eye ≤ 1/20, or field below 10%           cecità parziale
//   better eye ≤ 1/10, or field below 30%           ipovisione grave
//   better eye ≤ 2/10, or field below 50%           ipovisione medio-grave
//   better eye ≤ 3/10, or field below 60%           ipovisione lieve
//
// An acuity written without correction («naturale», «s.c.»), or without saying whether it is
// corrected, grades nothing, nor does one eye alone or the field of one eye: the better eye with
// its correction is not known from them.
// The category becomes the profile's score kScoreCategoriaVisiva, which the low-vision
// condition's label and the invalidity estimate read.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

inline constexpr std::string_view kScoreCategoriaVisiva = "L138";

// The corrected acuity of each eye one sentence writes, as a decimal (1/20 is 0.05, counting
// fingers 0.02, hand motion 0.005, light perception 0); -1 for an eye it does not give with
// correction. The words are the values as written, for the score's description.
struct AcuitaCorretta {
  double od = -1, os = -1;
  std::string odScritto, osScritto;
};
AcuitaCorretta acuitaCorrettaNellaFrase(std::string_view lowerSentence);

// The binocular residual field a sentence writes as a percentage, -1 when it writes none (the
// field of one eye is none).
double residuoBinocularePct(std::string_view lowerSentence);

// The category key ("cecita_assoluta", "cecita_parziale", "ipovisione_grave",
// "ipovisione_medio_grave", "ipovisione_lieve") of a better-eye acuity and a binocular residual
// field (-1 each when not known); "" when neither reaches a category.
std::string categoriaLegge138(double occhioMigliore, double residuoPct);

// The category's words as the certificate writes them («ipovisione medio-grave»).
std::string parolaCategoriaVisiva(std::string_view key);

// The key of the category's words; "" for words of no category.
std::string chiaveCategoriaVisiva(std::string_view words);

// The category the newest report that measures sight gives, as a score: Stadio the words,
// Valore the better eye's acuity (or the field when no acuity grades), Descrizione the
// measures; none when no report grades.
std::optional<ScoreClinico> categoriaVisivaDaiReferti(const ClinicalProfile& profile);

// The residual visual field in degrees each eye keeps, as a concentric restriction leaves it
// («campo visivo residuo di 8° in OO», «restringimento concentrico: OD 20°, OS 25° centrali»); -1
// for an eye the sentence does not give. A loss written in degrees («ridotto di 30°») is no
// residual field, and a figure with no eye named is read for none.
struct CampoInGradi {
  double od = -1, os = -1;
  // The figure was written as a bound the field stays under («< 10°», «inferiore a 10 gradi»):
  // 10 written so is below 10, not 10.
  bool odSotto = false, osSotto = false;
  std::string fonte;  // the report it is read from
};
CampoInGradi campoResiduoInGradi(std::string_view lowerSentence);

// The residual field in degrees the newest report that writes one gives; none without one.
std::optional<CampoInGradi> campoInGradiDaiReferti(const ClinicalProfile& profile);

// Whether the newest report that writes a visus gives both eyes a full one (10/10, 1,0) and
// none below it, with or without correction, and no report writes a restricted field: sight the
// eye disease has not reduced. False when an eye is not written.
bool vistaPienaDaiReferti(const ClinicalProfile& profile);

// Writes the category into the profile's scores and into the label and code of the
// low-vision conditions (ipovisione, a bilateral cecità); nothing without a category.
void ApplicaCategoriaVisiva(ClinicalProfile& profile);

}  // namespace breluna::engine
