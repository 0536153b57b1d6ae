// The checks a certificate draft must pass before the INPS portal takes it: the three text
// sections filled and within 1000 characters, one to five ICD-9-CM codes, at least one
// attachment of at most 2 MB, and the mandatory documents of the pilot pathologies.
//
//   ValidationResult v = ValidateCertificato(draft);
//   if (!v.Valid) for (const auto& e : v.Errors) show(e.Message);
//
// Errors make the draft invalid, warnings do not. Stateless; it reads the pilot-pathology
// registry loaded at start-up, and never fails.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "common/jsondoc.h"
#include "engine/inps/allegati.h"
#include "engine/model/profilo_clinico.h"

namespace breluna::engine {

// The certificate as composed: texts, the five question flags, codes, attachments, and the time
// the analysis started. The validator reads only texts, codes and attachments.
struct CertificatoDraft {
  std::string Anamnesi, Decorso, Diagnosi;
  bool NeoplasiaInAtto = false, Intrasportabilita = false, GravitaDM2007 = false, CompetenzaANFFAS = false,
       FattoIllecitoTerzi = false;
  std::vector<CodiceICD9> Codici;
  std::vector<Allegato> Allegati;
  Time Data{};
};

struct ValidationError {
  std::string Campo;    // the form field
  std::string Codice;   // "EMPTY", "LENGTH_EXCEEDED", "MAX_EXCEEDED", "MISSING_DOC", "SIZE_EXCEEDED"
  std::string Message;  // Italian, for the physician
};

struct ValidationResult {
  bool Valid = true;
  std::vector<ValidationError> Errors;    // in the order of the checks
  std::vector<ValidationError> Warnings;
};

// Lists serialise as null when empty.
Json ToJson(const ValidationResult& v);

ValidationResult ValidateCertificato(const CertificatoDraft& draft);

// Adds LENGTH_EXCEEDED when the text has more than `limit` code points (untrimmed).
void validateTextLength(ValidationResult& r, std::string_view campo, std::string_view testo, int limit);
// Adds a MISSING_DOC error for each mandatory document of the pathology that no attachment
// meets; nothing for an identifier the registry does not hold.
void validateDocsSperimentali(ValidationResult& r, std::string_view patologia, const std::vector<Allegato>& allegati);

}  // namespace breluna::engine
