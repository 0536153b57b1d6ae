// The demonstration patient: one fictional, fully populated patient built from literals, so the
// page can be shown and explored before any report has been read. It fills every list of the
// view model except the vital parameters (left unset: JSON null), touches eleven body systems,
// all score origins and both kinds of red-flag link. Every name and value is invented.
//
//   Patient p = samplePatient();          // a new value on each call; the caller may change it
//   ComposedTexts t = sampleTexts();      // anamnesi, diagnosi, decorso of the same patient
#pragma once
#include "analysis/viewmodel.h"

namespace breluna::analysis {

Patient samplePatient();

// The three certificate texts of the demonstration patient; obiettività and terapia are empty.
ComposedTexts sampleTexts();

}  // namespace breluna::analysis
