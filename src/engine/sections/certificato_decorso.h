// Text services of the decorso and the anamnesi over report sections copied word for word.
//
// stripVerbatimNoise cleans a narrative section before its sentences are quoted: it drops the
// lines that are administrative, discharge instructions, lifestyle remarks, normal findings,
// therapy advice or pasted program code, and writes "il paziente" where the patient is named.
//
// extractSurgicalProceduresFromVerbatim gives the anamnesi one sentence on past operations found
// in the diagnosis and narrative sections and not yet in the anamnesi text:
//
//   std::string s = extractSurgicalProceduresFromVerbatim(anamnesi, &profile);
//   // "Pregresso chirurgico: esiti di colecistectomia laparoscopica nel 2015."
//
// Nothing here changes the profile or logs; no state is kept between calls.
#pragma once
#include <string>
#include <string_view>

#include "engine/knowledge/startup.h"
#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

// Start-up: compiles the patient-name expression (a failure stops the start).
startup::LoadResult initCertificatoDecorso();

// The section's kept lines, trimmed and joined with one blank (no full stop added); "" when every
// line is dropped. The patient's name after "paziente", "sig.", "signora" and the like (the title
// in any case, one to three capitalised words) becomes "il paziente"; lower-case words after the
// title are clinical text and stay.
std::string stripVerbatimNoise(std::string_view section);

// "Pregresso chirurgico: " and up to three phrases (in the order of the surgical keywords,
// cholecystectomy first) joined by "; ", with a full stop, at most 200 characters; "" when no
// section of the profile names an operation that the anamnesi text does not already name, or
// when `p` is null.
std::string extractSurgicalProceduresFromVerbatim(std::string_view anamnesi, const ClinicalProfile* p);

// The phrase around the first occurrence of `keyword` in `lower` (the section lower-cased with its
// byte positions kept): within 40 bytes on either side, bounded by a line feed, "." or ";",
// without leading prepositions, articles and numbers, at most 60 characters, lower-cased; "" when
// the keyword is absent or the phrase has 4 characters or fewer. Never splits a character.
std::string extractSurgicalPhrase(std::string_view section, std::string_view lower, std::string_view keyword);

}  // namespace breluna::engine
