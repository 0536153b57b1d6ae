// The form and the activity a relapsing disease is in now. Reports quote older findings: a 2025
// letter may summarise a 2017 MRI («lesioni captanti, malattia in fase attiva») and an old
// imaging report may carry a clinical question («sclerosi multipla recidivante-remittente»). What
// stands now is what the newest report that speaks of the form or of the activity says.
//
//   FormaMalattia f = FormaAttualeSclerosiMultipla(profile);   // Progressiva, RecidivanteRemittente …
//   ApplyCurrentDiseaseForm(profile);                          // the pass: drops a stale «attiva»
#pragma once
#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

enum class FormaMalattia {
  NonScritta,             // no report names the form
  RecidivanteRemittente,  // relapsing-remitting
  SecondariaProgressiva,  // secondarily progressive
  PrimariaProgressiva,    // primarily progressive
};

// The form of a multiple sclerosis as the newest report naming one writes it (reports of
// reliable date first, newest first; undated ones last). Within one report a progressive form
// outweighs a relapsing one, which it always follows («per anni recidivante-remittente, ora
// secondariamente progressiva»). Read through the record's look-ups; denied, planned and
// relatives' mentions name nothing.
FormaMalattia FormaAttualeSclerosiMultipla(const ClinicalProfile& p);

// The pass: the activity qualifier («attiva») of a condition is dropped when the newest of its
// reports that speaks of the disease's activity or form says no activity now («nessuna nuova
// lesione», «non aree di impregnazione», «malattia stabile») or, for a multiple sclerosis, gives
// a progressive form. An activity the newest report itself writes, with nothing of the kind
// beside it, stays.
void ApplyCurrentDiseaseForm(ClinicalProfile& p);

}  // namespace breluna::engine
