// The two sections only the old-format INPS certificate has, written in code from the finished
// profile: the objective examination (age, functional scales, vital parameters and the reports'
// own examination findings, or the gravest active conditions when no finding survives) and the
// therapy in progress (one line per drug: cleaned name, dose, posology).
//
//   std::string eo = *ComposeObiettivitaV2(profile);   // «Paziente di 70 anni. ADL 0/6 …» or ""
//   std::string t = *ComposeTerapiaV2(profile);        // «Terapia in atto: Ramipril 5 mg 1 cp la sera.»
//
// Both only rearrange what the reports say and never fail: an empty text means nothing to say.
// The tables are built by initOldFormat (compose::Init) and only read afterwards.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/jsondoc.h"
#include "engine/model/profilo_clinico.h"

namespace breluna::compose {

Result<std::string> ComposeObiettivitaV2(const engine::ClinicalProfile& profile);
Result<std::string> ComposeTerapiaV2(const engine::ClinicalProfile& profile);

// The parts the two sections are made of, exposed for their tests.
// «ECOG PS 2», «ADL 0/6», «MMSE 23/30»; "" when the scale's value is out of its range.
std::string scoreObiettivitaLabel(std::string_view scale, const engine::ScoreClinico& score);
// «PA 130/80 mmHg», «FC 80 bpm», «peso 72 kg», «BMI 31.2», «SpO2 96%», from the laboratory values.
// The weight and its index are the current figures of their series (engine::valoreAttuale): one
// measured over a year before `newest`, the folder's newest report, is written with its month
// («peso 86 kg (02/2022)»).
std::vector<std::string> collectParametriVitali(const std::vector<engine::ProfiloValore>& values, Time newest = {});
std::string cleanNum(std::string_view value);  // «72.0», «72,0» → «72»
// The findings grouped by report, cleaned, stripped of vital signs, laboratory data, therapy
// advice and clauses another report already said; "" when nothing is left.
std::string composeEsameObiettivoSigns(const std::vector<engine::RepertoEO>& findings);
// The clauses of one finding: split at "; ", ". ", " - " and ","; a negated clause takes the
// parts after it; the others split at " e " / " ed ".
std::vector<std::string> splitClausoleEO(std::string_view text);
std::string cleanBloccoEO(std::string_view clause);  // blanks, edge marks, known OCR misspellings
std::string stemFraseEO(std::string_view clause);
std::string cleanDrugName(std::string_view name);  // «RAMIPRIL 5 mg 1 cp» → «Ramipril»
std::string drugDedupKey(std::string_view name);   // «Metformina cloridrato» → «metformina»
std::string sanitizeDose(std::string_view dose, std::string_view cleanedName);
std::string sanitizePosologia(std::string_view text);

// Start-up (compose::Init): the acute-only therapy classes, the word lists, the five expressions
// (which must compile) and the examination OCR fixes (a malformed document leaves them empty).
Status initOldFormat(const jsondoc::Source& docs = {});

}  // namespace breluna::compose
