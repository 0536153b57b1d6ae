// Whether a drug named in a report is one the patient no longer takes: suspended, interrupted,
// taken in the past, not tolerated or ineffective. Such a drug is no current therapy, so it
// never reaches the therapy list, the therapy classes, the scores or a certificate text.
//
//   if (farmacoNonPiuAssunto(lower, pos, len)) continue;  // lower: the report in lower case
//
// The phrases and windows are those of drug_suspension.json: a phrase earlier in the same
// sentence governs the drugs after it (a list after a colon included) until a phrase of a new
// clause («attualmente», «introdotto» …); a word right after the drug («metformina sospesa»)
// governs that drug only.
#pragma once
#include <cstddef>
#include <string_view>

namespace breluna::engine {

bool farmacoNonPiuAssunto(std::string_view lower, size_t pos, size_t len);

}  // namespace breluna::engine
