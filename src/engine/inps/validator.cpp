/*
 * Checks a certificate draft in one pass and gathers what it finds in a single ValidationResult
 * instead of stopping at the first problem. ValidateCertificato runs the text, code,
 * pilot-document and attachment checks in that order, so the form can show them together. The
 * helpers append to the result the caller passes in, and the draft is only read. ToJson turns the
 * finished result into the reply's shape.
 */
#include "engine/inps/validator.h"

#include <algorithm>

#include "common/msgfmt.h"
#include "common/text.h"
#include "engine/inps/experimental_pathologies.h"

namespace breluna::engine {
namespace {

constexpr int kMaxChars = 1000;
constexpr size_t kMaxCodici = 5;
constexpr double kMaxMB = 2.0;

// Adding an error and clearing Valid happen together here; warnings are pushed straight onto their
// own list, which is why they leave the draft valid.
void Error(ValidationResult& r, std::string campo, std::string codice, std::string message) {
  r.Errors.push_back({std::move(campo), std::move(codice), std::move(message)});
  r.Valid = false;
}

Json ListOrNull(const std::vector<ValidationError>& list) {
  if (list.empty()) return nullptr;
  Json a = Json::array();
  for (const auto& e : list) a.push_back({{"campo", e.Campo}, {"codice", e.Codice}, {"message", e.Message}});
  return a;
}

}  // namespace

Json ToJson(const ValidationResult& v) {
  return Json{{"valid", v.Valid}, {"errors", ListOrNull(v.Errors)}, {"warnings", ListOrNull(v.Warnings)}};
}

void validateTextLength(ValidationResult& r, std::string_view campo, std::string_view testo, int limit) {
  // Counts code points, not bytes, so an accented letter such as «è» uses one of the 1000 places
  // although UTF-8 stores it in two bytes.
  const size_t n = text::RuneCount(testo);
  if (n > static_cast<size_t>(limit))
    Error(r, std::string(campo), "LENGTH_EXCEEDED",
          Sprintf("Campo %s: %d caratteri (max %d)", std::string(campo), static_cast<int>(n), limit));
}

void validateDocsSperimentali(ValidationResult& r, std::string_view patologia, const std::vector<Allegato>& allegati) {
  const auto& reg = PatSperRegistry();
  auto entry = std::find_if(reg.begin(), reg.end(), [&](const PatSperEntry& e) { return e.ID == patologia; });
  if (entry == reg.end()) return;
  for (const auto& doc : entry->Docs) {
    if (doc.Tipo != "obbligatorio") continue;
    // The attachment must carry the registry's description exactly; a difference in case or
    // spacing leaves the document missing.
    bool present = std::any_of(allegati.begin(), allegati.end(),
                               [&](const Allegato& a) { return a.SoddisfaRequisito == doc.Descrizione; });
    if (!present)
      Error(r, "docs_sperimentali", "MISSING_DOC",
            Sprintf("Patologia sperimentale: manca documento obbligatorio: %s", doc.Descrizione));
  }
}

ValidationResult ValidateCertificato(const CertificatoDraft& d) {
  ValidationResult r;
  validateTextLength(r, "anamnesi", d.Anamnesi, kMaxChars);
  validateTextLength(r, "decorso", d.Decorso, kMaxChars);
  validateTextLength(r, "diagnosi", d.Diagnosi, kMaxChars);
  // Blanks alone count as empty here, while the length check above counts them: a text of 1001
  // spaces gets both errors.
  if (text::TrimSpace(d.Anamnesi).empty()) Error(r, "anamnesi", "EMPTY", "Il campo Anamnesi/Catamnesi è obbligatorio");
  if (text::TrimSpace(d.Decorso).empty()) Error(r, "decorso", "EMPTY", "Il campo Decorso/Prognosi è obbligatorio");
  if (text::TrimSpace(d.Diagnosi).empty()) Error(r, "diagnosi", "EMPTY", "Il campo Diagnosi è obbligatorio");
  if (d.Codici.empty()) Error(r, "codici_icd9", "EMPTY", "Inserire almeno un codice ICD-9-CM");
  // Six codes give a warning and leave Valid as it was, whereas no code at all is an error.
  if (d.Codici.size() > kMaxCodici)
    r.Warnings.push_back({"codici_icd9", "MAX_EXCEEDED",
                          Sprintf("Il portale invio accetta max %d codici ICD-9-CM (inseriti: %d) — il medico sceglie "
                                  "quali includere",
                                  static_cast<int>(kMaxCodici), static_cast<int>(d.Codici.size()))});
  // Each code is checked on its own, so a pathology reached by two codes reports twice.
  for (const auto& c : d.Codici) {
    if (c.Codice.size() <= 2) continue;
    const std::string_view prefix = std::string_view(c.Codice).substr(0, 3);
    for (const auto& e : PatSperRegistry()) {
      // Only registry entries with a three-character prefix can match, so «345.1» is looked up as
      // «345». The first match in registry order ends the search for this code.
      if (e.PrefissoICD9.size() == 3 && e.PrefissoICD9 == prefix) {
        validateDocsSperimentali(r, e.ID, d.Allegati);
        break;
      }
    }
  }
  if (d.Allegati.empty()) Error(r, "allegati", "EMPTY", "Allegare almeno un documento sanitario (PDF, max 2 MB)");
  // The limit is inclusive: a file of exactly 2.0 MB passes, and each larger one gets its own
  // error.
  for (const auto& a : d.Allegati)
    if (a.DimensioneMB > kMaxMB)
      Error(r, "allegati", "SIZE_EXCEEDED", Sprintf("File %s: %.1f MB (max %.0f MB)", a.NomeFile, a.DimensioneMB, kMaxMB));
  return r;
}

}  // namespace breluna::engine
